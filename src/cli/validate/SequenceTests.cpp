// Level 5: high-quality passes that continue from saved states, sequences that start again
// clean, and instances that share nothing.
#include <quorvane/qvx.h>

#include "CommandChecks.h"
#include "EffectUnderTest.h"
#include "GuardedPass.h"
#include "SliderChoices.h"
#include "TestCatalog.h"
#include "Verdict.h"

namespace qvvalidate {

namespace {

constexpr double kRate = 44100;
constexpr int32_t kFrames = 66150;  // 1.5 s
constexpr int32_t kBlock = 4096;

// Two sounds stand in for the full matrix: together they cover integer and float samples, stereo
// and mono.
const qvhost::SoundFormat kSounds[] = {
    qvhost::MakeSoundFormat(qvhost::SampleType::Int16, kRate, 2, kFrames),
    qvhost::MakeSoundFormat(qvhost::SampleType::Float32, kRate, 1, kFrames),
};

// Takes the end of the range where RenderPass wants a length, and accepts nothing but a successful
// pass. Index 0 of the returned bytes is frame start, which is why RequireSame is given the start
// separately.
Frames Render(qvhost::EffectInstance& instance, const qvhost::SoundFormat& sound, const Frames& input,
              int32_t start, int32_t end, const std::string& where) {
    const PassResult pass = RenderPass(instance, sound, input, {start, end - start, kBlock});
    RequirePassSuccess(pass, where);
    return pass.output;
}

void RequireSame(const Frames& got, const Frames& expected, const qvhost::SoundFormat& sound, int32_t start,
                 const std::string& what) {
    const int64_t frame = FirstDifference(got, expected, sound);
    if (frame >= 0) Fail(Describe(sound) + ": " + what + " differs from frame " + std::to_string(start + frame));
}

// The range is in frames counted from the buffer's first, so it matches the sound's own numbering
// for a render that began at 0. The caller must keep it inside the buffer.
Frames Slice(const Frames& frames, const qvhost::SoundFormat& sound, int32_t begin, int32_t end) {
    const size_t bytes = sound.BytesPerFrame();
    return Frames(frames.begin() + static_cast<ptrdiff_t>(begin * bytes),
                  frames.begin() + static_cast<ptrdiff_t>(end * bytes));
}

}  // namespace

// Renders a sound in one high-quality pass, then in three consecutive passes on a second instance,
// and requires the same bytes. Any state the effect fails to carry across a cut shows up as a
// difference from that cut on.
void TestHighQualityContinuation(const TestContext& context) {
    EffectUnderTest subject(context.plugin);
    Random random(context.seed);
    for (const qvhost::SoundFormat& sound : kSounds) {
        Progress(Describe(sound));
        const Frames input = NoiseFrames(sound, random.Next());
        auto whole = subject.NewInstance(QVX_QUALITY_HIGH);
        // Drawn once and given to both instances; a second draw would make the renders differ for
        // a reason that has nothing to do with continuation.
        const SliderValues sliders = RandomSliderValues(*whole, random, SliderRange::Slider);
        SetSliderValues(*whole, sliders);
        const Frames reference = Render(*whole, sound, input, 0, kFrames, "one long pass");
        subject.EndInstance(std::move(whole));

        auto pieces = subject.NewInstance(QVX_QUALITY_HIGH);
        SetSliderValues(*pieces, sliders);
        // Draws of 1000 and 5000 cut at 1001 and 6001. The first piece has at least one frame; a
        // second draw of 0 puts both cuts in the same place and leaves the middle piece empty.
        const auto first = static_cast<int32_t>(random.Below(kFrames / 2)) + 1;
        const auto second = first + static_cast<int32_t>(random.Below(static_cast<uint64_t>(kFrames - first)));
        Frames joined;
        // The order matters: each pass starts at the frame where the one before ended, which is
        // what lets it continue from the saved state.
        for (const auto& [begin, end] : {std::pair{0, first}, {first, second}, {second, kFrames}}) {
            const Frames part = Render(*pieces, sound, input, begin, end, "a pass from " + std::to_string(begin));
            joined.insert(joined.end(), part.begin(), part.end());
        }
        RequireSame(joined, reference, sound, 0, "passes continued from saved states (cut at " +
                                                     std::to_string(first) + " and " + std::to_string(second) + ")");
        // Back to the middle: a pass that starts from an earlier saved state.
        RequireSame(Render(*pieces, sound, input, first, second, "the middle pass again"),
                    Slice(reference, sound, first, second), sound, first, "the middle pass rendered again");
        subject.EndInstance(std::move(pieces));
    }
    subject.Close();
}

// Gives an instance a history, restarts its sequence in one of two ways, and requires it to render
// exactly what a fresh instance does. The references are a whole high-quality pass and a draft
// pass over the second half.
void TestSequenceRestart(const TestContext& context) {
    EffectUnderTest subject(context.plugin);
    Random random(context.seed);
    for (const qvhost::SoundFormat& sound : kSounds) {
        const Frames input = NoiseFrames(sound, random.Next());
        const int32_t half = kFrames / 2;
        auto fresh = subject.NewInstance(QVX_QUALITY_HIGH);
        // The fresh instance is never given slider values, so the comparison counts on a new
        // instance starting at these defaults.
        const SliderValues defaults = DefaultSliderValues(*fresh);
        const Frames highReference = Render(*fresh, sound, input, 0, kFrames, "a fresh instance");
        fresh->SetQuality(QVX_QUALITY_DRAFT);
        // This runs on the instance that has just done the high-quality pass, and compare keeps
        // the same order, so both sides reach the draft pass by the same path.
        const Frames draftReference = Render(*fresh, sound, input, half, kFrames, "a fresh instance");
        subject.EndInstance(std::move(fresh));

        auto used = subject.NewInstance(QVX_QUALITY_HIGH);
        // Leaves saved states and whatever else a history leaves behind, then starts again.
        const auto live = [&](const char* how) {
            Progress(Describe(sound) + ", " + how);
            used->SetQuality(QVX_QUALITY_HIGH);
            // Random sliders make the history unlike the defaults, so a state that survives the
            // restart is likely to alter the output.
            SetSliderValues(*used, RandomSliderValues(*used, random, SliderRange::Slider));
            Render(*used, sound, input, 0, kFrames, "history before " + std::string(how));
            Render(*used, sound, input, half, kFrames, "history before " + std::string(how));
            // The defaults come back before the restart, so from then on the settings match those
            // behind the references.
            SetSliderValues(*used, defaults);
        };
        const auto compare = [&](const char* how) {
            // Quality is set before each render because the previous one may have left the other:
            // compare itself ends in draft.
            used->SetQuality(QVX_QUALITY_HIGH);
            RequireSame(Render(*used, sound, input, 0, kFrames, how), highReference, sound, 0,
                        std::string("a high-quality pass after ") + how);
            used->SetQuality(QVX_QUALITY_DRAFT);
            RequireSame(Render(*used, sound, input, half, kFrames, how), draftReference, sound, half,
                        std::string("a draft pass after ") + how);
        };
        live("flatten and re-set-up");
        // The instance is not replaced in between, so anything live left in it that outlasts this
        // pair reaches compare.
        RequireSuccess(used->Run(QVX_CMD_SEQUENCE_FLATTEN), QVX_CMD_SEQUENCE_FLATTEN, "flatten");
        RequireSuccess(used->Run(QVX_CMD_SEQUENCE_RESETUP), QVX_CMD_SEQUENCE_RESETUP, "re-set-up");
        compare("flatten and re-set-up");
        live("set-down and a new sequence");
        RequireSuccess(used->SequenceSetdown(), QVX_CMD_SEQUENCE_SETDOWN, "sequence set-down");
        // Checked before the new sequence is set up, so that a fault found here is laid to the
        // set-down and not to the set-up after it.
        subject.CheckHeapFaults("sequence set-down");
        RequireSuccess(used->SequenceSetup(), QVX_CMD_SEQUENCE_SETUP, "a new sequence");
        compare("set-down and a new sequence");
        subject.EndInstance(std::move(used));
    }
    subject.Close();
}

// Renders two instances with different noise and sliders one at a time, then together, and
// requires each to give the bytes it gave alone. State shared through globals would mix the two.
// They meet in two ways: block by block in draft, then pass by pass in high quality.
void TestIndependentInstances(const TestContext& context) {
    EffectUnderTest subject(context.plugin);
    Random random(context.seed);
    for (const qvhost::SoundFormat& sound : kSounds) {
        const Frames inputs[2] = {NoiseFrames(sound, random.Next()), NoiseFrames(sound, random.Next())};
        SliderValues sliders[2];
        Frames alone[2][2];  // [quality][instance]
        for (int q = 0; q < 2; ++q) {
            for (int i = 0; i < 2; ++i) {
                // The loop index is passed as the quality itself. The comparisons below take
                // alone[0] as draft and alone[1] as high quality, so they depend on those
                // constants being 0 and 1.
                auto instance = subject.NewInstance(q);
                // Drawn in the first round and reused in the second and for the pair below, so an
                // instance has the same sliders in each of its renders.
                if (q == 0) sliders[i] = RandomSliderValues(*instance, random, SliderRange::Slider);
                SetSliderValues(*instance, sliders[i]);
                alone[q][i] = Render(*instance, sound, inputs[i], 0, kFrames, "an instance alone");
                subject.EndInstance(std::move(instance));
            }
        }

        Progress(Describe(sound) + ", draft passes with their blocks interleaved");
        std::unique_ptr<qvhost::EffectInstance> pair[2];
        for (int i = 0; i < 2; ++i) {
            pair[i] = subject.NewInstance(QVX_QUALITY_DRAFT);
            SetSliderValues(*pair[i], sliders[i]);
        }
        GuardedPass passes[2] = {{*pair[0], sound, inputs[0], {0, kFrames, kBlock}},
                                 {*pair[1], sound, inputs[1], {0, kFrames, kBlock}}};
        // Both passes are opened before either renders, and step in turn until both are done.
        const bool firstBegun = passes[0].Begin();
        // Both results are stored before they are combined. Written as one && expression, a first
        // pass that failed to begin would keep the second from being opened at all.
        const bool secondBegun = passes[1].Begin();
        // If either pass fails to begin, neither is stepped, and RequirePassSuccess below judges
        // what End returns.
        for (bool more = firstBegun && secondBegun; more;) {
            const bool firstMore = passes[0].Step();
            const bool secondMore = passes[1].Step();
            // The steps are separate statements for the same reason: || would skip the second pass
            // for as long as the first had more to do. A finished pass may be stepped again while
            // the other still runs.
            more = firstMore || secondMore;
        }
        for (int i = 0; i < 2; ++i) {
            const PassResult pass = passes[i].End();
            RequirePassSuccess(pass, "interleaved passes");
            RequireSame(pass.output, alone[0][i], sound, 0,
                        "instance " + std::to_string(i + 1) + "'s pass, interleaved with another's,");
        }

        Progress(Describe(sound) + ", high-quality passes taking turns");
        Frames joined[2];
        for (int i = 0; i < 2; ++i) pair[i]->SetQuality(QVX_QUALITY_HIGH);
        // The halves alternate: first halves of instances 1 and 2, then their second halves. The
        // other instance's pass thus always falls between an instance's two, where a shared saved
        // state would be overwritten.
        for (const auto& [begin, end] : {std::pair{0, kFrames / 2}, {kFrames / 2, kFrames}}) {
            for (int i = 0; i < 2; ++i) {
                const Frames part = Render(*pair[i], sound, inputs[i], begin, end, "passes taking turns");
                joined[i].insert(joined[i].end(), part.begin(), part.end());
            }
        }
        for (int i = 0; i < 2; ++i) {
            // The reference was one unbroken pass, so this also needs continuation across the cut
            // at frame 33075 to be exact.
            RequireSame(joined[i], alone[1][i], sound, 0,
                        "instance " + std::to_string(i + 1) + "'s passes, taking turns with another's,");
            subject.EndInstance(std::move(pair[i]));
        }
    }
    subject.Close();
}

}  // namespace qvvalidate
