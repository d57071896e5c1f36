// What the bundle writer finds out by running the effect: which sliders it fixes when a pass
// starts, so the bridge knows to start a fresh pass when one of them changes, and whether
// rendering is free of allocation, so the bundle may promise hard real-time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolbox/EffectSession.h"
#include "PluginPorts.h"

namespace qvcli {

// The positions of the sliders whose change in the middle of a pass is not heard (the output
// stays sample for sample what it was) while a pass started at the new value sounds different.
// A slider whose probe the effect fails counts as heard.
std::vector<int32_t> SlidersFixedAtPassStart(EffectSession& session,
                                             const std::vector<qvlv2::SliderPort>& sliders);

// The validator's no-render-allocation test, in a child process: empty when it passed, else
// what it saw.
std::string RenderAllocationFault(const std::string& plugin);

}  // namespace qvcli
