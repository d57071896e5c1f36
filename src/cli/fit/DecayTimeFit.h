// Settings from a decay time: the Reverb Time (and, when it must move, the Decay) at which the
// reverberation's measured T30 or EDT meets a target, Diffusion and Brightness held.
#pragma once

#include <optional>
#include <string>

#include "OctaveBands.h"
#include "TrialRenderer.h"

namespace qvfit {

// The reached measure is within this share of its target.
inline constexpr double kFitTolerance = 0.05;

struct DecayTimeTarget {
    std::optional<double> t30;  // seconds; at least one of the two
    std::optional<double> edt;
    std::optional<qvir::OctaveBand> band;  // none: broadband
    std::optional<double> brightness;      // held at the default when not given
    std::optional<double> diffusion;
};

struct DecayTimeResult {
    bool reached = false;  // every target within kFitTolerance
    // False when no trial was rendered (the target is refused as it stands): `settings` are
    // then no answer.
    bool explored = true;
    ReverbSettings settings{};
    std::optional<double> t30;  // measured at the settings, wet path alone
    std::optional<double> edt;
    // What the main measure (T30 if targeted, else EDT) spans at the held sliders, as
    // measured at the ends of the sliders' ranges; none where the fit did not go there.
    std::optional<double> shortestSeconds;
    std::optional<double> longestSeconds;
    // With both targets: what EDT / T30 spans as Decay moves.
    double lowestRatio = 0.0;
    double highestRatio = 0.0;
    std::string reason;  // why the target is out of reach; empty when reached
};

// Deterministic: the same target and effect give the same trials and the same answer.
DecayTimeResult FitDecayTime(TrialRenderer& trials, const DecayTimeTarget& target);

}  // namespace qvfit
