// The decay time of a reverberant recording without its impulse response: from the free
// decays in the pauses where the source falls silent, each fitted by a line.
#pragma once

#include <optional>
#include <vector>

#include "ResponseAnalysis.h"

namespace qvfit {

struct BlindDecayEstimate {
    double t30;  // seconds
    std::vector<double> decays;  // each free decay's time to fall 60 dB, shortest first
};

// A free decay: a fall of kLeastFallDb that does not rise again for kShortestPauseSeconds.
inline constexpr size_t kFewestDecays = 3;
inline constexpr double kLeastFallDb = 15.0;
inline constexpr double kShortestPauseSeconds = 0.3;

// None when fewer than kFewestDecays free decays were found.
std::optional<BlindDecayEstimate> EstimateDecayTime(const qvir::Channels& recording,
                                                    double rate);

}  // namespace qvfit
