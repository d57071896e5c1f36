// The validator's one source of chance: SplitMix64, so a seed on the command line gives back
// exactly the same noise, slider values and command sequences on every machine.
#pragma once

#include <cstdint>

namespace qvvalidate {

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}

    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 to n - 1; n must be positive.
    uint64_t Below(uint64_t n) { return Next() % n; }
    // [low, high).
    double Uniform(double low, double high) {
        return low + (high - low) * (static_cast<double>(Next() >> 11) * 0x1.0p-53);
    }
    bool Chance(double p) { return Uniform(0.0, 1.0) < p; }

private:
    uint64_t state_;
};

// The seed of repetition `round` of a run seeded with `seed`; round 0 is the seed itself.
inline uint64_t SeedOfRound(uint64_t seed, int round) {
    return round == 0 ? seed : Random(seed ^ (0xA0761D6478BD642Full * static_cast<uint64_t>(round))).Next();
}

}  // namespace qvvalidate
