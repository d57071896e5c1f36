// Settings from an impulse response: every slider, so that the effect's response matches the
// given one in T30 per octave band, EDT, C80 and the direct sound's level against the rest.
#pragma once

#include <optional>
#include <vector>

#include "FitTrials.h"
#include "ResponseAnalysis.h"

namespace qvfit {

// What a match must meet: kFitTolerance (DecayTimeFit.h) of each decay time, this of each level.
inline constexpr double kLevelToleranceDb = 1.0;

// What a match compares.
struct MatchMeasures {
    std::vector<qvir::BandAnalysis> bands;  // broadband first, then the octave bands
    std::optional<double> drrDb;            // direct to reverberant, broadband
};

// `bandBlockFrames`: as for qvir::AnalyseResponse.
MatchMeasures MeasureForMatch(const qvir::Channels& response, double rate,
                              size_t bandBlockFrames = 1);

// How far the worst measure of `m` is from `target`'s, in tolerances: 1 is kFitTolerance of a
// decay time or kLevelToleranceDb of a level, and a measure the target has and `m` lacks is
// missed by infinity. `levels`: false leaves C80 and the direct level out.
double WorstMiss(const MatchMeasures& target, const MatchMeasures& m, bool levels);

struct MatchResult {
    ReverbSettings settings{};
    MatchMeasures reached;
    qvir::Channels response;  // the effect's, at the settings
};

// `levels`: false leaves C80 and the direct level out of the cost (a clipped target's are
// wrong); the trials still meet its direct level, where its decay curves start.
// Deterministic: the same target gives the same trials and the same answer.
MatchResult MatchResponse(TrialRenderer& trials, const MatchMeasures& target, bool levels);

}  // namespace qvfit
