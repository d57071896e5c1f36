// The decay time of a reverberant recording without its impulse response: from the free
// decays where the source falls silent (the pauses in speech), each fitted by a line.
#pragma once

#include <optional>
#include <vector>

#include "ResponseAnalysis.h"

namespace qvfit {

struct BlindDecayEstimate {
    double t30;  // seconds
    std::vector<double> decays;  // each free decay's time to fall 60 dB, shortest first
};

// None when fewer than kFewestDecays free decays of 15 dB were found.
std::optional<BlindDecayEstimate> EstimateDecayTime(const qvir::Channels& recording,
                                                    double rate);

inline constexpr size_t kFewestDecays = 3;

}  // namespace qvfit
