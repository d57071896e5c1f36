// The decay time of a reverberant recording without its impulse response: from the free
// decays in the pauses where the source falls silent, each fitted by a line.
#pragma once

#include <optional>
#include <vector>

#include "RecordingLevel.h"

namespace qvfit {

struct BlindDecayEstimate {
    double t30 = 0.0;            // seconds; 0 with fewer than kFewestDecays decays
    std::vector<double> decays;  // each free decay's time to fall 60 dB, shortest first
    // How many falls ended in a cliff into silence: a dry source's offsets, not a room's.
    size_t cutOff = 0;
    // The decays' spread: their 80th percentile over their 20th.
    double spread = 1.0;
};

// Decays spread wider than this make an estimate uncertain: a warning says by how much.
inline constexpr double kUncertainSpread = 1.35;

// A free decay: a fall of kLeastFallDb that does not rise again for kShortestPauseSeconds.
inline constexpr size_t kFewestDecays = 3;
inline constexpr double kLeastFallDb = 15.0;
inline constexpr double kShortestPauseSeconds = 0.3;

// t30 is 0 when fewer than kFewestDecays free decays were found.
BlindDecayEstimate EstimateDecayTime(const RecordingLevel& level);

}  // namespace qvfit
