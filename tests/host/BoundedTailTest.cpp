// Whatever the sliders and whatever float input, the reverb's output stays finite, bounded and
// free of subnormals, and its tail fades once the sound ends, rendered through passes as qvhost
// renders them.
#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ReverbSession.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kLow = 0;
constexpr int32_t kHigh = 1;
constexpr int32_t kReverbTime = 1, kDiffusion = 2, kDecay = 3, kBrightness = 4, kDryOut = 5,
                  kWetOut = 6;

struct Sliders {
    double reverbMs, diffusion, decay, brightness;
};

std::string Name(const Sliders& s) {
    return std::to_string(int(s.reverbMs)) + " ms, diffusion " + std::to_string(int(s.diffusion)) +
           ", decay " + std::to_string(int(s.decay)) + ", brightness " +
           std::to_string(int(s.brightness));
}

// Float noise at `scale` times full scale for `noiseFrames`, then silence to the end.
std::vector<unsigned char> NoiseThenSilence(const qvhost::SoundFormat& sound, int32_t noiseFrames,
                                            double scale = 1.0) {
    std::vector<float> samples(size_t(sound.frames) * sound.channels, 0.0f);
    uint32_t seed = 5;
    for (size_t i = 0; i < size_t(noiseFrames) * sound.channels; ++i) {
        seed = seed * 1664525u + 1013904223u;
        samples[i] = float((double(seed >> 8) / double(1 << 24) * 2.0 - 1.0) * scale);
    }
    std::vector<unsigned char> bytes(samples.size() * sizeof(float));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

std::vector<float> Floats(const std::vector<unsigned char>& bytes) {
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), bytes.size());
    return samples;
}

class BoundedTailTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(effect.Error(), ""); }

    std::unique_ptr<qvhost::EffectInstance> Instance(int32_t quality, const Sliders& s,
                                                     double wetOut = 100.0) {
        auto instance = effect.NewInstance(quality);
        if (instance == nullptr) return nullptr;
        instance->SetSliderValue(kReverbTime, s.reverbMs);
        instance->SetSliderValue(kDiffusion, s.diffusion);
        instance->SetSliderValue(kDecay, s.decay);
        instance->SetSliderValue(kBrightness, s.brightness);
        instance->SetSliderValue(kWetOut, wetOut);
        return instance;
    }

    // One pass over the whole sound.
    std::vector<float> Render(qvhost::EffectInstance& instance, const qvhost::SoundFormat& sound,
                              const std::vector<unsigned char>& frames) {
        std::vector<unsigned char> output;
        EXPECT_TRUE(RenderSpan(instance, sound, frames, 0, sound.frames, output).result.Ok());
        return Floats(output);
    }

    qvhost::Host host;
    ReverbEffect effect{host};
};

class RingOutTest : public BoundedTailTest, public ::testing::WithParamInterface<Sliders> {};

double MeanSquare(const std::vector<float>& samples, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    return sum / double(to - from);
}

// Three seconds of noise and a minute of tail, at both qualities: the tail never rises more than
// 6 dB above the loudest output while the sound plays, and its last ten seconds are quieter than
// its first ten.
TEST_P(RingOutTest, FadesOnceTheSoundEnds) {
    const qvhost::SoundFormat sound =
        qvhost::MakeSoundFormat(qvhost::SampleType::Float32, kRate, 2, 63 * kRate);
    const std::vector<unsigned char> frames = NoiseThenSilence(sound, 3 * kRate);
    const size_t soundEnd = size_t(3 * kRate) * 2, tenSeconds = size_t(10 * kRate) * 2;
    for (const int32_t quality : {kLow, kHigh}) {
        SCOPED_TRACE(quality == kHigh ? "high" : "draft");
        auto instance = Instance(quality, GetParam());
        ASSERT_NE(instance, nullptr);
        const std::vector<float> out = Render(*instance, sound, frames);
        ASSERT_EQ(out.size(), frames.size() / sizeof(float));
        float soundPeak = 0.0f;
        for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_TRUE(out[i] == 0.0f || std::fabs(out[i]) >= FLT_MIN) << i;
            if (i < soundEnd) {
                soundPeak = std::fmax(soundPeak, std::fabs(out[i]));
            } else {
                ASSERT_LE(std::fabs(out[i]), 2.0f * soundPeak) << i;
            }
        }
        const double first = MeanSquare(out, soundEnd, soundEnd + tenSeconds);
        const double last = MeanSquare(out, out.size() - tenSeconds, out.size());
        EXPECT_TRUE(last < first || first == 0.0) << first << " then " << last;
    }
}

