// The format of a sound as the host hands it to an effect.
#pragma once

#include <cstddef>
#include <cstdint>

#include <quorvane/qvx.h>

namespace qvhost {

enum class SampleType { Int16, Int8, Float32 };

struct SoundFormat {
    double rate = 44100.0;
    int16_t channels = 1;
    int16_t format = QVX_FORMAT_PCM;  // or QVX_FORMAT_FLOAT
    int16_t bytesPerSample = 2;
    int32_t frames = 0;  // length of the sound

    // Bytes of one frame; 0 for a non-positive channel count or sample size.
    size_t BytesPerFrame() const;
};

// Integer PCM with 2 bytes or 1 byte a sample, or 4-byte float.
SoundFormat MakeSoundFormat(SampleType type, double rate, int16_t channels, int32_t frames);

}  // namespace qvhost
