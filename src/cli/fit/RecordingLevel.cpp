#include "RecordingLevel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qvfit {

namespace {

// Speech holds most of its energy below 1 kHz, a white impulse most of its above, and a
// reverb's decay time differs by band: a first-order pre-emphasis from this corner makes
// the recording weigh the bands more as an impulse response's broadband T30 does.
constexpr double kPreEmphasisHz = 250.0;

}  // namespace

RecordingLevel::RecordingLevel(double rate, size_t channels)
    : channels_(channels),
      windowFrames_(static_cast<size_t>(std::max(1.0, std::round(kWindowSeconds * rate)))),
      pole_(std::exp(-2.0 * std::numbers::pi * kPreEmphasisHz / rate)),
      previous_(channels, 0.0) {}

void RecordingLevel::Add(const double* interleaved, size_t frames) {
    for (size_t i = 0; i < frames; ++i) {
        for (size_t c = 0; c < channels_; ++c) {
            const double x = interleaved[i * channels_ + c];
            const double y = x - pole_ * previous_[c];
            previous_[c] = x;
            sum_ += y * y;
        }
        if (++inWindow_ == windowFrames_) {
            windows_.push_back(sum_ / static_cast<double>(windowFrames_));
            sum_ = 0.0;
            inWindow_ = 0;
        }
    }
}

std::vector<double> RecordingLevel::WindowsDb() const {
    std::vector<double> level;
    level.reserve(windows_.size());
    for (const double e : windows_) level.push_back(10.0 * std::log10(std::max(e, 1e-30)));
    return level;
}

}  // namespace qvfit
