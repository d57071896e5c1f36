/*
 * Maps a sample type to the format code and byte size an effect is given, and works out the size
 * of one frame.
 */
#include <qvhost/SoundFormat.h>

namespace qvhost {

size_t SoundFormat::BytesPerFrame() const {
    // This guard precedes the casts because a negative count would turn into a huge size_t; stereo
    // Float32 gives 2 * 4 = 8.
    if (channels <= 0 || bytesPerSample <= 0) return 0;
    return static_cast<size_t>(channels) * static_cast<size_t>(bytesPerSample);
}

SoundFormat MakeSoundFormat(SampleType type, double rate, int16_t channels, int32_t frames) {
    SoundFormat sound;
    sound.rate = rate;
    sound.channels = channels;
    sound.frames = frames;
    switch (type) {
        case SampleType::Int16:
            sound.format = QVX_FORMAT_PCM;
            sound.bytesPerSample = 2;
            break;
        case SampleType::Int8:
            sound.format = QVX_FORMAT_PCM;
            sound.bytesPerSample = 1;
            break;
        case SampleType::Float32:
            sound.format = QVX_FORMAT_FLOAT;
            sound.bytesPerSample = 4;
            break;
    }
    return sound;
}

}  // namespace qvhost
