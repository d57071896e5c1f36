// A unit impulse run through an effect instance in one render pass.
#pragma once

#include <cstdint>

#include <qvhost/EffectInstance.h>
#include "ResponseAnalysis.h"

namespace qvcli {

// The response to a float impulse (the first frame 1.0 in every channel, then silence) over
// `frames` frames, with the instance's sliders and quality as set and its sequence set up.
// Throws CliError when the pass fails.
qvir::Channels RenderImpulse(qvhost::EffectInstance& instance, double rate, int16_t channels,
                             int32_t frames);

}  // namespace qvcli
