#pragma once

#include <cstddef>
#include <vector>

namespace qvfit {

// The level a blind estimate works on, taken as the recording streams past: the
// pre-emphasised energy of all channels in windows of 10 ms. Its memory is a value per window,
// so a recording of any length is measured whole.
class RecordingLevel {
public:
    static constexpr double kWindowSeconds = 0.01;

    RecordingLevel(double rate, size_t channels);
    // `frames` interleaved frames of the recording, following the ones before.
    void Add(const double* interleaved, size_t frames);
    // Each whole window's mean energy, in dB.
    std::vector<double> WindowsDb() const;

private:
    size_t channels_;
    size_t windowFrames_;
    double pole_;
    std::vector<double> previous_;  // each channel's last sample, for the pre-emphasis
    double sum_ = 0.0;              // of the window being taken
    size_t inWindow_ = 0;           // frames
    std::vector<double> windows_;   // mean energy of each whole window
};

}  // namespace qvfit
