/*
 * Runs the effect on fixed noise to learn two facts for the bundle. SlidersFixedAtPassStart
 * renders three passes per slider through Render and compares their bytes, while
 * RenderAllocationFault runs a validator test in a child process. Each render uses a new instance
 * and the same noise, so the passes for one slider differ only in their keyframes.
 */
#include "EffectProbe.h"

#include <qvhost/RenderPass.h>

#include <algorithm>
#include <cstring>

#include "ChildProcess.h"
#include "TestCatalog.h"

namespace qvcli {

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kFrames = 24576;
constexpr int32_t kBlock = 512;
// Frame 12288 of 24576 is the start of block 24 of 48, which leaves half the pass for a difference
// to show.
constexpr int32_t kChangeFrame = kFrames / 2;

std::vector<float> Noise() {
    std::vector<float> noise(static_cast<size_t>(kFrames) * 2);
    uint32_t seed = 1;
    for (float& sample : noise) {
        // Unsigned arithmetic wraps, so the fixed seed gives the same noise on each run. The upper
        // 24 bits divided by 2 to the power of 24 lie from 0 to just under 1, and taking off 0.5
        // centres them on zero.
        seed = seed * 1664525u + 1013904223u;
        sample = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return noise;
}

// One pass over the noise with slider `position` following `keys`; empty when it fails.
std::vector<unsigned char> Render(EffectSession& session, int32_t position,
                                  std::vector<qvhost::Keyframe> keys) {
    static const std::vector<float> noise = Noise();
    const qvhost::SoundFormat sound =
        qvhost::MakeSoundFormat(qvhost::SampleType::Float32, kRate, 2, kFrames);
    const auto instance = session.NewInstance();
    if (!instance->SequenceSetup().Ok()) return {};
    instance->SetQuality(QVX_QUALITY_DRAFT);
    instance->SetKeyframes(position, std::move(keys));
    std::vector<unsigned char> output;
    const qvhost::RenderPassResult pass = qvhost::RunRenderPass(
        *instance, sound, {0, kFrames, kBlock}, qvhost::InputFromMemory(noise.data(), sound),
        qvhost::OutputToMemory(output, 0, sound));
    if (!pass.result.Ok()) return {};
    return output;
}

}  // namespace

std::vector<int32_t> SlidersFixedAtPassStart(EffectSession& session,
                                             const std::vector<qvlv2::SliderPort>& sliders) {
    std::vector<int32_t> fixed;
    for (const qvlv2::SliderPort& slider : sliders) {
        // Halfway from the default towards the farther end of the range.
        const double from = slider.defaultValue;
        // With a default of 20 in a range of 0 to 100 the distances are 20 and 80, so far is 100
        // and to becomes 60. Equal distances choose the maximum.
        const double far =
            from - slider.minimum > slider.maximum - from ? slider.minimum : slider.maximum;
        const double to = from + (far - from) / 2;
        if (to == from) continue;
        // The change: over one block in the middle of the pass, as a host's control moves.
        const double change = kChangeFrame / kRate;
        // The move runs from frame 11776 to 12288, about 0.245 to 0.256 seconds.
        const double before = (kChangeFrame - kBlock) / kRate;
        const auto kept = Render(session, slider.position, {{0.0, from}});
        const auto started = Render(session, slider.position, {{0.0, to}});
        const auto changed = Render(session, slider.position, {{before, from}, {change, to}});
        // The last comparison keeps out sliders that make no difference to this noise at all. A
        // failed changed pass is empty and so cannot equal kept, which is why it needs no check of
        // its own.
        if (!kept.empty() && !started.empty() && changed == kept && started != kept) {
            fixed.push_back(slider.position);
        }
    }
    return fixed;
}

std::string RenderAllocationFault(const std::string& plugin) {
    const auto& tests = qvvalidate::AllTests();
    const auto test = std::find_if(tests.begin(), tests.end(), [](const auto& t) {
        return std::strcmp(t.name, "no-render-allocation") == 0;
    });
    const qvvalidate::TestContext context{plugin, 1};
    const qvvalidate::ChildOutcome outcome =
        qvvalidate::RunInChild([&] { test->run(context); }, 60.0);
    return outcome.verdict == "pass" ? std::string() : outcome.text;
}

}  // namespace qvcli
