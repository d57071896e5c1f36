// A point or length of time as given on the command line: seconds ("1.5", "1.5s"), other units
// and their sums ("250ms", "2min", "1h", "1m30s"), a clock ("1:30", "01:02:03.5") or sample
// frames ("44100f"). Frames need the sound's rate to become seconds and back, so the text is
// parsed first and resolved once the input is open. Every time option and keyframe uses it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvcli {

// The forms, for help texts and messages.
inline constexpr const char* kTimeForms =
    "seconds like 1.5 or 1.5s, 250ms, 2min, 1h, 1m30s, a clock like 1:30 or 01:02:03.5, or "
    "frames like 44100f";

class TimeAmount {
public:
    // A non-negative time, or nothing for text that is not one.
    static std::optional<TimeAmount> Parse(std::string_view text);

    // Frames at `rate`, rounded to the nearest frame.
    int64_t ToFrames(double rate) const;
    double ToSeconds(double rate) const;

private:
    TimeAmount(double amount, bool inFrames) : amount_(amount), inFrames_(inFrames) {}

    double amount_;  // seconds, or frames when inFrames_
    bool inFrames_;
};

// A time as a clock shows it: "12:45:07.5", "3:05", "0:00.25" (hours only when there are any).
std::string FormatClock(double seconds);

// "12:45:07.5 (frame 2205132300)": a frame at `rate` for messages about limits.
std::string ClockAndFrame(int64_t frame, double rate);

// Every message about text that is no time says it the same way: "'2 bars' is no time (FORMS)",
// or "is no positive time" where zero is refused too.
std::string NoTimeText(std::string_view text, bool positive = false);

// The time given to `option` ("--tail" on the command line, "tail" in Python), or nothing when
// the text is empty (not given). Throws UsageError "OPTION: " + NoTimeText for any other text
// that is no time, and with `positive` for zero.
std::optional<TimeAmount> TimeOption(std::string_view option, std::string_view text,
                                     bool positive = false);

}  // namespace qvcli
