// Level 3: noise through the effect at every common rate, block size, sample type and channel
// count. Sizes are chosen so the whole matrix runs in seconds.
#include <quorvane/qvx.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "CommandChecks.h"
#include "EffectUnderTest.h"
#include "GuardedPass.h"
#include "SliderChoices.h"
#include "TestCatalog.h"
#include "Verdict.h"

namespace qvvalidate {

namespace {

// TestRenderMatrix crosses these 7 rates with 3 sample types, 2 channel counts and 5 block sizes,
// 210 passes in all, so a new entry here adds 30 more.
constexpr double kRates[] = {8000, 11025, 22050, 44100, 48000, 96000, 192000};
constexpr qvhost::SampleType kTypes[] = {qvhost::SampleType::Int8, qvhost::SampleType::Int16,
                                         qvhost::SampleType::Float32};
constexpr int16_t kChannelCounts[] = {1, 2};
// One largest block and a short one after it.
constexpr int32_t kMatrixFrames = 65536 + 4099;
// TestBlockSizeIdentity does not compare against this size: its reference is the first entry of
// BlockSizes, the 1-frame block.
constexpr int32_t kReferenceBlock = 4096;
constexpr int32_t kAutomationBlock = 32;

// Both ends of the range, a small and a usual block, and one from the seed that divides nothing.
std::vector<int32_t> BlockSizes(Random& random) {
    // The entry 1 must stay first, because TestBlockSizeIdentity keeps the first pass as its
    // reference and its messages speak of 1-frame blocks. The last entry is odd whatever is drawn:
    // a draw of 1000 gives 2 + 2000 + 1 = 2003. Each call takes one draw, which shifts what the
    // caller's generator yields next.
    return {1, kAutomationBlock, kReferenceBlock, 65536, 2 + static_cast<int32_t>(random.Below(3000)) * 2 + 1};
}

// Draft quality over the last seven eighths, so an effect's lead-in runs too.
PassRequest MatrixRequest(int32_t block) {
    // With 69635 frames the pass starts at 8704 and covers 60931. The length is a subtraction, not
    // seven eighths worked out separately, so the remainder of the division is kept and the pass
    // ends exactly at the last frame.
    return {kMatrixFrames / 8, kMatrixFrames - kMatrixFrames / 8, block};
}

std::string Where(const qvhost::SoundFormat& sound, int32_t block) {
    return Describe(sound) + ", block " + std::to_string(block);
}

// Calls the body six times for each rate, mono before stereo within each sample type. The bodies
// draw from a generator they share across calls, so another order here would give each format
// different noise for the same seed. A return inside a body ends that format alone, not the walk.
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
    // Full scale is 1.0, the scale Rms reports in. For 8-bit the floor is 2 / 128 = 0.015625, for
    // 16-bit 2 / 32768, about 0.00006. Float gets no allowance, so its tail has to pass on decay
    // alone.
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
                const std::string where = Where(sound, block) + ", sliders " + SliderValuesText(*instance, sliders);
                Progress(where);
                const PassResult pass = RenderPass(*instance, sound, input, MatrixRequest(block));
                if (pass.Ok()) {
                    RequireCleanPass(pass, sound, where);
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

// Renders the same noise in each block size on new instances and requires the outputs to match
// byte for byte. No sliders are set, so block size is the one thing that varies within a format. A
// refused pass is tolerated if CheckPassAnswer accepts it, but the 1-frame pass must then have
// failed too.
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
            // The first pass of each format becomes the reference. It is moved from here, so the
            // loop has to continue at once: the comparisons below would read an emptied result.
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
                // The output begins at the pass's start, not at the sound's, so the start is added
                // back: a difference at index 100 is reported as frame 8804.
                Fail(where + ": the output differs from the one rendered in 1-frame blocks from frame " +
                     std::to_string(frame + MatrixRequest(block).start));
            }
        }
    });
    subject.Close();
}

