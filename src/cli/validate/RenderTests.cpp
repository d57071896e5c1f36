// Level 3: noise through the effect at every common rate, block size, sample type and channel
// count. Sizes are chosen so the whole matrix runs in seconds.
#include <quorvane/qvx.h>

#include <cmath>
#include <optional>

#include "CommandChecks.h"
#include "EffectUnderTest.h"
#include "GuardedPass.h"
#include "SliderChoices.h"
#include "TestCatalog.h"
#include "Verdict.h"

namespace qvvalidate {

namespace {

constexpr double kRates[] = {8000, 11025, 22050, 44100, 48000, 96000, 192000};
constexpr qvhost::SampleType kTypes[] = {qvhost::SampleType::Int8, qvhost::SampleType::Int16,
                                         qvhost::SampleType::Float32};
constexpr int16_t kChannelCounts[] = {1, 2};
// One largest block and a short one after it.
constexpr int32_t kMatrixFrames = 65536 + 4099;
constexpr int32_t kReferenceBlock = 4096;
constexpr int32_t kAutomationBlock = 32;

// Both ends of the range, a small and a usual block, and one from the seed that divides nothing.
std::vector<int32_t> BlockSizes(Random& random) {
    return {1, kAutomationBlock, kReferenceBlock, 65536, 2 + static_cast<int32_t>(random.Below(3000)) * 2 + 1};
}

// Draft quality over the last seven eighths, so an effect's lead-in runs too.
PassRequest MatrixRequest(int32_t block) {
    return {kMatrixFrames / 8, kMatrixFrames - kMatrixFrames / 8, block};
}

std::string Where(const qvhost::SoundFormat& sound, int32_t block) {
    return Describe(sound) + ", block " + std::to_string(block);
}

template <typename Body>
void ForEachFormat(std::initializer_list<double> rates, int32_t frames, Body body) {
    for (const double rate : rates) {
        for (const qvhost::SampleType type : kTypes) {
            for (const int16_t channels : kChannelCounts) {
                body(qvhost::MakeSoundFormat(type, rate, channels, frames));
            }
        }
    }
}

// The largest change the effect's own rounding may leave in an integer tail: two steps.
double QuantisationFloor(const qvhost::SoundFormat& sound) {
    return sound.format == QVX_FORMAT_FLOAT ? 0.0 : 2.0 / std::ldexp(1.0, 8 * sound.bytesPerSample - 1);
}

}  // namespace

void TestRenderMatrix(const TestContext& context) {
    EffectUnderTest subject(context.plugin);
    Random random(context.seed);
    int rendered = 0;
    for (const double rate : kRates) {
        ForEachFormat({rate}, kMatrixFrames, [&](const qvhost::SoundFormat& sound) {
            const Frames input = NoiseFrames(sound, random.Next());
            for (const int32_t block : BlockSizes(random)) {
                auto instance = subject.NewInstance(QVX_QUALITY_DRAFT);
                const SliderValues sliders = RandomSliderValues(*instance, random, SliderRange::Slider);
                SetSliderValues(*instance, sliders);
                const std::string where = Where(sound, block) + ", sliders " + DescribeSliders(*instance, sliders);
                Progress(where);
                const PassResult pass = RenderPass(*instance, sound, input, MatrixRequest(block));
                if (pass.Ok()) {
                    RequireCleanFloats(pass.output, sound, where);
                    ++rendered;
                } else {
                    CheckPassAnswer(pass, where);
                }
                subject.EndInstance(std::move(instance));
            }
        });
    }
    subject.Close();
    if (rendered == 0) Skip("the effect refused every format");
}

void TestBlockSizeIdentity(const TestContext& context) {
    EffectUnderTest subject(context.plugin);
    Random random(context.seed);
    ForEachFormat({8000, 44100, 192000}, kMatrixFrames, [&](const qvhost::SoundFormat& sound) {
        const Frames input = NoiseFrames(sound, random.Next());
        std::optional<PassResult> reference;
        for (const int32_t block : BlockSizes(random)) {
            const std::string where = Where(sound, block);
            Progress(where);
            auto instance = subject.NewInstance(QVX_QUALITY_DRAFT);
            PassResult pass = RenderPass(*instance, sound, input, MatrixRequest(block));
            subject.EndInstance(std::move(instance));
            if (!pass.Ok()) CheckPassAnswer(pass, where);
            if (!reference) {
                reference = std::move(pass);
                continue;
            }
            if (pass.Ok() != reference->Ok()) {
                Fail(where + ": the pass " + (pass.Ok() ? "succeeds" : "fails") + " but in 1-frame blocks it " +
                     (pass.Ok() ? "fails" : "succeeds"));
            }
            const int64_t frame = FirstDifference(pass.output, reference->output, sound);
            if (frame >= 0) {
                Fail(where + ": the output differs from the one rendered in 1-frame blocks from frame " +
                     std::to_string(frame + MatrixRequest(block).start));
            }
        }
    });
    subject.Close();
}

void TestSilenceDecays(const TestContext& context) {
    EffectUnderTest subject(context.plugin);
    Random random(context.seed);
    for (const double rate : {8000.0, 44100.0}) {
        const auto burst = static_cast<int32_t>(rate / 20);
        const auto total = burst + static_cast<int32_t>(2 * rate);
        ForEachFormat({rate}, burst, [&](const qvhost::SoundFormat& sound) {
            const std::string where = Describe(sound);
            Progress(where);
            const Frames input = NoiseFrames(sound, random.Next());
            auto instance = subject.NewInstance(QVX_QUALITY_DRAFT);
            const PassResult pass = RenderPass(*instance, sound, input, {0, total, kReferenceBlock});
            subject.EndInstance(std::move(instance));
            if (!pass.Ok()) {
                CheckPassAnswer(pass, where);
                return;
            }
            RequireCleanFloats(pass.output, sound, where + ", the tail after a burst");
            const size_t quarter = static_cast<size_t>(total - burst) / 4;
            const double early = Rms(pass.output, sound, static_cast<size_t>(burst), burst + quarter);
            const double late = Rms(pass.output, sound, static_cast<size_t>(total) - quarter, static_cast<size_t>(total));
            if (!(late <= std::max(early / 4, QuantisationFloor(sound)))) {
                Fail(where + ": silence after a burst does not decay (RMS " + std::to_string(early) +
                     " after the burst, " + std::to_string(late) + " two seconds on)");
            }
        });
    }
    subject.Close();
}

void TestSliderAutomation(const TestContext& context) {
    EffectUnderTest subject(context.plugin);
    Random random(context.seed);
    const uint64_t valuesSeed = random.Next();
    // A new random value inside each slider's valid range at every block boundary; a block
    // ends at the value the next one starts from.
    const SliderLoader randomValues = [valuesSeed](qvhost::EffectInstance& instance, int64_t b0, int64_t b1) {
        const auto& definitions = instance.Definitions();
        for (size_t k = 0; k < definitions.size() && k < qvhost::EffectInstance::kSliderCount; ++k) {
            const auto position = static_cast<int32_t>(k) + 1;
            for (const auto& [frame, entry] : {std::pair{b0, position},
                                               std::pair{b1, position + qvhost::EffectInstance::kEndOffset}}) {
                Random at(valuesSeed ^ (static_cast<uint64_t>(frame) * 0x9E3779B97F4A7C15ull) ^ k);
                instance.Entry(entry).value = at.Uniform(definitions[k].validMin, definitions[k].validMax);
            }
        }
    };
    ForEachFormat({44100}, 22050, [&](const qvhost::SoundFormat& sound) {
        const std::string where = Describe(sound) + ", sliders changing every 32 frames";
        Progress(where);
        const Frames input = NoiseFrames(sound, random.Next());
        auto instance = subject.NewInstance(QVX_QUALITY_DRAFT);
        const PassResult pass = RenderPass(*instance, sound, input, {0, sound.frames, kAutomationBlock}, randomValues);
        subject.EndInstance(std::move(instance));
        RequirePassSuccess(pass, where);
        RequireCleanFloats(pass.output, sound, where);
    });
    subject.Close();
}

}  // namespace qvvalidate
