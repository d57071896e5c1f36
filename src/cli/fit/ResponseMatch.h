// Settings from an impulse response: every slider, so that the effect's response matches the
// given one in T30 per octave band, EDT, C80 and the direct sound's level against the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ResponseAnalysis.h"
#include "TrialRenderer.h"

namespace qvfit {

// What a match must meet: kFitTolerance (DecayTimeFit.h) of each decay time, this of each level.
inline constexpr double kLevelToleranceDb = 1.0;

// The search stops after this much work, counted in frames (of each channel) rendered and
// measured exactly (1000 s at 48 kHz, up to some 5 s on one core for mono; 60 % more when it
// needs a second search): long responses and high rates get fewer trials.
inline constexpr int64_t kBudgetFrames = 48'000'000;
// A search that meets nothing gets a second one, from other grid points, with this much more.
inline constexpr double kSecondSearchShare = 0.6;

// What a match compares.
struct MatchMeasures {
    // Broadband first, then the octave bands; of both channels' energy summed.
    std::vector<qvir::BandAnalysis> bands;
    std::optional<double> drrDb;  // direct to reverberant, broadband
    // T30 of what lies above the highest band (the octave above 8 kHz at 48 kHz).
    std::optional<double> aboveBandsT30;
    // Of a stereo response, each channel alone (left, right); empty for mono.
    std::vector<MatchMeasures> channels;
    // Of a target, one per band (broadband first): why the effect cannot follow that band's
    // T30, or empty where it can; the same for its EDT and C80. A match leaves out what it
    // cannot follow.
    std::vector<std::string> outOfReach;
    std::string edtOutOfReach;
    std::string c80OutOfReach;
};

// How far the effect's T30 in each octave band can stray from its T30 at 1 kHz, as measured
// over its sliders in stereo (docs/effect-reach.py; 1 kHz is 1), and its EDT from its T30
// and its C80 (at Dry Out 0: the dry sound only raises it).
struct BandReach {
    int nominalHz;
    double lowest;
    double highest;
};
inline constexpr BandReach kBandReach[] = {{125, 0.67, 1.07}, {250, 0.77, 1.07},
                                           {500, 0.85, 1.14}, {1000, 1.0, 1.0},
                                           {2000, 0.91, 1.13}, {4000, 0.76, 1.51},
                                           {8000, 0.61, 3.67}};
inline constexpr double kLowestEdtShare = 0.14;
inline constexpr double kHighestEdtShare = 4.25;
inline constexpr double kLowestC80Db = -17.1;

// Marks the target's bands whose T30 against its 1 kHz T30 the effect cannot reach (by more
// than the tolerance), with the reason, in `target.outOfReach` (and its channels').
void MarkOutOfReach(MatchMeasures& target);

// `bandBlockFrames`: as for qvir::AnalyseResponse. `together`: false measures a stereo
// response's channels alone and leaves `bands` empty (what a search's trials compare).
MatchMeasures MeasureForMatch(const qvir::Channels& response, double rate,
                              size_t bandBlockFrames = 1, bool together = true);

// How far the worst measure of `m` is from `target`'s, in tolerances: 1 is kFitTolerance of a
// decay time or kLevelToleranceDb of a level, and a measure the target has and `m` lacks is
// missed by infinity. A stereo target is compared channel with channel. `levels`: false leaves
// C80 and the direct level out.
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
