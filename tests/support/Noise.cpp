/*
 * Each call runs its own generator from the given seed, so equal arguments give equal noise and
 * calls share no state.
 */
#include "Noise.h"

#include <cstring>

std::vector<int16_t> Noise(size_t samples, uint32_t seed) {
    NoiseGenerator noise(seed);
    std::vector<int16_t> result(samples);
    for (int16_t& sample : result) sample = noise.NextInt16();
    return result;
}

std::vector<unsigned char> NoiseFrames(const qvhost::SoundFormat& sound, uint32_t seed) {
    NoiseGenerator noise(seed);
    // The cast comes first so that the product is formed in size_t.
    const size_t samples = static_cast<size_t>(sound.frames) * sound.channels;
    std::vector<unsigned char> frames(samples * sound.bytesPerSample);
    for (size_t i = 0; i < samples; ++i) {
        // One draw per sample whatever the type, so a seed gives the same underlying noise in
        // each.
        const int16_t top = noise.NextInt16();
        unsigned char* at = frames.data() + i * sound.bytesPerSample;
        if (sound.format == QVX_FORMAT_FLOAT) {
            // -32768 becomes exactly -1.0, and 32767 stays just below 1.0.
            const float value = static_cast<float>(top) / 32768.0f;
            std::memcpy(at, &value, sizeof value);
        } else if (sound.bytesPerSample == 2) {
            std::memcpy(at, &top, sizeof top);
        } else {
            *at = static_cast<unsigned char>(top >> 8);
        }
    }
    return frames;
}
