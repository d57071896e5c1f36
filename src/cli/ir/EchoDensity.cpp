/*
 * Slides a Hann-weighted window along the response and records, for each position, the weighted
 * share of samples beyond one standard deviation, relative to Gaussian noise. The weights sum to
 * 1, so neither the variance nor the share is divided by a sample count. The same pass gathers the
 * mixing time and the late mean, both timed by window centres.
 */
#include "EchoDensity.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qvir {

namespace {

// The share of a Gaussian's samples outside one standard deviation.
const double kGaussianOutside = std::erfc(1.0 / std::numbers::sqrt2);

// At least 1 frame, since a step of 0 would keep the window loop from advancing.
size_t FramesOf(double seconds, double rate) {
    return std::max<size_t>(1, static_cast<size_t>(std::lround(seconds * rate)));
}

// A Hann window summing to 1, so sums under it are weighted means.
std::vector<double> UnitHann(size_t frames) {
    std::vector<double> window(frames);
    double sum = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        // The half-frame offset keeps the end weights above zero, so even a window of one frame
        // has weight 1 and a sum to divide by.
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(i) + 0.5) /
                                         static_cast<double>(frames));
        sum += window[i];
    }
    for (double& w : window) w /= sum;
    return window;
}

}  // namespace

EchoDensity MeasureEchoDensity(const Channels& response, double rate, size_t onset, size_t end) {
    EchoDensity density;
    const size_t frames = response.empty() ? 0 : response.front().size();
    const size_t window = FramesOf(kEchoDensityWindowSeconds, rate);
    const size_t step = FramesOf(kEchoDensityStepSeconds, rate);
    density.stepSeconds = static_cast<double>(step) / rate;
    density.firstSeconds = static_cast<double>(window) / 2.0 / rate;
    const size_t last = std::min({end, frames, onset + FramesOf(kEchoDensityLongestSeconds, rate)});
    if (last < onset + window) return density;
    const std::vector<double> hann = UnitHann(window);
    const double channels = static_cast<double>(response.size());
    double lateSum = 0.0;
    size_t lateCount = 0;
    for (size_t start = onset; start + window <= last; start += step) {
        double outside = 0.0;
        for (const auto& channel : response) {
            double variance = 0.0;
            for (size_t i = 0; i < window; ++i) {
                variance += hann[i] * channel[start + i] * channel[start + i];
            }
            const double deviation = std::sqrt(variance);
            for (size_t i = 0; i < window; ++i) {
                // The comparison is strict, so a silent window, where samples and deviation are
                // all 0, counts nothing.
                if (std::abs(channel[start + i]) > deviation) outside += hann[i];
            }
        }
        const double value = outside / channels / kGaussianOutside;
        density.profile.push_back(value);
        // At 48000 Hz the window is 960 frames, so the first centre, and the earliest mixing time,
        // is 480 / 48000 = 0.01 s.
        const double centre = density.firstSeconds + static_cast<double>(start - onset) / rate;
        if (!density.mixingSeconds && value >= 1.0) density.mixingSeconds = centre;
        if (centre >= kLateDensitySeconds) {
            lateSum += value;
            ++lateCount;
        }
    }
    if (lateCount > 0) density.lateMean = lateSum / static_cast<double>(lateCount);
    return density;
}

}  // namespace qvir
