// A unit impulse run through an effect instance in one render pass, and measured.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <qvhost/EffectInstance.h>
#include "toolbox/EffectSession.h"
#include "ResponseAnalysis.h"
#include "ResponseMeasures.h"
#include "toolbox/SliderSettings.h"

namespace qvcli {

// Without a length the response is rendered until its second half holds no more than this share
// of its energy.
inline constexpr double kRungOutDb = -70.0;
// The longest response measured, rendered or read from a file.
inline constexpr double kLongestResponseSeconds = 64.0;

struct ImpulsePlan {
    double rate;
    int16_t channels;
    int32_t quality;
    std::optional<int32_t> lengthFrames;  // none: until it has rung out, at most 64 s
};

struct MeasuredImpulse {
    double lengthSeconds;
    qvir::Channels response;
    std::vector<qvir::BandAnalysis> bands;  // broadband first
    double secondHalfDb;                    // the share of the energy in the second half
    qvir::ResponseMeasures measures;        // the above bands, each channel's, and the rest
};

// The seconds as frames at `rate`; a usage error below one frame or beyond what a pass takes.
int32_t LengthFrames(double seconds, double rate);

// One response: a fresh instance with `settings`, rendered and analysed.
MeasuredImpulse MeasureImpulse(EffectSession& session, const ImpulsePlan& plan,
                               const std::vector<SliderSetting>& settings);

// Sets the instance's sliders and quality and sets up its sequence, as a render does before its
// pass. Throws CliError when the settings or the set-up fail.
void PrepareForImpulse(qvhost::EffectInstance& instance, const std::vector<SliderInfo>& sliders,
                       const std::vector<SliderSetting>& settings, double rate, int32_t quality);

// The response to a float impulse (the first frame 1.0 in every channel, then silence) over
// `frames` frames, with the instance's sliders and quality as set and its sequence set up.
// Throws CliError when the pass fails.
qvir::Channels RenderImpulse(qvhost::EffectInstance& instance, double rate, int16_t channels,
                             int32_t frames);

}  // namespace qvcli
