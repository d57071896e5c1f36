// Settings whose tail rings out keep every output bit of the network as it was before ring
// slots were flushed and limited: the digests in stable-settings.digests were made once from
// that network (tools/make-stable-digests.sh) for every sample type, every 16-bit and 8-bit
// value, full-scale noise, a full-scale tone at half the sample rate (where high Brightness
// feeds back hardest), a short tail, and float input 1000 times full scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "KernelControls.h"
#include "ReverbStateBuilder.h"
#include "DigestTable.h"
#include <qvhost/Digest128.h>
#include <qvhost/Host.h>
#include "reverb/network/StageGains.h"
#include "reverb/ReverbKernel.h"

namespace {

constexpr const char* kDigestFile = QV_SOURCE_DIR "/tests/effect/stable-settings.digests";

struct StableSetting {
    const char* name;
    double rate;
    int reverbMs, diffusion, decay, brightness;
};

// The defaults, and grid points on the edge of the stable region at each Reverb Time.
constexpr StableSetting kSettings[] = {
    {"defaults", 44100, 100, 75, 25, 10},
    {"decay10_bright100", 44100, 10, 0, 10, 100},
    {"decay70_bright100", 44100, 100, 75, 70, 100},
    {"decay80_bright50", 44100, 1000, 50, 80, 50},
    {"decay90_bright40", 44100, 10, 25, 90, 40},
    {"decay90_bright40_5s", 44100, 5000, 75, 90, 40},
    {"decay70_bright100_96k", 96000, 1000, 0, 70, 100},
};

// Every sample value in turn, then noise, then a tone at half the sample rate, and a short
// silence: short enough that no tail falls below 1e-30, where the flush may change bits.
template <typename Sample>
std::vector<Sample> Program(double fullScale, size_t frames, int16_t channels) {
    std::vector<Sample> samples(frames * channels, Sample(0));
    const size_t everyValue = sizeof(Sample) == 4 ? 0 : size_t(1) << (8 * sizeof(Sample));
    uint32_t seed = 99;
    for (size_t i = 0; i < samples.size() * 95 / 100; ++i) {
        double v;
        if (i < everyValue) {
            v = double(i) - double(everyValue / 2);
        } else if (i < samples.size() / 2) {
            seed = seed * 1664525u + 1013904223u;
            v = (double(seed >> 8) / double(1 << 24) * 2.0 - 1.0) * fullScale;
        } else {
            v = ((i / channels) % 2 == 0 ? 1.0 : -1.0) * fullScale;
        }
        if constexpr (sizeof(Sample) == 4) {
            samples[i] = static_cast<Sample>(v);
        } else {
            samples[i] = static_cast<Sample>(std::fmax(-fullScale, std::fmin(fullScale - 1, v)));
        }
    }
    return samples;
}

template <typename Sample>
QvxErrorCode Kernel(QvxHostInRecord* in, QvxHostOutRecord* out, const StableSetting& s,
                    ReverbState* state, const Sample* src, Sample* dst) {
    // Wet Out 100 %, Dry Out 90 %, held.
    const KernelControls controls{{s.diffusion * 0.01, 0.0},
                                  {s.decay * 0.01, 0.0},
                                  {s.brightness * 0.01, 0.0},
                                  {0.9, 0.0},
                                  {1.0, 0.0}};
    if constexpr (sizeof(Sample) == 2) {
        return ReverbKernel<Pcm16Samples>(in, out, true, controls, state, src, dst);
    } else if constexpr (sizeof(Sample) == 1) {
        return ReverbKernel<Pcm8Samples>(in, out, true, controls, state, src, dst);
    } else {
        return ReverbKernel<FloatSamples>(in, out, true, controls, state, src, dst);
    }
}

// Three seconds of stereo through a fresh state in one kernel call; the digest of the output.
template <typename Sample>
std::string OutputDigest(const StableSetting& s, double fullScale) {
    qvhost::Host host;
    qvhost::Host::Scope scope(host);
    QvxHostInRecord in{};
    QvxHostOutRecord out{};
    host.FillInRecord(in, nullptr);
    constexpr int16_t kChannels = 2;
    const auto frames = static_cast<int32_t>(3 * s.rate);
    in.sourceSound.channels = out.destSound.channels = kChannels;
    in.durationSamples = frames;
    const auto maxDelay = static_cast<int32_t>(std::ceil(s.reverbMs * 0.001 * s.rate));
    QvxMemHandle handle =
        MakeReverbState(in, kChannels, LinesForMaxDelay(maxDelay), s.brightness * 0.01);
    if (handle == nullptr) return "no memory";
    const std::vector<Sample> src = Program<Sample>(fullScale, size_t(frames), kChannels);
    std::vector<Sample> dst(src.size());
    const QvxErrorCode code = Kernel(&in, &out, s, StateOf(handle), src.data(), dst.data());
    DisposeReverbState(&in, &out, handle);
    if (code != 0) return "kernel failed";
    qvhost::Digest128 digest;
    digest.Add(dst.data(), dst.size() * sizeof(Sample));
    return DigestHex(digest);
}

std::map<std::string, std::string> AllDigests() {
    std::map<std::string, std::string> digests;
    for (const StableSetting& s : kSettings) {
        const std::string name = s.name;
        digests[name + " pcm16"] = OutputDigest<int16_t>(s, 32768.0);
        digests[name + " pcm8"] = OutputDigest<int8_t>(s, 128.0);
        digests[name + " float"] = OutputDigest<float>(s, 1.0);
        digests[name + " float x1000"] = OutputDigest<float>(s, 1000.0);
    }
    return digests;
}

TEST(StableSettingsTest, OutputMatchesTheUnlimitedNetworkBitForBit) {
    ExpectDigestTable(AllDigests(), kDigestFile, "QV_WRITE_STABLE_DIGESTS");
}

double Coef(double brightness) {
    return BrightnessCoef([](double x) { return std::cos(x); },
                          [](double x) { return std::sqrt(x); }, brightness);
}

// Decay and Diffusion pass unchanged wherever the tail always rang out: on the grid of 5 % steps,
// wherever Decay was below 100 % and below (1 + c) / (2 (1 - c)), at Diffusion up to 75 %.
TEST(StableSettingsTest, LoopLimitsLeaveEverySettingThatRangOut) {
    for (int b = 0; b <= 100; b += 5) {
        const double c = Coef(b * 0.01);
        for (int d = 0; d < 100; d += 5) {
            const double decay = d * 0.01;
            if (decay >= (1 + c) / (2 * (1 - c))) continue;
            EXPECT_EQ(LoopDecay(decay, c), decay) << "decay " << d << ", brightness " << b;
        }
    }
    for (int diffusion = 0; diffusion <= 75; diffusion += 25) {
        EXPECT_EQ(AllpassGain(diffusion * 0.01), diffusion * 0.01);
    }
}

// Everywhere else the loops are held within their limits, and the limits move as smoothly as the
// sliders do: a step of one slider moves the decay they give by no more than that step would.
TEST(StableSettingsTest, LoopLimitsHoldEveryLoopAndMoveSmoothly) {
    constexpr int kSteps = 1000;
    for (int b = 0; b <= kSteps; ++b) {
        const double c = Coef(double(b) / kSteps), nextC = Coef(double(b + 1) / kSteps);
        const double highPassPeak = 2 * (1 - c) / (1 + c);
        for (int d = 0; d <= kSteps; ++d) {
            const double decay = double(d) / kSteps, held = LoopDecay(decay, c);
            ASSERT_LE(held, kLine3GainLimit) << decay << ' ' << c;
            ASSERT_LE(held * highPassPeak, kLoopGainLimit * (1 + 1e-15)) << decay << ' ' << c;
            ASSERT_LE(LoopDecay(decay + 1.0 / kSteps, c) - held, 1.0 / kSteps + 1e-15);
            ASSERT_LE(std::fabs(LoopDecay(decay, nextC) - held), 0.003) << decay << ' ' << c;
        }
    }
    EXPECT_EQ(AllpassGain(1.0), kAllpassGainLimit);
}

}  // namespace
