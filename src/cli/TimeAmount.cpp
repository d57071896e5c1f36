#include "TimeAmount.h"

#include <cmath>
#include <limits>

#include "NumberText.h"

namespace qvcli {

namespace {

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<TimeAmount> TimeAmount::Parse(std::string_view text) {
    text = Trim(text);
    double scale = 1.0;
    bool inFrames = false;
    if (EndsWith(text, "ms")) {
        text.remove_suffix(2);
        scale = 0.001;
    } else if (EndsWith(text, "s")) {
        text.remove_suffix(1);
    } else if (EndsWith(text, "f")) {
        text.remove_suffix(1);
        inFrames = true;
    }
    const auto amount = ParseNumber(text);
    if (!amount || *amount < 0.0) return std::nullopt;
    if (inFrames && *amount != std::floor(*amount)) return std::nullopt;
    return TimeAmount(*amount * scale, inFrames);
}

int64_t TimeAmount::ToFrames(double rate) const {
    const double frames = inFrames_ ? amount_ : std::round(amount_ * rate);
    // Far beyond any sound a pass can hold; keeps the conversion defined.
    constexpr double kLimit = static_cast<double>(std::numeric_limits<int64_t>::max() / 2);
    return static_cast<int64_t>(std::fmin(frames, kLimit));
}

double TimeAmount::ToSeconds(double rate) const { return inFrames_ ? amount_ / rate : amount_; }

}  // namespace qvcli
