// The fit's simplex search on costs whose minimum is known.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "NelderMead.h"

namespace {

using qvfit::NelderMead;
using Point = std::array<double, 3>;

double Bowl(const Point& p) {
    return std::pow(p[0] - 0.3, 2) + 2.0 * std::pow(p[1] + 0.5, 2) + 0.5 * std::pow(p[2] - 1.0, 2);
}

TEST(NelderMead, FindsTheBottomOfABowlAndReportsWhatItSpent) {
    int calls = 0;
    const auto cost = [&](const Point& p) { ++calls; return Bowl(p); };
    const auto result = NelderMead<3>(cost, {0.0, 0.0, 0.0}, 0.2, 400, [] { return false; });
    EXPECT_NEAR(result.best[0], 0.3, 1e-3);
    EXPECT_NEAR(result.best[1], -0.5, 1e-3);
    EXPECT_NEAR(result.best[2], 1.0, 1e-3);
    EXPECT_EQ(result.cost, Bowl(result.best));
    EXPECT_EQ(result.evaluations, calls);
    // A step under way may finish past the limit, by its expansion at most.
    EXPECT_GE(calls, 400);
    EXPECT_LE(calls, 401);
}

// The points are free: a minimum outside where a caller's sliders end is reached, so a
// caller that has bounds clamps in its cost.
TEST(NelderMead, LeavesBoundsToTheCost) {
    const auto outside = [](const Point& p) { return Bowl({p[0] - 5.0, p[1], p[2]}); };
    const auto free = NelderMead<3>(outside, {0.5, 0.5, 0.5}, 0.2, 600, [] { return false; });
    EXPECT_NEAR(free.best[0], 5.3, 1e-2);

    const auto clamped = [](const Point& p) {
        return Bowl({std::clamp(p[0], 0.0, 1.0) - 5.0, p[1], p[2]});
    };
    const auto held = NelderMead<3>(clamped, {0.5, 0.5, 0.5}, 0.2, 600, [] { return false; });
    EXPECT_EQ(held.cost, Bowl({1.0 - 5.0, held.best[1], held.best[2]}));
}

TEST(NelderMead, StopsWhenToldBetweenSteps) {
    int calls = 0;
    const auto cost = [&](const Point& p) { ++calls; return Bowl(p); };
    // The first simplex is always measured; after that only while `stop` says go on.
    const auto stopped = NelderMead<3>(cost, {0.0, 0.0, 0.0}, 0.2, 400, [&] { return calls >= 10; });
    EXPECT_GE(stopped.evaluations, 10);
    EXPECT_LE(stopped.evaluations, 11);
    EXPECT_EQ(stopped.evaluations, calls);
    EXPECT_LE(stopped.cost, Bowl({0.0, 0.0, 0.0}));
}

}  // namespace
