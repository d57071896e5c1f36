// A slider's animation: keyframes in seconds, linearly interpolated, held before the first and
// after the last.
#pragma once

#include <vector>

namespace qvhost {

struct Keyframe {
    double time;  // seconds
    double value;
    bool operator==(const Keyframe&) const = default;
};

// The value at `seconds`; `current` when there are no keyframes. `keys` must be sorted by time.
// Between (t0, v0) and (t1, v1): v0 + (v1 - v0) * (t - t0) / (t1 - t0), in double precision.
double InterpolateKeyframes(const std::vector<Keyframe>& keys, double current, double seconds);

}  // namespace qvhost
