// The measures beyond decay times, on responses whose truth is known: the echo density of
// Gaussian noise and of a sparse impulse train, the correlation of identical, shifted and
// unrelated channels, and each channel's own decay in a stereo response.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

#include "ChannelCorrelation.h"
#include "EchoDensity.h"
#include "ResponseMeasures.h"

namespace {

constexpr double kRate = 48000.0;

// Gaussian noise falling 60 dB in `rt60` seconds.
std::vector<double> DecayingNoise(double rt60, double seconds, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise;
    std::vector<double> samples(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = noise(random) * std::pow(10.0, -3.0 * static_cast<double>(i) / kRate / rt60);
    }
    return samples;
}

// One impulse every `spacing` seconds, of random sign, falling 60 dB in `rt60` seconds.
std::vector<double> ImpulseTrain(double spacing, double rt60, double seconds) {
    std::mt19937 random(7);
    std::vector<double> samples(static_cast<size_t>(seconds * kRate), 0.0);
    const auto step = static_cast<size_t>(spacing * kRate);
    for (size_t i = 0; i < samples.size(); i += step) {
        const double sign = random() % 2 == 0 ? 1.0 : -1.0;
        samples[i] = sign * std::pow(10.0, -3.0 * static_cast<double>(i) / kRate / rt60);
    }
    return samples;
}

double MeanOver(const qvir::EchoDensity& d, double from, double to) {
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < d.profile.size(); ++i) {
        const double t = d.firstSeconds + static_cast<double>(i) * d.stepSeconds;
        if (t >= from && t < to) sum += d.profile[i], ++count;
    }
    return count > 0 ? sum / static_cast<double>(count) : NAN;
}

TEST(EchoDensity, GaussianNoiseIsDenseFromTheStartAndASparseTrainIsNot) {
    const std::vector<double> noise = DecayingNoise(1.0, 1.0, 1);
    const qvir::EchoDensity dense = qvir::MeasureEchoDensity({noise}, kRate, 0, noise.size());
    EXPECT_NEAR(MeanOver(dense, 0.0, 0.1), 1.0, 0.05);
    EXPECT_NEAR(MeanOver(dense, 0.1, 0.9), 1.0, 0.03);
    ASSERT_TRUE(dense.mixingSeconds);
    EXPECT_LT(*dense.mixingSeconds, 0.03);
    ASSERT_TRUE(dense.lateMean);
    EXPECT_NEAR(*dense.lateMean, 1.0, 0.03);

    // Four impulses in each 20 ms window: a few samples stand out of a near-silent window.
    const std::vector<double> train = ImpulseTrain(0.005, 1.0, 1.0);
    const qvir::EchoDensity sparse = qvir::MeasureEchoDensity({train}, kRate, 0, train.size());
    ASSERT_FALSE(sparse.profile.empty());
    EXPECT_LT(*std::max_element(sparse.profile.begin(), sparse.profile.end()), 0.05);
    EXPECT_FALSE(sparse.mixingSeconds);

    // Two channels count alike, each against its own deviation: a quiet channel beside a loud
    // one reads as dense as each alone.
    std::vector<double> quiet = DecayingNoise(1.0, 1.0, 2);
    for (double& s : quiet) s *= 0.01;
    const qvir::EchoDensity both =
        qvir::MeasureEchoDensity({noise, quiet}, kRate, 0, noise.size());
    EXPECT_NEAR(*both.lateMean, 1.0, 0.03);
    // Silence has no echoes; a span shorter than the window has no profile.
    const std::vector<double> silence(48000, 0.0);
    EXPECT_EQ(qvir::MeasureEchoDensity({silence}, kRate, 0, silence.size()).profile.front(), 0.0);
    EXPECT_TRUE(qvir::MeasureEchoDensity({noise}, kRate, 0, 500).profile.empty());
}

// The largest |sum left[t] right[t + lag]| over the lags, the slow way.
std::pair<double, double> DirectCorrelation(const std::vector<double>& left,
                                            const std::vector<double>& right, size_t begin,
                                            size_t end, long maxLag) {
    double best = -1.0, bestLag = 0.0, leftEnergy = 0.0, rightEnergy = 0.0;
    for (size_t t = begin; t < end; ++t) leftEnergy += left[t] * left[t];
    for (size_t t = begin; t < end; ++t) rightEnergy += right[t] * right[t];
    for (long lag = -maxLag; lag <= maxLag; ++lag) {
        double sum = 0.0;
        for (size_t t = begin; t < end; ++t) {
            const long u = static_cast<long>(t) + lag;
            if (u >= 0 && u < static_cast<long>(right.size())) {
                sum += left[t] * right[static_cast<size_t>(u)];
            }
        }
        if (std::abs(sum) > best) best = std::abs(sum), bestLag = static_cast<double>(lag);
    }
    return {best / std::sqrt(leftEnergy * rightEnergy), bestLag / kRate};
}

