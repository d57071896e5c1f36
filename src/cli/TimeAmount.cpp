/*
 * Reads a time typed as seconds, milliseconds or frames, keeps it in seconds or frames as given,
 * and converts to the other unit only when a caller supplies the rate; seconds can also be printed
 * as a clock.
 */
#include "TimeAmount.h"

#include <cmath>
#include <cstdio>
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
    // Tested before "s", which "250ms" also ends with: that branch would leave "250m" as the
    // number.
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
    // A frame count must be whole: "2.0f" passes, "1.5f" gives nullopt.
    if (inFrames && *amount != std::floor(*amount)) return std::nullopt;
    return TimeAmount(*amount * scale, inFrames);
}

int64_t TimeAmount::ToFrames(double rate) const {
    // Seconds go to the nearest frame: 0.0001 s at 48000 is 4.8, so 5.
    const double frames = inFrames_ ? amount_ : std::round(amount_ * rate);
    // Far beyond any sound a pass can hold; keeps the conversion defined.
    constexpr double kLimit = static_cast<double>(std::numeric_limits<int64_t>::max() / 2);
    return static_cast<int64_t>(std::fmin(frames, kLimit));
}

double TimeAmount::ToSeconds(double rate) const { return inFrames_ ? amount_ / rate : amount_; }

// Negative or NaN input prints as 0:00, and hours show only from 3600 s: 3599.9996 rounds to
// 3600000 ms and gives 1:00:00.
std::string FormatClock(double seconds) {
    // Whole milliseconds, so that rounding carries into the minutes and hours.
    const auto millis = static_cast<int64_t>(std::llround(std::fmax(seconds, 0.0) * 1000.0));
    const int64_t hours = millis / 3600000;
    const int64_t minutes = millis / 60000 % 60;
    const int64_t wholeSeconds = millis / 1000 % 60;
    char text[64];
    if (hours > 0) {
        std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld.%03lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(wholeSeconds),
                      static_cast<long long>(millis % 1000));
    } else {
        std::snprintf(text, sizeof(text), "%lld:%02lld.%03lld", static_cast<long long>(minutes),
                      static_cast<long long>(wholeSeconds), static_cast<long long>(millis % 1000));
    }
    std::string clock = text;
    while (clock.ends_with('0')) clock.pop_back();
    // The point stopped the loop above, so 10:00.000 keeps its minutes and seconds and ends as
    // 10:00.
    if (clock.ends_with('.')) clock.pop_back();
    return clock;
}

}  // namespace qvcli
