// The host's cosine: the same double on every machine (the digest table checks that), and within
// 1 ulp of the C library's where that is glibc's, whose cos is nearly correctly rounded.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <qvhost/Host.h>

namespace {

double HostCos(double x) { return qvhost::Host::Utilities()->Cos(x); }

TEST(PortableCosineTest, SpecialValues) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(std::isnan(HostCos(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(HostCos(inf)));
    EXPECT_TRUE(std::isnan(HostCos(-inf)));
    for (double x : {0.0, -0.0, 4.9e-324, -1e-300, 1e-9}) EXPECT_EQ(HostCos(x), 1.0) << x;
    EXPECT_EQ(HostCos(3.141592653589793), -1.0);
}

#if defined(__GLIBC__)
// The distance in ulps, on the ordered integers that doubles' bits form.
int64_t UlpsApart(double a, double b) {
    const auto ordered = [](double v) {
        const auto bits = std::bit_cast<int64_t>(v);
        return bits < 0 ? std::numeric_limits<int64_t>::min() - bits : bits;
    };
    const int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

// Brightness from 0 to 1 makes the effect's argument run over [0, pi]: ten million of them,
// evenly spread with a random offset each, and then ranges where the reduction works harder.
TEST(PortableCosineTest, WithinOneUlpOfGlibc) {
    struct Range {
        double low, high;
        int count;
    };
    const Range ranges[] = {
        {0.0, 3.141592653589793, 10'000'000},
        {-200.0, 200.0, 1'000'000},
        {1.6e6, 1e9, 200'000},      // past the three-part subtraction
        {1e15, 1e300, 200'000},     // geometric: every exponent
    };
    uint64_t seed = 12345;
    const auto uniform = [&seed] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(seed >> 11) * 0x1p-53;
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.low);
        const bool geometric = r.low >= 1e15;
        int64_t worst = 0;
        double worstAt = 0.0;
        for (int i = 0; i < r.count; ++i) {
            const double t = (i + uniform()) / r.count;
            const double x = geometric ? r.low * std::pow(r.high / r.low, t)
                                       : r.low + (r.high - r.low) * t;
            const int64_t apart = UlpsApart(HostCos(x), std::cos(x));
            if (apart > worst) {
                worst = apart;
                worstAt = x;
            }
        }
        EXPECT_LE(worst, 1) << "at " << worstAt;
    }
}
#endif

}  // namespace
