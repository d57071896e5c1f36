#include "BlindDecay.h"

#include <algorithm>
#include <cmath>

namespace qvfit {

namespace {

constexpr double kFrameSeconds = 0.01;
constexpr size_t kSmoothingFrames = 3;
// A decay keeps falling: it may rise this far above its lowest point so far, not more.
constexpr double kRiseDb = 3.0;
constexpr double kLeastFallDb = 15.0;
constexpr double kShortestDecaySeconds = 0.08;
// As for T30, the first 5 dB (the source's own offset) are left out of the line.
constexpr double kSkippedDb = 5.0;
// The floor: the quietest 5 % of the recording, and a margin over it.
constexpr double kFloorQuantile = 0.05;
constexpr double kFloorMarginDb = 5.0;
// The room bounds every free decay from below, while a source that fades on its own makes a
// decay slower: a low quantile of the decays is the room's.
constexpr double kRoomQuantile = 0.3;

// The level in dB of `frame`-long windows, smoothed over kSmoothingFrames.
std::vector<double> SmoothedLevel(const std::vector<double>& energy, size_t frame) {
    std::vector<double> level;
    for (size_t begin = 0; begin + frame <= energy.size(); begin += frame) {
        double sum = 0.0;
        for (size_t i = begin; i < begin + frame; ++i) sum += energy[i];
        level.push_back(10.0 * std::log10(std::max(sum / static_cast<double>(frame), 1e-30)));
    }
    std::vector<double> smoothed(level.size());
    for (size_t i = 0; i < level.size(); ++i) {
        const size_t from = i >= kSmoothingFrames / 2 ? i - kSmoothingFrames / 2 : 0;
        const size_t to = std::min(level.size(), i + kSmoothingFrames / 2 + 1);
        double sum = 0.0;
        for (size_t k = from; k < to; ++k) sum += level[k];
        smoothed[i] = sum / static_cast<double>(to - from);
    }
    return smoothed;
}

double Quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const auto low = static_cast<size_t>(at);
    const size_t high = std::min(values.size() - 1, low + 1);
    return values[low] + (at - static_cast<double>(low)) * (values[high] - values[low]);
}

// Least-squares slope in dB per second over level[begin, end).
double Slope(const std::vector<double>& level, size_t begin, size_t end) {
    const double n = static_cast<double>(end - begin);
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (size_t i = begin; i < end; ++i) {
        const double x = static_cast<double>(i - begin) * kFrameSeconds;
        sx += x;
        sy += level[i];
        sxx += x * x;
        sxy += x * level[i];
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

}  // namespace

std::optional<BlindDecayEstimate> EstimateDecayTime(const qvir::Channels& recording,
                                                    double rate) {
    const auto frame = static_cast<size_t>(std::max(1.0, std::round(kFrameSeconds * rate)));
    const std::vector<double> level = SmoothedLevel(qvir::EnergyOf(recording), frame);
    if (level.size() < 3) return std::nullopt;
    const double floor = Quantile(level, kFloorQuantile) + kFloorMarginDb;
    BlindDecayEstimate estimate{0.0, {}};
    size_t i = 1;
    while (i + 1 < level.size()) {
        const bool peak = level[i] >= level[i - 1] && level[i] >= level[i + 1] &&
                          level[i] > floor + kLeastFallDb + kFloorMarginDb;
        if (!peak) {
            ++i;
            continue;
        }
        // Follow the fall until it rises again or reaches the floor.
        size_t end = i;
        double lowest = level[i];
        while (end + 1 < level.size() && level[end + 1] <= lowest + kRiseDb &&
               level[end + 1] > floor) {
            lowest = std::min(lowest, level[++end]);
        }
        const double seconds = static_cast<double>(end - i) * kFrameSeconds;
        if (level[i] - lowest >= kLeastFallDb && seconds >= kShortestDecaySeconds) {
            size_t from = i;
            while (from < end && level[from] > level[i] - kSkippedDb) ++from;
            if (end + 1 - from >= 5) {
                const double slope = Slope(level, from, end + 1);
                if (slope < 0.0) estimate.decays.push_back(-60.0 / slope);
            }
        }
        i = std::max(end, i + 1);
    }
    if (estimate.decays.size() < kFewestDecays) return std::nullopt;
    std::sort(estimate.decays.begin(), estimate.decays.end());
    estimate.t30 = Quantile(estimate.decays, kRoomQuantile);
    return estimate;
}

}  // namespace qvfit
