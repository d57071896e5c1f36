// The decay measures and the octave filters behind `qvhost ir`, on responses whose decay is
// known: exponentially decaying white noise, with and without a steady noise floor under it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

#include "DecayAnalysis.h"
#include "IrPlot.h"
#include "OctaveBands.h"
#include "ResponseAnalysis.h"

namespace {

constexpr double kRate = 48000.0;

double FallBy60DbIn(double rt60, size_t frame) {
    return std::pow(10.0, -3.0 * static_cast<double>(frame) / kRate / rt60);
}

// Noise falling 60 dB in `rt60` seconds; a floor `floorDb` under its start, if given.
std::vector<double> DecayingNoise(double rt60, double seconds, std::optional<double> floorDb) {
    std::mt19937 random(1234);
    std::normal_distribution<double> noise;
    std::vector<double> samples(static_cast<size_t>(seconds * kRate));
    const double floor = floorDb ? std::pow(10.0, *floorDb / 20.0) : 0.0;
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = noise(random) * FallBy60DbIn(rt60, i) + floor * noise(random);
    }
    return samples;
}

// A tone at `hz` falling 60 dB in `rt60` seconds: band-passed noise has too few independent
// samples in the low bands for a 2 % test, a tone shows the filter's own effect on a decay.
std::vector<double> DecayingTone(double hz, double rt60, double seconds) {
    std::vector<double> samples(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate) *
                     FallBy60DbIn(rt60, i);
    }
    return samples;
}

std::vector<double> Squares(const std::vector<double>& samples) {
    std::vector<double> energy;
    for (double s : samples) energy.push_back(s * s);
    return energy;
}

struct DecayCase {
    double rt60;
    std::optional<double> floorDb;
};

class KnownDecay : public ::testing::TestWithParam<DecayCase> {};

TEST_P(KnownDecay, T20AndT30WithinTwoPercent) {
    const DecayCase c = GetParam();
    const auto samples = DecayingNoise(c.rt60, 2.0 * c.rt60 + 0.5, c.floorDb);
    const qvir::DecayMeasures broadband = qvir::AnalyseDecay(Squares(samples), kRate, 0.01);
    ASSERT_TRUE(broadband.t20 && broadband.t30);
    EXPECT_NEAR(broadband.t20->seconds, c.rt60, 0.02 * c.rt60);
    EXPECT_NEAR(broadband.t30->seconds, c.rt60, 0.02 * c.rt60);
    EXPECT_LT(broadband.t30->correlation, -0.99);
    if (c.floorDb) {
        EXPECT_NEAR(*broadband.noiseFloorDb, *c.floorDb, 3.0);
        // The cut falls about where the decay meets the floor.
        EXPECT_NEAR(broadband.truncationSeconds, -*c.floorDb / 60.0 * c.rt60, 0.15 * c.rt60);
    }
}

INSTANTIATE_TEST_SUITE_P(Rt60, KnownDecay,
                         ::testing::Values(DecayCase{0.3, {}}, DecayCase{1.0, {}},
                                           DecayCase{3.0, {}}, DecayCase{0.3, -50.0},
                                           DecayCase{1.0, -50.0}, DecayCase{3.0, -50.0}));

TEST(DecayMeasures, EveryBandFilterKeepsTheDecayItPasses) {
    for (const double rt60 : {0.3, 1.0, 3.0}) {
        for (const qvir::OctaveBand& band : qvir::DesignOctaveBands(kRate)) {
            const auto tone = DecayingTone(band.centreHz, rt60, 2.0 * rt60);
            const auto m = qvir::AnalyseDecay(Squares(qvir::FilterBand(band, tone)), kRate, 0.01);
            ASSERT_TRUE(m.t20 && m.t30) << band.nominalHz << " Hz, " << rt60 << " s";
            EXPECT_NEAR(m.t20->seconds, rt60, 0.02 * rt60) << band.nominalHz << " Hz";
            EXPECT_NEAR(m.t30->seconds, rt60, 0.02 * rt60) << band.nominalHz << " Hz";
        }
    }
}

// The one-pass filter bank stands in for FilterBand everywhere a response is measured: it
// must give the same energies to the last bit, in every band and summed over two channels
// (also for more bands than one pass takes, and at a rate that drops the top band).
TEST(DecayMeasures, TheFilterBankGivesEachBandFiltersEnergyExactly) {
    const std::vector<std::vector<double>> channels = {DecayingNoise(0.5, 0.3, -60.0),
                                                       DecayingNoise(1.0, 0.3, {})};
    for (const double rate : {kRate, 22050.0}) {
        std::vector<qvir::OctaveBand> bands = qvir::DesignOctaveBands(rate);
        bands.insert(bands.end(), bands.begin(), bands.begin() + 3);  // two groups of lanes
        const auto energies = qvir::BandEnergies(bands, channels);
        ASSERT_EQ(energies.size(), bands.size());
        for (size_t b = 0; b < bands.size(); ++b) {
            const auto left = qvir::FilterBand(bands[b], channels[0]);
            const auto right = qvir::FilterBand(bands[b], channels[1]);
            ASSERT_EQ(energies[b].size(), left.size());
            for (size_t i = 0; i < left.size(); ++i) {
                const double expected = 0.0 + left[i] * left[i] + right[i] * right[i];
                ASSERT_EQ(std::bit_cast<uint64_t>(energies[b][i]), std::bit_cast<uint64_t>(expected))
                    << bands[b].nominalHz << " Hz at " << rate << " Hz, frame " << i;
            }
        }
    }
}

