#include <qvhost/Keyframes.h>

#include <algorithm>

namespace qvhost {

double InterpolateKeyframes(const std::vector<Keyframe>& keys, double current, double seconds) {
    if (keys.empty()) return current;
    // Written so that a NaN time holds a value too: the search below must find a keyframe on
    // each side of t, or it reads past the ends.
    if (!(seconds > keys.front().time)) return keys.front().value;
    if (!(seconds < keys.back().time)) return keys.back().value;
    // The first keyframe after t; the one before it is at or before t, so t0 < t1 here even
    // when two keyframes share a time.
    auto next = std::upper_bound(keys.begin(), keys.end(), seconds,
                                 [](double t, const Keyframe& k) { return t < k.time; });
    const Keyframe& k0 = *(next - 1);
    const Keyframe& k1 = *next;
    return k0.value + (k1.value - k0.value) * (seconds - k0.time) / (k1.time - k0.time);
}

}  // namespace qvhost
