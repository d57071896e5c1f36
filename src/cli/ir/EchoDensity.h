// The normalised echo density profile of an impulse response (Abel and Huang, 2006): in a
// sliding window, the share of samples that lie outside one standard deviation, over the share
// Gaussian noise has there, erfc(1/sqrt 2) = 0.3173. Sparse early echoes read well below 1;
// a tail as dense as noise reads about 1, and the mixing time is where it first gets there.
#pragma once

#include <optional>
#include <vector>

#include "ResponseAnalysis.h"

namespace qvir {

inline constexpr double kEchoDensityWindowSeconds = 0.02;
inline constexpr double kEchoDensityStepSeconds = 0.001;
// The profile is followed this far past the onset at most: the tail beyond is long mixed.
inline constexpr double kEchoDensityLongestSeconds = 5.0;

struct EchoDensity {
    // One value every kEchoDensityStepSeconds, for the Hann window that starts at the onset,
    // then one step later, and so on; 0 where the window is silent.
    std::vector<double> profile;
    double stepSeconds = 0.0;   // the frames of one step, in seconds
    double firstSeconds = 0.0;  // the first window's centre, from the onset
    // The first window's centre, from the onset, where the profile reaches 1; none when it
    // never does.
    std::optional<double> mixingSeconds;
    // The profile's mean from kLateDensitySeconds on: how dense the late tail is, where it
    // never quite reaches 1; none for a profile that ends before.
    std::optional<double> lateMean;
};

inline constexpr double kLateDensitySeconds = 0.08;

// Each channel has its own standard deviation per window; a stereo response's profile is the
// mean of its channels', so a level that differs between them does not read as sparseness.
// Windows start from `onset` up to `end` (frames), at most kEchoDensityLongestSeconds on.
EchoDensity MeasureEchoDensity(const Channels& response, double rate, size_t onset, size_t end);

}  // namespace qvir
