// Every form a time may take on the command line, and what is no time.
#include <gtest/gtest.h>

#include <cmath>

#include "toolbox/TimeAmount.h"

namespace {

// Each text goes through TimeAmount::Parse, and its length is compared in seconds at a fixed 1000
// Hz. NAN in the table marks a text that Parse must refuse, so one test body serves both kinds of
// case.
struct TimeCase {
    const char* text;
    double seconds;  // at 1000 Hz; NAN: no time
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class TimeForms : public testing::TestWithParam<TimeCase> {};

TEST_P(TimeForms, ParseOrRefuse) {
    const auto time = qvcli::TimeAmount::Parse(GetParam().text);
    // NAN equals nothing, itself included, so the refusals are picked out with isnan before any
    // comparison.
    if (std::isnan(GetParam().seconds)) {
        EXPECT_FALSE(time.has_value());
        return;
    }
    ASSERT_TRUE(time.has_value());
    // The rate matters to frame counts: 44100f at 1000 Hz is 44.1 s, while 1h2m3.5s is 3600 + 120
    // + 3.5 = 3723.5 s.
    EXPECT_DOUBLE_EQ(time->ToSeconds(1000.0), GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, TimeForms,
    testing::Values(TimeCase{"1.5", 1.5}, TimeCase{" 1.5s ", 1.5}, TimeCase{"1e3", 1000.0},
                    TimeCase{"250ms", 0.25}, TimeCase{"2min", 120.0}, TimeCase{"1h", 3600.0},
                    TimeCase{"1m30s", 90.0}, TimeCase{"1h2m3.5s", 3723.5},
                    TimeCase{"1:30", 90.0}, TimeCase{"01:02:03.5", 3723.5},
                    TimeCase{"0:00.25", 0.25}, TimeCase{"44100f", 44.1}, TimeCase{"0", 0.0},
                    TimeCase{"-1", NAN}, TimeCase{"1:60", NAN}, TimeCase{"1.5:30", NAN},
                    TimeCase{"1:2:3:4", NAN}, TimeCase{"1:", NAN}, TimeCase{"1x", NAN},
                    TimeCase{"", NAN}, TimeCase{"m", NAN}, TimeCase{"1.5f", NAN},
                    TimeCase{"1m30", NAN}, TimeCase{"inf", NAN}, TimeCase{"1min-5s", NAN}));

}  // namespace
