/*
 * Checks how a parameter's value is read from its keyframes at a given time: linear between keys,
 * held before the first and after the last, and taken from the current value when there are none.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include <qvhost/Keyframes.h>

namespace {

using qvhost::InterpolateKeyframes;
using qvhost::Keyframe;

struct Case {
    double seconds;
    double expected;
};

class Interpolation : public testing::TestWithParam<Case> {};

TEST_P(Interpolation, IsLinearBetweenAndHeldOutside) {
    // Two keys share time 3.0 and make a jump: just before it the value nears 30, at it the later
    // key gives 70. At 3.25 a quarter of the way from 70 to 0 is done, which gives 52.5.
    const std::vector<Keyframe> keys = {{1.0, 10.0}, {3.0, 30.0}, {3.0, 70.0}, {4.0, 0.0}};
    // The -5.0 is the current value, which must not show up while keys exist.
    EXPECT_DOUBLE_EQ(InterpolateKeyframes(keys, -5.0, GetParam().seconds), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, Interpolation,
                         testing::Values(Case{0.0, 10.0}, Case{1.0, 10.0}, Case{1.5, 15.0},
                                         Case{2.999, 29.99}, Case{3.0, 70.0}, Case{3.25, 52.5},
                                         Case{4.0, 0.0}, Case{100.0, 0.0}),
                         [](const auto& info) { return "At" + std::to_string(info.index); });

TEST(Interpolation, UsesTheCurrentValueWithoutKeyframes) {
    EXPECT_EQ(InterpolateKeyframes({}, 42.0, 3.0), 42.0);
}

// Comparisons with NaN are false, so a search by time cannot be relied on to stop at a key.
TEST(Interpolation, NaNTimesHoldAKeyframesValueInsteadOfReadingPastTheKeys) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Keyframe> keys = {{1.0, 10.0}, {3.0, 30.0}};
    EXPECT_EQ(InterpolateKeyframes(keys, -5.0, nan), 10.0);
    EXPECT_EQ(InterpolateKeyframes({{nan, 7.0}}, -5.0, 2.0), 7.0);
    EXPECT_EQ(InterpolateKeyframes({{1.0, 10.0}, {nan, 7.0}}, -5.0, 2.0), 7.0);
}

}  // namespace
