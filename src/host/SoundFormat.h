// The format of a sound as the host hands it to an effect.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvhost {

enum class SampleType { Int16, Int8, Float32 };

struct SoundFormat {
    double rate = 44100.0;
    int16_t channels = 1;
    int16_t format = 1;  // 1 integer PCM, 2 32-bit float
    int16_t bytesPerSample = 2;
    int32_t frames = 0;  // length of the sound

    // Bytes of one frame; 0 for a non-positive channel count or sample size.
    size_t BytesPerFrame() const;
};

// format 1 with 2 bytes, format 1 with 1 byte, format 2 with 4 bytes.
SoundFormat MakeSoundFormat(SampleType type, double rate, int16_t channels, int32_t frames);

}  // namespace qvhost