// Settings that once grew without bound (to infinity and NaN at decay 100, brightness 100) or
// held for ever (Decay 100 with low Brightness, full Diffusion), and a random sample of the grid.
std::vector<Sliders> RingOutSettings() {
    std::vector<Sliders> settings = {
        {100, 75, 100, 100}, {100, 75, 90, 100}, {100, 75, 75, 100}, {100, 75, 95, 50},
        {100, 75, 100, 20},  {10, 100, 100, 40}, {100, 100, 70, 80}, {1000, 100, 95, 45}};
    std::mt19937 random(9);
    const double times[] = {10, 100, 1000, 5000};
    for (int i = 0; i < 4; ++i) {
        settings.push_back({times[random() % 4], double(25 * (random() % 5)),
                            double(5 * (random() % 21)), double(5 * (random() % 21))});
    }
    return settings;
}

INSTANTIATE_TEST_SUITE_P(Grid, RingOutTest, ::testing::ValuesIn(RingOutSettings()),
                         [](const auto& info) {
                             std::string name = Name(info.param);
                             for (char& c : name) c = std::isalnum(c) ? c : '_';
                             return name;
                         });

// At the defaults the tail fades through the subnormal range into exact zeros.
TEST_F(BoundedTailTest, AFloatTailEndsInExactZeros) {
    const qvhost::SoundFormat sound =
        qvhost::MakeSoundFormat(qvhost::SampleType::Float32, kRate, 2, 40 * kRate);
    auto instance = effect.NewInstance(kLow);
    ASSERT_NE(instance, nullptr);
    const std::vector<float> out = Render(*instance, sound, NoiseThenSilence(sound, kRate));
    for (float v : out) ASSERT_TRUE(v == 0.0f || std::fabs(v) >= FLT_MIN) << v;
    const std::vector<float> lastSecond(out.end() - 2 * kRate, out.end());
    EXPECT_EQ(lastSecond, std::vector<float>(lastSecond.size(), 0.0f));
}

// NaN becomes silence, an infinity or a huge value the limit; none of them reaches the output as
// anything but a finite, normal or zero sample, even at the loudest Dry Out and Wet Out.
TEST_F(BoundedTailTest, NonFiniteAndHugeInputGiveFiniteOutput) {
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f,
                              FLT_MAX, std::numeric_limits<float>::denorm_min(), 0.5f};
    const qvhost::SoundFormat sound =
        qvhost::MakeSoundFormat(qvhost::SampleType::Float32, kRate, 2, 2 * kRate);
    std::vector<float> samples(size_t(sound.frames) * 2, 0.0f);
    for (size_t i = 0; i < size_t(kRate); ++i) samples[i] = specials[(i / 7) % 8];
    std::vector<unsigned char> frames(samples.size() * sizeof(float));
    std::memcpy(frames.data(), samples.data(), frames.size());
    for (const Sliders& s : {Sliders{100, 75, 25, 10}, Sliders{100, 75, 100, 100}}) {
        for (const int32_t quality : {kLow, kHigh}) {
            SCOPED_TRACE(Name(s));
            auto instance = Instance(quality, s, 400.0);
            ASSERT_NE(instance, nullptr);
            instance->SetSliderValue(kDryOut, 400.0);
            for (float v : Render(*instance, sound, frames)) {
                ASSERT_TRUE(std::isfinite(v));
                ASSERT_TRUE(v == 0.0f || std::fabs(v) >= FLT_MIN) << v;
            }
        }
    }
}

// One-second high-quality passes continue from the saved states exactly as one long pass runs,
// also where the network saturates: float input far beyond full scale at the highest settings.
TEST_F(BoundedTailTest, HighQualityPassesContinueExactlyAtEverySetting) {
    const qvhost::SoundFormat sound =
        qvhost::MakeSoundFormat(qvhost::SampleType::Float32, kRate, 2, 12 * kRate + 77);
    struct Case {
        Sliders sliders;
        double inputScale;
    };
    for (const Case& c : {Case{{100, 75, 25, 10}, 1.0}, Case{{100, 75, 100, 100}, 1e7}}) {
        const Sliders& s = c.sliders;
        SCOPED_TRACE(Name(s));
        const std::vector<unsigned char> frames = NoiseThenSilence(sound, 2 * kRate, c.inputScale);
        auto reference = Instance(kHigh, s);
        ASSERT_NE(reference, nullptr);
        std::vector<unsigned char> whole;
        ASSERT_TRUE(RenderSpan(*reference, sound, frames, 0, sound.frames, whole).result.Ok());
        double peak = 0.0;
        for (float v : Floats(whole)) peak = std::fmax(peak, std::fabs(v));
        // The loud input reaches the slot limit within the sound.
        EXPECT_TRUE(c.inputScale == 1.0 || peak > 1e7) << peak;
        auto instance = Instance(kHigh, s);
        ASSERT_NE(instance, nullptr);
        std::vector<unsigned char> pieces;
        for (int32_t start = 0; start < sound.frames; start += kRate) {
            const int32_t duration = std::min(kRate, sound.frames - start);
            const qvhost::RenderPassResult pass =
                RenderSpan(*instance, sound, frames, start, duration, pieces);
            ASSERT_TRUE(pass.result.Ok());
            ASSERT_EQ(pass.answeredStart, start);
        }
        EXPECT_TRUE(pieces == whole);
    }
}

}  // namespace