// Feeds a burst of noise a twentieth of a second long, then keeps rendering for two seconds and
// compares the level just after the burst with the level at the end. This catches feedback that
// never dies away or that grows.
void TestSilenceDecays(const TestContext& context) {
    EffectUnderTest subject(context.plugin);
    Random random(context.seed);
    for (const double rate : {8000.0, 44100.0}) {
        const auto burst = static_cast<int32_t>(rate / 20);
        // At 8000 Hz the burst is 400 frames and the pass 16400. The sound itself holds just the
        // burst, so the request below runs past its end on purpose.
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
            RequireCleanPass(pass, sound, where + ", the tail after a burst");
            // Each window is a quarter of the tail. At 8000 Hz that is 4000 frames, so early
            // covers frames 400 to 4400 and late covers 12400 to 16400. The pass starts at frame
            // 0, so these positions index the output directly.
            const size_t quarter = static_cast<size_t>(total - burst) / 4;
            const double early = Rms(pass.output, sound, static_cast<size_t>(burst), burst + quarter);
            const double late = Rms(pass.output, sound, static_cast<size_t>(total) - quarter, static_cast<size_t>(total));
            // The late level must be at most a quarter of the early one, or within the rounding
            // floor. An early level of 0.2 allows 0.05. The test is written as a negated <= so
            // that a NaN in either level fails, where a plain > would let it through. Complete
            // silence passes, as 0 <= 0.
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
                // The value depends on the seed, the frame and the slider, not on the order of
                // calls. The block from 0 to 32 and the one from 32 to 64 therefore both compute
                // the same value for frame 32, and the slider has no jump there. The unsigned cast
                // keeps the multiplication's overflow well defined, and the last term gives each
                // slider its own value at a frame.
                Random at(valuesSeed ^ (static_cast<uint64_t>(frame) * 0x9E3779B97F4A7C15ull) ^ k);
                instance.Entry(entry).value = at.Uniform(definitions[k].validMin, definitions[k].validMax);
            }
        }
    };
    // 22050 is no multiple of 32: after 689 full blocks, 2 frames remain, so a short last block is
    // covered as well.
    ForEachFormat({44100}, 22050, [&](const qvhost::SoundFormat& sound) {
        const std::string where = Describe(sound) + ", sliders changing every 32 frames";
        Progress(where);
        const Frames input = NoiseFrames(sound, random.Next());
        auto instance = subject.NewInstance(QVX_QUALITY_DRAFT);
        const PassResult pass = RenderPass(*instance, sound, input, {0, sound.frames, kAutomationBlock}, randomValues);
        subject.EndInstance(std::move(instance));
        // There is no branch for a refused format here, unlike in the matrix: the pass has to
        // succeed in all six formats.
        RequirePassSuccess(pass, where);
        RequireCleanPass(pass, sound, where);
    });
    subject.Close();
}

namespace {

struct EndPointSetting {
    std::string what;
    SliderValues values;
};

// Each slider at each end of its ranges and at its default, the others at their defaults; then
// every slider at its minimum, at its maximum and at its default together.
std::vector<EndPointSetting> EndPointSettings(const qvhost::EffectInstance& instance) {
    const SliderValues defaults = DefaultSliderValues(instance);
    const auto& definitions = instance.Definitions();
    const size_t count = std::min(definitions.size(), defaults.size());
    std::vector<EndPointSetting> settings;
    for (size_t k = 0; k < count; ++k) {
        const QvxParamDef& def = definitions[k];
        const std::pair<const char*, float> ends[] = {{"valid minimum", def.validMin},
                                                      {"slider minimum", def.sliderMin},
                                                      {"default", def.defaultValue},
                                                      {"slider maximum", def.sliderMax},
                                                      {"valid maximum", def.validMax}};
        for (size_t e = 0; e < std::size(ends); ++e) {
            // A value that is also the one before it (a slider range that is the valid range,
            // a default at an end) is tried once.
            if (e > 0 && ends[e].second == ends[e - 1].second) continue;
            SliderValues values = defaults;
            values[k] = ends[e].second;
            char value[32];
            std::snprintf(value, sizeof value, "%.9g", values[k]);
            settings.push_back({"slider " + std::to_string(k + 1) + " (\"" + def.name + "\") at its " +
                                    ends[e].first + " " + value + " exactly, the others at their defaults",
                                values});
        }
    }
    SliderValues lowest = defaults, highest = defaults;
    for (size_t k = 0; k < count; ++k) {
        lowest[k] = definitions[k].validMin;
        highest[k] = definitions[k].validMax;
    }
    settings.push_back({"every slider at its valid minimum", lowest});
    settings.push_back({"every slider at its valid maximum", highest});
    settings.push_back({"every slider at its default", defaults});
    return settings;
}

}  // namespace

void TestSliderEndPoints(const TestContext& context) {
    EffectUnderTest subject(context.plugin);
    Random random(context.seed);
    ForEachFormat({44100}, 8192, [&](const qvhost::SoundFormat& sound) {
        const Frames input = NoiseFrames(sound, random.Next());
        auto probe = subject.NewInstance(QVX_QUALITY_DRAFT);
        const std::vector<EndPointSetting> settings = EndPointSettings(*probe);
        subject.EndInstance(std::move(probe));
        for (const EndPointSetting& setting : settings) {
            const std::string where = Describe(sound) + ", " + setting.what;
            Progress(where);
            auto instance = subject.NewInstance(QVX_QUALITY_DRAFT);
            SetSliderValues(*instance, setting.values);
            const PassResult pass = RenderPass(*instance, sound, input, {0, sound.frames, 1024});
            subject.EndInstance(std::move(instance));
            RequirePassSuccess(pass, where);
            RequireCleanPass(pass, sound, where);
        }
    });
    subject.Close();
}

}  // namespace qvvalidate
