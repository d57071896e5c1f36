// Extension data of the bridge library for tests: the host library's handle counts of one
// instance, so a test host can check that run allocates no handle.
#pragma once

#include <lv2/core/lv2.h>

#include <cstdint>

namespace qvlv2 {

inline constexpr const char* kHeapProbeUri = "urn:qvhost:lv2:heap-probe";

struct HeapProbe {
    uint64_t (*newHandleCalls)(LV2_Handle instance);
    uint64_t (*liveHandles)(LV2_Handle instance);
};

}  // namespace qvlv2
