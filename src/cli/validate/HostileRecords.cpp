// Level 9: records no well-behaved host sends. The effect may refuse each with a documented
// code or render cleanly; it must never crash, hang, write outside its buffers or leak.
#include <quorvane/qvx.h>

#include <cmath>
#include <functional>
#include <limits>

#include "CommandChecks.h"
#include "EffectUnderTest.h"
#include "GuardedPass.h"
#include "SliderChoices.h"
#include "TestCatalog.h"
#include "Verdict.h"

namespace qvvalidate {

namespace {

// Builds a table of named cases, each bending the sound format, one block's fields, a handle or
// the slider values, and runs each on a new instance so that state left by one case cannot reach
// the next. Format and slider cases drive whole passes and hand the outcome to Judge. Block cases
// go through OddBlock, which puts a single render between audio set-up and set-down. The heap is
// checked after each case, and the last check uses an effect that was loaded but never set up
// globally.
constexpr int32_t kFrames = 1024;
constexpr int32_t kBlock = 256;
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The baseline the cases depart from, usually in one respect, so that an answer can be put down to
// that one change.
const qvhost::SoundFormat kNormal = qvhost::MakeSoundFormat(qvhost::SampleType::Float32, 44100, 2, kFrames);

// Works on its own copy, so kNormal stays as it is; the frame count is kept, so the noise input
// still has kFrames frames.
qvhost::SoundFormat With(qvhost::SoundFormat sound, double rate, int16_t channels) {
    sound.rate = rate;
    sound.channels = channels;
    return sound;
}

// Sets the format code and the sample size apart from each other, so a case can pair them at will,
// such as 1 with 0 bytes.
qvhost::SoundFormat WithSamples(int16_t format, int16_t bytesPerSample) {
    qvhost::SoundFormat sound = kNormal;
    sound.format = format;
    sound.bytesPerSample = bytesPerSample;
    return sound;
}

// Accepts a refusal the ABI allows; a rendered pass must be clean.
void Judge(const PassResult& pass, const qvhost::SoundFormat& sound, const std::string& where) {
    // A failed pass is judged by its answer alone: its output stops where the pass did.
    if (!pass.Ok()) {
        CheckPassAnswer(pass, where);
        return;
    }
    RequireCleanPass(pass, sound, where);
}

// Audio set-up over [start, start + duration), one render with `fields`, audio set-down.
void OddBlock(qvhost::EffectInstance& instance, int32_t start, int32_t duration, const BlockFields& fields,
              const std::string& where) {
    qvhost::SoundFormat blockSound = kNormal;
    blockSound.frames = std::max(fields.sourceFrames, 0);
    const Frames input = NoiseFrames(blockSound, 11);
    GuardedPass pass(instance, kNormal, input, {start, duration, kBlock});
    if (pass.Begin()) {
        Frames output;
        const qvhost::CommandResult result = RenderGuardedBlock(instance, kNormal, fields, input.data(), output);
        CheckAnswer(result, QVX_CMD_AUDIO_RENDER, where, BlockName(fields));
        if (result.Ok()) RequireCleanFloats(output, kNormal, where + ", audio render of " + BlockName(fields));
    }
    const PassResult result = pass.End();
    if (!result.Ok()) CheckPassAnswer(result, where);
}

// Input and output spans agree, but `frames` is separate from `duration` so that a record can
// claim more than its buffers hold: Fields(0, 512, 256) names 512 frames over buffers of 256.
BlockFields Fields(int32_t start, int32_t duration, int32_t frames) {
    BlockFields f;
    f.inStart = start;
    f.inDuration = duration;
    f.outStart = start;
    f.outDuration = duration;
    f.sourceFrames = frames;
    f.destFrames = frames;
    return f;
}

struct HostileCase {
    std::string name;
    std::function<void(EffectUnderTest&, qvhost::EffectInstance&, const std::string&)> run;
};

std::vector<HostileCase> Cases() {
    std::vector<HostileCase> cases;
    const auto pass = [](const qvhost::SoundFormat& sound) {
        return [sound](EffectUnderTest&, qvhost::EffectInstance& instance, const std::string& where) {
            for (const int32_t quality : {QVX_QUALITY_DRAFT, QVX_QUALITY_HIGH}) {
                instance.SetQuality(quality);
                const Frames input = NoiseFrames(sound, 7);
                Judge(RenderPass(instance, sound, input, {kFrames / 4, kFrames / 2, kBlock}), sound, where);
            }
        };
    };
    for (const double rate : {0.0, -44100.0, kNaN, kInfinity, -kInfinity, 1e-300}) {
        char name[32];
        std::snprintf(name, sizeof name, "rate %g", rate);
        cases.push_back({name, pass(With(kNormal, rate, 2))});
    }
    for (int16_t channels = -1; channels <= 8; ++channels) {
        if (channels == 1 || channels == 2) continue;
        cases.push_back({std::to_string(channels) + " channels", pass(With(kNormal, 44100, channels))});
    }
    for (const auto& [format, bytes] : {std::pair<int16_t, int16_t>{3, 2}, {2, 2}, {2, 8}, {1, 4}, {1, 3}, {1, 0}, {0, 2}}) {
        cases.push_back({"format " + std::to_string(format) + " with " + std::to_string(bytes) + "-byte samples",
                         pass(WithSamples(format, bytes))});
    }

    const auto block = [](int32_t start, int32_t duration, BlockFields fields) {
        return [=](EffectUnderTest&, qvhost::EffectInstance& instance, const std::string& where) {
            OddBlock(instance, start, duration, fields, where);
        };
    };
    cases.push_back({"a pass ending past the 32-bit range",
                     block(kInt32Max - 100, 1000, Fields(kInt32Max - 100, kBlock, kBlock))});
    cases.push_back({"a block ending past the 32-bit range",
                     block(kInt32Max - 2 * kBlock, 2 * kBlock, Fields(kInt32Max - 10, 64, 64))});
    cases.push_back({"a pass from the lowest frame", block(kInt32Min, kInt32Max, Fields(kInt32Min, 64, 64))});
    cases.push_back({"a negative duration", block(0, -1000, Fields(0, -64, 0))});
    cases.push_back({"a duration beyond the buffers", block(0, kFrames, Fields(0, 2 * kBlock, kBlock))});
    BlockFields outside = Fields(0, kBlock, kBlock);
    outside.outStart = 1000;
    cases.push_back({"an output span outside the block", block(0, kFrames, outside)});
    BlockFields longer = Fields(0, kBlock, kBlock);
    longer.outDuration = 4 * kBlock;
    cases.push_back({"an output span longer than the block", block(0, kFrames, longer)});
    BlockFields noSource = Fields(0, kBlock, kBlock);
    noSource.nullSource = true;
    cases.push_back({"null input samples", block(0, kFrames, noSource)});
    BlockFields noDest = Fields(0, kBlock, kBlock);
    noDest.nullDest = true;
    cases.push_back({"null output samples", block(0, kFrames, noDest)});

    cases.push_back({"a render with no audio set-up", [](EffectUnderTest&, qvhost::EffectInstance& instance, const std::string& where) {
                         Frames output;
                         CheckAnswer(RenderGuardedBlock(instance, kNormal, Fields(0, kBlock, kBlock), nullptr, output),
                                     QVX_CMD_AUDIO_RENDER, where);
                     }});
    cases.push_back({"a pass with no sequence data", [](EffectUnderTest&, qvhost::EffectInstance& instance, const std::string& where) {
                         const QvxMemHandle sequence = instance.In().sequenceData;
                         instance.In().sequenceData = nullptr;
                         const Frames input = NoiseFrames(kNormal, 3);
                         Judge(RenderPass(instance, kNormal, input, {0, kFrames, kBlock}), kNormal, where);
                         // The effect's own sequence data goes back, to be set down properly.
                         if (instance.In().sequenceData == nullptr) instance.In().sequenceData = sequence;
                     }});
    for (const double value : {1e9, -1e9, kNaN, kInfinity, -kInfinity}) {
        char name[48];
        std::snprintf(name, sizeof name, "every slider at %g", value);
        cases.push_back({name, [value](EffectUnderTest&, qvhost::EffectInstance& instance, const std::string& where) {
                             for (size_t k = 1; k <= instance.Definitions().size() && k <= 6; ++k) {
                                 const Frames input = NoiseFrames(kNormal, k);
                                 SliderValues values = DefaultSliderValues(instance);
                                 values[k - 1] = value;
                                 SetSliderValues(instance, values);
                                 Judge(RenderPass(instance, kNormal, input, {0, kFrames, kBlock}), kNormal,
                                       where + " (slider " + std::to_string(k) + ")");
                                 values.fill(value);
                                 SetSliderValues(instance, values);
                                 Judge(RenderPass(instance, kNormal, input, {0, kFrames, kBlock}), kNormal,
                                       where + " (all sliders)");
                             }
                         }});
    }
    return cases;
}

}  // namespace

void TestHostileRecords(const TestContext& context) {
    EffectUnderTest subject(context.plugin);
    for (const HostileCase& c : Cases()) {
        Progress(c.name);
        auto instance = subject.NewInstance(QVX_QUALITY_DRAFT);
        c.run(subject, *instance, c.name);
        // Checked while the instance still exists, so a heap fault is reported under the case that
        // caused it.
        subject.CheckHeapFaults(c.name);
        subject.EndInstance(std::move(instance));
    }
    subject.Close();

    // No global set-up: every command of the instance finds no global data.
    const std::string where = "an instance of an effect never set up globally";
    Progress(where);
    // A host of its own, so the closing check counts only what this effect left behind.
    qvhost::Host host;
    std::string error;
    auto effect = qvhost::Effect::Load(host, context.plugin, error);
    if (effect == nullptr) Fail("cannot load: " + error);
    {
        // The inner scope destroys the instance before the effect it refers to is released.
        qvhost::EffectInstance instance(*effect);
        CheckAnswer(instance.ParamsSetup(), QVX_CMD_PARAMS_SETUP, where);
        CheckAnswer(instance.SequenceSetup(), QVX_CMD_SEQUENCE_SETUP, where);
        instance.LoadCurrentParams();
        Judge(RenderPass(instance, kNormal, NoiseFrames(kNormal, 5), {0, kFrames, kBlock}), kNormal, where);
        // Sequence set-up may have been refused, and then there is nothing to set down.
        if (instance.In().sequenceData != nullptr) {
            CheckAnswer(instance.SequenceSetdown(), QVX_CMD_SEQUENCE_SETDOWN, where);
        }
    }
    // The effect must go before the host is checked, or what it still holds would count as left
    // over.
    effect.reset();
    CheckHostIsClean(host, where);
}

}  // namespace qvvalidate
