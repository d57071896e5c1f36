#pragma once

namespace qvfit {

// For the span of a fit: each trial's buffers, once freed, are kept for the next instead of
// going back to the kernel, which would zero every page of them again (half of a fit's time).
// glibc's malloc thresholds are process-wide: at the end what the fit freed is handed back and
// the thresholds are left where glibc's own adaptation takes them after large buffers.
class TrialMemory {
public:
    TrialMemory();
    ~TrialMemory();
    TrialMemory(const TrialMemory&) = delete;
    TrialMemory& operator=(const TrialMemory&) = delete;
};

}  // namespace qvfit
