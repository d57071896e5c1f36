// Level 9: instances on two threads at once, and no allocation while rendering.
#include <quorvane/qvx.h>

#include <thread>

#include "CommandChecks.h"
#include "EffectUnderTest.h"
#include "GuardedPass.h"
#include "SliderChoices.h"
#include "TestCatalog.h"
#include "Verdict.h"

namespace qvvalidate {

namespace {

constexpr int32_t kBlock = 4096;

// One second of each sound. TestThreads maps an output back to its sound by position here, so the
// order of this array and the three passes per sound belong together.
const qvhost::SoundFormat kThreadSounds[] = {
    qvhost::MakeSoundFormat(qvhost::SampleType::Float32, 44100, 2, 44100),
    qvhost::MakeSoundFormat(qvhost::SampleType::Int16, 48000, 1, 48000),
};

// What one instance renders in the threads test: a draft pass and two high-quality ones.
std::vector<Frames> InstanceWork(EffectUnderTest& subject, const SliderValues& sliders, uint64_t seed) {
    // Outputs are in the order rendered, three per sound: 0 to 2 belong to the first sound, 3 to 5
    // to the second.
    std::vector<Frames> outputs;
    for (const qvhost::SoundFormat& sound : kThreadSounds) {
        const Frames input = NoiseFrames(sound, seed);
        // The three passes of a sound share this instance, so state the effect keeps from one pass
        // can reach the next.
        auto instance = subject.NewInstance(QVX_QUALITY_DRAFT);
        SetSliderValues(*instance, sliders);
        // Every pass runs from its start to the end of the sound. For 44100 frames the starts are
        // 14700, 0 and 22050, so the last pass jumps into the middle after a full one.
        for (const auto& [quality, start] : {std::pair{QVX_QUALITY_DRAFT, sound.frames / 3},
                                             {QVX_QUALITY_HIGH, 0}, {QVX_QUALITY_HIGH, sound.frames / 2}}) {
            instance->SetQuality(quality);
            const PassResult pass = RenderPass(*instance, sound, input, {start, sound.frames - start, kBlock});
            RequirePassSuccess(pass, Describe(sound));
            outputs.push_back(pass.output);
        }
        subject.EndInstance(std::move(instance));
    }
    return outputs;
}

}  // namespace

// Renders each instance's work alone as a reference, then repeats both on two threads for three
// rounds and compares the outputs byte for byte. Sliders and seeds are the same in both phases, so
// a difference comes from the rendering and not from the input.
void TestThreads(const TestContext& context) {
    Random random(context.seed);
    SliderValues sliders[2];
    std::vector<Frames> alone[2];
    {
        EffectUnderTest subject(context.plugin);
        for (int i = 0; i < 2; ++i) {
            Progress("instance " + std::to_string(i + 1) + " alone");
            // The probe supplies the definitions from which the slider values are drawn; it ends
            // before InstanceWork makes its own instances.
            auto probe = subject.NewInstance(QVX_QUALITY_DRAFT);
            sliders[i] = RandomSliderValues(*probe, random, SliderRange::Slider);
            subject.EndInstance(std::move(probe));
            // Adding i gives the two instances different noise. The threads use the same sum, or
            // their output could not match this one.
            alone[i] = InstanceWork(subject, sliders[i], context.seed + static_cast<uint64_t>(i));
        }
        subject.Close();
    }
    // Each thread is a host of its own, as two documents rendering at once would be.
    for (int round = 0; round < 3; ++round) {
        Progress("two instances on two threads, round " + std::to_string(round + 1));
        std::vector<Frames> together[2];
        std::thread threads[2];
        for (int i = 0; i < 2; ++i) {
            // The index is captured by value because the loop changes it while the thread runs.
            // Each thread writes just its own element of `together`, so no lock is needed there.
            threads[i] = std::thread([&, i] {
                EffectUnderTest subject(context.plugin);
                together[i] = InstanceWork(subject, sliders[i], context.seed + static_cast<uint64_t>(i));
                subject.Close();
            });
        }
        // Both threads must have finished before their outputs are read below.
        for (std::thread& t : threads) t.join();
        for (int i = 0; i < 2; ++i) {
            for (size_t pass = 0; pass < alone[i].size(); ++pass) {
                // Output 4, for example, is sound 4 / 3 = 1, the mono one, and is reported as pass
                // 4 % 3 + 1 = 2.
                const qvhost::SoundFormat& sound = kThreadSounds[pass / 3];
                const int64_t frame = FirstDifference(together[i][pass], alone[i][pass], sound);
                if (frame >= 0) {
                    Fail(Describe(sound) + ": instance " + std::to_string(i + 1) + ", pass " +
                         std::to_string(pass % 3 + 1) + " on its own thread differs from the same pass "
                         "rendered alone, from frame " + std::to_string(frame));
                }
            }
        }
    }
}

// Renders with a new instance for each mix of sound, quality and block size, eight in all, and
// fails at the first middle block that made a handle or called the C allocator.
void TestNoRenderAllocation(const TestContext& context) {
    EffectUnderTest subject(context.plugin);
    Random random(context.seed);
    for (const qvhost::SoundFormat& sound : kThreadSounds) {
        const Frames input = NoiseFrames(sound, random.Next());
        for (const int32_t quality : {QVX_QUALITY_DRAFT, QVX_QUALITY_HIGH}) {
            for (const int32_t block : {256, kBlock}) {
                const std::string where = Describe(sound) + (quality == QVX_QUALITY_HIGH ? ", high" : ", draft") +
                                          " quality, blocks of " + std::to_string(block);
                Progress(where);
                auto instance = subject.NewInstance(quality);
                SetSliderValues(*instance, RandomSliderValues(*instance, random, SliderRange::Slider));
                // The middle half of the sound: of 44100 frames, 22050 starting at frame 11025.
                const PassResult pass = RenderPass(*instance, sound, input, {sound.frames / 4, sound.frames / 2, block});
                subject.EndInstance(std::move(instance));
                RequirePassSuccess(pass, where);
                // The first block may set up what the pass needs; at high quality the last one
                // may file a copy of the state for later passes.
                const std::vector<uint64_t>& counts = pass.newHandlesPerBlock;
                // With six blocks, draft checks blocks 2 to 6 and high quality blocks 2 to 5. The
                // test for an empty list keeps size() - 1 from wrapping round to a huge count.
                const size_t last = quality == QVX_QUALITY_HIGH && !counts.empty() ? counts.size() - 1 : counts.size();
                for (size_t b = 1; b < last; ++b) {
                    const std::string blockName = where + ": render block " + std::to_string(b + 1) + " of " +
                                                  std::to_string(counts.size());
                    if (counts[b] != 0) Fail(blockName + " allocated " + std::to_string(counts[b]) + " handle(s)");
                    // The same index is used for both lists, so the pass must have recorded
                    // allocator calls for each block that has a handle count.
                    const AllocatorCalls& calls = pass.allocatorCallsPerBlock[b];
                    if (calls.Total() != 0) {
                        Fail(blockName + " called the C allocator: " + std::to_string(calls.allocations) +
                             " allocation(s) and " + std::to_string(calls.frees) + " free(s)");
                    }
                }
            }
        }
    }
    subject.Close();
}

}  // namespace qvvalidate