std::vector<double> Delayed(const std::vector<double>& v, size_t frames) {
    std::vector<double> out(v.size(), 0.0);
    std::copy(v.begin(), v.end() - static_cast<std::ptrdiff_t>(frames),
              out.begin() + static_cast<std::ptrdiff_t>(frames));
    return out;
}

TEST(ChannelCorrelation, KnownPairsOfChannels) {
    const std::vector<double> left = DecayingNoise(1.0, 1.0, 3);
    std::vector<double> inverted = left;
    for (double& s : inverted) s = -s;
    const struct {
        const char* what;
        std::vector<double> right;
        double value;  // both early and late
        double tolerance;
        double lagSeconds;
    } cases[] = {
        {"identical", left, 1.0, 1e-9, 0.0},
        {"inverted", inverted, 1.0, 1e-9, 0.0},
        {"0.5 ms later", Delayed(left, 24), 1.0, 0.01, 0.0005},
        {"independent", DecayingNoise(1.0, 1.0, 4), 0.0, 0.1, NAN},
        {"3 ms later, beyond the lags", Delayed(left, 144), 0.0, 0.1, NAN},
    };
    for (const auto& c : cases) {
        const qvir::StereoCorrelation s =
            qvir::CorrelateEarlyAndLate(left, c.right, kRate, 0, left.size());
        ASSERT_TRUE(s.early && s.late) << c.what;
        for (const qvir::ChannelCorrelation& part : {*s.early, *s.late}) {
            EXPECT_NEAR(part.value, c.value, c.tolerance) << c.what;
            if (!std::isnan(c.lagSeconds)) {
                EXPECT_NEAR(part.lagSeconds, c.lagSeconds, 1e-9) << c.what;
            }
        }
        EXPECT_EQ(s.early->toSeconds, 0.08);
        EXPECT_EQ(s.late->fromSeconds, 0.08);
    }
    // The block-wise transform agrees with the plain sum, across many blocks and their edges.
    const std::vector<double> right = DecayingNoise(0.5, 1.0, 5);
    std::vector<double> mixed(left.size());
    for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = 0.3 * left[i] + right[i];
    const auto expected = DirectCorrelation(left, Delayed(mixed, 17), 5000, 30000, 48);
    const auto measured =
        qvir::CorrelateChannels(left, Delayed(mixed, 17), kRate, 5000, 30000);
    ASSERT_TRUE(measured);
    EXPECT_NEAR(measured->value, expected.first, 1e-9);
    EXPECT_EQ(measured->lagSeconds, expected.second);
    // A silent channel correlates with nothing.
    EXPECT_FALSE(qvir::CorrelateChannels(left, std::vector<double>(left.size(), 0.0), kRate, 0,
                                         left.size()));
}

TEST(ResponseMeasures, EachChannelKeepsItsOwnDecayAndBothLieBetween) {
    const qvir::Channels response = {DecayingNoise(1.5, 3.5, 6), DecayingNoise(0.8, 3.5, 7)};
    const qvir::ResponseMeasures m = qvir::MeasureResponse(response, kRate);
    ASSERT_EQ(m.channels.size(), 2u);
    EXPECT_EQ(m.channels[0].name, "left");
    EXPECT_EQ(m.channels[1].name, "right");
    const double left = *qvir::FitSeconds(m.channels[0].bands.front().measures.t30);
    const double right = *qvir::FitSeconds(m.channels[1].bands.front().measures.t30);
    const double both = *qvir::FitSeconds(m.bands.front().measures.t30);
    EXPECT_NEAR(left, 1.5, 0.03);
    EXPECT_NEAR(right, 0.8, 0.02);
    EXPECT_GT(both, right);
    EXPECT_LT(both, left);
    EXPECT_EQ(m.channels[0].bands.size(), m.bands.size());
    ASSERT_TRUE(m.correlation.early && m.correlation.late);
    EXPECT_LT(m.correlation.late->value, 0.1);

    const qvir::ResponseMeasures mono = qvir::MeasureResponse({response[0]}, kRate);
    EXPECT_TRUE(mono.channels.empty());
    EXPECT_FALSE(mono.correlation.early || mono.correlation.late);
    EXPECT_EQ(*qvir::FitSeconds(mono.bands.front().measures.t30), left);
}

}  // namespace