// A search measures its trials' bands on blocks of frames: their decay times must stay within
// a fraction of the tolerance it works to, and broadband must not change at all.
TEST(DecayMeasures, BandsMeasuredOnBlocksKeepTheirDecayTimes) {
    const std::vector<std::vector<double>> response = {DecayingNoise(1.5, 2.5, {})};
    const auto exact = qvir::AnalyseResponse(response, kRate);
    const auto coarse = qvir::AnalyseResponse(response, kRate, 8);
    ASSERT_EQ(coarse.size(), exact.size());
    EXPECT_EQ(coarse[0].measures.t30->seconds, exact[0].measures.t30->seconds);
    EXPECT_EQ(coarse[0].measures.edt->seconds, exact[0].measures.edt->seconds);
    for (size_t b = 1; b < exact.size(); ++b) {
        ASSERT_TRUE(exact[b].measures.t30 && coarse[b].measures.t30) << exact[b].label;
        EXPECT_NEAR(coarse[b].measures.t30->seconds / exact[b].measures.t30->seconds, 1.0, 0.005)
            << exact[b].label;
    }
}

TEST(DecayMeasures, WhatCannotBeMeasuredIsNotAvailable) {
    // A click: it has fallen 60 dB within a millisecond, no decay to speak of.
    std::vector<double> click(4800, 0.0);
    for (size_t i = 0; i < 40; ++i) click[i] = FallBy60DbIn(0.001, i);
    const auto clicked = qvir::AnalyseDecay(Squares(click), kRate, 0.01);
    EXPECT_FALSE(clicked.edt || clicked.t20 || clicked.t30);
    EXPECT_FALSE(clicked.c50 || clicked.c80);  // nothing after 50 ms
    EXPECT_FALSE(clicked.noiseFloorDb);        // it ends in silence

    // A floor 30 dB down leaves room for the early decay only.
    const auto shallow = qvir::AnalyseDecay(Squares(DecayingNoise(1.0, 2.0, -30.0)), kRate, 0.01);
    EXPECT_TRUE(shallow.edt);
    EXPECT_FALSE(shallow.t20 || shallow.t30);
    EXPECT_TRUE(shallow.c50 && shallow.c80);

    EXPECT_FALSE(qvir::AnalyseDecay({}, kRate, 0.01).t30);
    EXPECT_FALSE(qvir::AnalyseDecay(std::vector<double>(100, 0.0), kRate, 0.01).t30);
}

TEST(OctaveBands, UnitGainAtTheCentreAndThreeDbDownAtTheEdges) {
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        const auto bands = qvir::DesignOctaveBands(rate);
        ASSERT_EQ(bands.size(), 7u);
        for (const qvir::OctaveBand& band : bands) {
            EXPECT_NEAR(qvir::BandGainDb(band, band.centreHz, rate), 0.0, 0.1) << band.nominalHz;
            EXPECT_NEAR(qvir::BandGainDb(band, band.lowerHz, rate), -3.01, 0.05) << band.nominalHz;
            EXPECT_NEAR(qvir::BandGainDb(band, band.upperHz, rate), -3.01, 0.05) << band.nominalHz;
            // An octave further out, the sixth order has fallen well away (IEC class 1: >= 18 dB).
            if (band.centreHz * 4.0 < rate / 2.0) {
                EXPECT_LT(qvir::BandGainDb(band, band.centreHz * 4.0, rate), -18.0)
                    << band.nominalHz;
            }
            EXPECT_LT(qvir::BandGainDb(band, band.centreHz / 4.0, rate), -18.0) << band.nominalHz;
        }
    }
    EXPECT_EQ(qvir::DesignOctaveBands(16000.0).size(), 6u);  // 8 kHz would reach past Nyquist
}

TEST(ResponsePicture, SpansAtLeastToTheIntegrationCut) {
    qvir::DecayMeasures m;
    m.curveDb = {0.0, -50.0, -120.0};  // off the charts after 1 s
    m.curveStepSeconds = 0.5;
    m.truncationSeconds = 3.0;
    const std::vector<qvir::BandAnalysis> bands = {{"broadband", std::nullopt, m}};
    EXPECT_GE(qvir::ResponsePictureSeconds(bands, 8.0), 3.0);
    EXPECT_LE(qvir::ResponsePictureSeconds(bands, 8.0), 3.1);
    EXPECT_EQ(qvir::ResponsePictureSeconds(bands, 2.0), 2.0);
}

}  // namespace
