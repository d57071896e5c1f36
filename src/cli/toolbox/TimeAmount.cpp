/*
 * Turns typed times into an amount plus a flag for frames or seconds, and formats times for
 * messages. The parsing helpers consume a string_view from the front and answer nullopt on bad
 * syntax; TimeOption is where that becomes a usage error. The sample rate enters only on
 * conversion, so a time can be parsed before the rate is known.
 */
#include "toolbox/TimeAmount.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "toolbox/CliError.h"
#include "toolbox/NumberText.h"

namespace qvcli {

namespace {

struct Unit {
    std::string_view name;
    double seconds;
};

// Longer names first, so that "ms" and "min" are not read as "m".
constexpr Unit kUnits[] = {{"min", 60.0}, {"ms", 0.001}, {"h", 3600.0}, {"m", 60.0}, {"s", 1.0}};

// A plain non-negative decimal at the start of `text`, which moves past it.
std::optional<double> TakeNumber(std::string_view& text) {
    // Checking the first character keeps out signs and the words "inf" and "nan", which from_chars
    // would otherwise take.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) ||
                          text.front() == '.')) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [stop, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
    // Whatever follows the number stays in `text`; callers must check it, as "12x" succeeds here
    // and leaves "x".
    text.remove_prefix(static_cast<size_t>(stop - text.data()));
    return value;
}

// "1h2m3.5s", "2min", "250ms": numbers each followed by a unit.
std::optional<double> ParseUnits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double seconds = 0.0;
    while (!text.empty()) {
        const auto number = TakeNumber(text);
        if (!number) return std::nullopt;
        const Unit* unit = nullptr;
        for (const Unit& candidate : kUnits) {
            if (text.starts_with(candidate.name)) {
                unit = &candidate;
                break;
            }
        }
        // Also reached when the text ends after a number, so "1h30" is refused.
        if (unit == nullptr) return std::nullopt;
        text.remove_prefix(unit->name.size());
        // Parts simply add up, in any order and without an upper bound: "1h2m3.5s" gives 3600 +
        // 120 + 3.5 = 3723.5.
        seconds += *number * unit->seconds;
    }
    return seconds;
}

// "1:30", "01:02:03.5": whole hours and minutes, minutes and seconds below 60 after a colon.
std::optional<double> ParseClock(std::string_view text) {
    double seconds = 0.0;
    int fields = 0;
    // Starting `colon` at 0 lets the first pass run; the loop ends after the field that has no
    // colon behind it.
    for (size_t colon = 0; colon != std::string_view::npos; ++fields) {
        colon = text.find(':');
        std::string_view field = text.substr(0, colon);
        const bool last = colon == std::string_view::npos;
        text = last ? std::string_view() : text.substr(colon + 1);
        const auto value = TakeNumber(field);
        // The field must be used up entirely, and a fourth one is refused.
        if (!value || !field.empty() || fields > 2) return std::nullopt;
        if (!last && *value != std::floor(*value)) return std::nullopt;
        // The leading field has no such bound, so "90:00" is 5400 seconds.
        if (fields > 0 && *value >= 60.0) return std::nullopt;
        // Each further field shifts the earlier ones up by 60: "1:02:03.5" goes 1, 62, 3723.5.
        seconds = seconds * 60.0 + *value;
    }
    return seconds;
}

}  // namespace

std::optional<TimeAmount> TimeAmount::Parse(std::string_view text) {
    text = Trim(text);
    // No unit ends in "f", so the suffix alone decides; "12f" is 12 frames and "1.5f" is refused.
    if (text.ends_with('f')) {
        text.remove_suffix(1);
        const auto frames = TakeNumber(text);
        if (!frames || !text.empty() || *frames != std::floor(*frames)) return std::nullopt;
        return TimeAmount(*frames, true);
    }
    std::optional<double> seconds;
    if (text.find(':') != std::string_view::npos) {
        seconds = ParseClock(text);
    } else {
        seconds = ParseNumber(text);
        // A bare number counts as seconds; only text that is no plain number is tried as units.
        if (!seconds) seconds = ParseUnits(text);
    }
    if (!seconds || *seconds < 0.0) return std::nullopt;
    return TimeAmount(*seconds, false);
}

int64_t TimeAmount::ToFrames(double rate) const {
    // A frame count ignores `rate`; seconds go to the nearest frame, so 0.5 at 44100 gives 22050.
    const double frames = inFrames_ ? amount_ : std::round(amount_ * rate);
    // Far beyond any sound a pass can hold; keeps the conversion defined.
    constexpr double kLimit = static_cast<double>(std::numeric_limits<int64_t>::max() / 2);
    return static_cast<int64_t>(std::fmin(frames, kLimit));
}

double TimeAmount::ToSeconds(double rate) const { return inFrames_ ? amount_ / rate : amount_; }

std::string FormatClock(double seconds) {
    // Whole milliseconds, so that rounding carries into the minutes and hours.
    const auto millis = static_cast<int64_t>(std::llround(std::fmax(seconds, 0.0) * 1000.0));
    const int64_t hours = millis / 3600000;
    const int64_t minutes = millis / 60000 % 60;
    const int64_t wholeSeconds = millis / 1000 % 60;
    char text[64];
    if (hours > 0) {
        std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld.%03lld",
                      static_cast<long long>(hours), static_cast<long long>(minutes),
                      static_cast<long long>(wholeSeconds), static_cast<long long>(millis % 1000));
    } else {
        std::snprintf(text, sizeof(text), "%lld:%02lld.%03lld", static_cast<long long>(minutes),
                      static_cast<long long>(wholeSeconds), static_cast<long long>(millis % 1000));
    }
    // Three decimals are always present, so stripping zeros stops at the point at the latest:
    // "1:30.500" becomes "1:30.5", and "1:00.000" becomes "1:00" once the point goes too.
    std::string clock = text;
    while (clock.ends_with('0')) clock.pop_back();
    if (clock.ends_with('.')) clock.pop_back();
    return clock;
}

std::string ClockAndFrame(int64_t frame, double rate) {
    // Frame 66150 at 44100 reads "0:01.5 (frame 66150)".
    return FormatClock(static_cast<double>(frame) / rate) + " (frame " + std::to_string(frame) +
           ")";
}

std::string NoTimeText(std::string_view text, bool positive) {
    // Appended piece by piece: GCC 12 at -O3 warns of a false overlap in "'" + std::string.
    std::string message = "'";
    message.append(text);
    message.append("' is no ");
    if (positive) message.append("positive ");
    message.append("time (");
    message.append(kTimeForms);
    message.append(")");
    return message;
}

std::optional<TimeAmount> TimeOption(std::string_view option, std::string_view text,
                                     bool positive) {
    // Empty text means no time was given, which is no error even when `positive` is set.
    if (text.empty()) return std::nullopt;
    const auto time = TimeAmount::Parse(text);
    // Any rate will do: only zero gives zero seconds.
    if (!time || (positive && !(time->ToSeconds(1.0) > 0.0))) {
        throw UsageError(std::string(option) + ": " + NoTimeText(text, positive));
    }
    return time;
}

}  // namespace qvcli
