// Deterministic noise for tests and benchmarks: one linear congruential generator, the same
// sequence on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <qvhost/SoundFormat.h>

class NoiseGenerator {
public:
    explicit NoiseGenerator(uint32_t seed) : state_(seed) {}

    uint32_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_;
    }
    // The top 16 bits: every 16-bit sample value is equally likely.
    int16_t NextInt16() { return static_cast<int16_t>(Next() >> 16); }
    // Uniform in [-1, 1), from the top 24 bits.
    double NextUnit() { return static_cast<double>(Next() >> 8) / double(1 << 24) * 2.0 - 1.0; }

private:
    uint32_t state_;
};

// `samples` 16-bit samples of noise.
std::vector<int16_t> Noise(size_t samples, uint32_t seed = 1);

// A whole sound of noise in its sample type: the 16-bit noise, its top byte for 8 bits, and
// divided by 32768 for float.
std::vector<unsigned char> NoiseFrames(const qvhost::SoundFormat& sound, uint32_t seed);
