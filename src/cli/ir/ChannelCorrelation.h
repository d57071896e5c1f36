// How alike a stereo response's two channels are: the stereo analogue of the interaural
// cross-correlation coefficient of room acoustics (IACC), the largest magnitude of their
// normalised cross-correlation over lags of +-1 ms, early (the first 80 ms after the onset)
// and late (from 80 ms on). 1 for identical channels, near 0 for unrelated ones.
#pragma once

#include <optional>
#include <vector>

namespace qvir {

inline constexpr double kCorrelationLagSeconds = 0.001;
inline constexpr double kEarlyCorrelationSeconds = 0.08;

struct ChannelCorrelation {
    double value;        // 0 to 1
    double lagSeconds;   // where it peaks; positive when the right channel comes later
    double fromSeconds;  // the span measured, from the onset
    double toSeconds;
};

// Over the frames [begin, end) of the left channel against the right one shifted by each lag
// (frames just outside the span count, the response's edges are silence); none when either
// channel is silent there.
std::optional<ChannelCorrelation> CorrelateChannels(const std::vector<double>& left,
                                                    const std::vector<double>& right, double rate,
                                                    size_t begin, size_t end);

struct StereoCorrelation {
    std::optional<ChannelCorrelation> early;
    std::optional<ChannelCorrelation> late;
};

// Early: [onset, onset + 80 ms); late: from there to `end`.
StereoCorrelation CorrelateEarlyAndLate(const std::vector<double>& left,
                                        const std::vector<double>& right, double rate, size_t onset,
                                        size_t end);

}  // namespace qvir
