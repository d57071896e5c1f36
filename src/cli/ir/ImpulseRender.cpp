/*
 * Renders an impulse through an effect and measures the response, doubling the length until the
 * second half holds little enough energy or the longest length is reached. Each attempt prepares
 * its own instance before rendering, because the pass needs the sequence set up. An interruption
 * or a failed pass leaves as an exception, so no partial response gets measured.
 */
#include "ImpulseRender.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "toolbox/EffectFailed.h"
#include "toolbox/EffectSession.h"
#include "toolbox/Interruption.h"
#include "RenderCommand.h"
#include <qvhost/RenderPass.h>

namespace qvcli {

namespace {
constexpr int32_t kBlockFrames = 4096;
// What the input callback answers to make the effect stop; any non-zero code does.
constexpr QvxErrorCode kStopRender = -128;
// Without a length the response is rendered 8 s long, then twice as long until it has rung
// out, up to the longest length below. The first length is generous because silence at the end
// proves nothing until then: at the longest Reverb Times the first echo comes 3 s after the
// impulse.
constexpr double kFirstLengthSeconds = 8.0;

}  // namespace

int32_t LengthFrames(double seconds, double rate) {
    // The range is checked on the double, because casting a value too large for int32_t is
    // undefined.
    const double frames = std::round(seconds * rate);
    if (frames < 1.0 || frames > std::numeric_limits<int32_t>::max()) {
        throw UsageError("--length must be at least one frame and at most " +
                         std::to_string(std::numeric_limits<int32_t>::max()) + " frames");
    }
    return static_cast<int32_t>(frames);
}

MeasuredImpulse MeasureImpulse(EffectSession& session, const ImpulsePlan& plan,
                               const std::vector<SliderSetting>& settings) {
    const double rate = plan.rate;
    // A given length makes `frames` equal `longest`, so the loop ends after one render whatever
    // the response still holds.
    int32_t frames = plan.lengthFrames.value_or(LengthFrames(kFirstLengthSeconds, rate));
    const int32_t longest = plan.lengthFrames.value_or(LengthFrames(kLongestResponseSeconds, rate));
    for (;;) {
        // A new instance for each length, so that the longer render does not start from state left
        // by the shorter one.
        auto instance = session.NewInstance();
        PrepareForImpulse(*instance, DescribeSliders(instance->Definitions()), settings, rate,
                          plan.quality);
        qvir::Channels response = RenderImpulse(*instance, rate, plan.channels, frames);
        const double secondHalfDb = qvir::SecondHalfDb(response);
        if (frames >= longest || secondHalfDb <= kRungOutDb) {
            qvir::ResponseMeasures measures = qvir::MeasureResponse(response, rate);
            // Copied before the measures are moved into the result, which holds the bands both on
            // their own and inside the measures.
            std::vector<qvir::BandAnalysis> bands = measures.bands;
            return {frames / rate, std::move(response), std::move(bands), secondHalfDb,
                    std::move(measures)};
        }
        // Doubled in 64 bits, as twice a large int32_t would overflow. At 48000 Hz the lengths go
        // 384000, 768000, 1536000, 3072000 frames.
        frames = static_cast<int32_t>(std::min<int64_t>(int64_t{frames} * 2, longest));
    }
}

void PrepareForImpulse(qvhost::EffectInstance& instance, const std::vector<SliderInfo>& sliders,
                       const std::vector<SliderSetting>& settings, double rate, int32_t quality) {
    ApplySliderSettings(instance, sliders, settings, rate);
    instance.SetQuality(quality);
    const qvhost::CommandResult sequence = instance.SequenceSetup();
    if (!sequence.Ok()) throw EffectFailure("sequence set-up", sequence);
}

qvir::Channels RenderImpulse(qvhost::EffectInstance& instance, double rate, int16_t channels,
                             int32_t frames) {
    const qvhost::SoundFormat sound =
        qvhost::MakeSoundFormat(qvhost::SampleType::Float32, rate, channels, frames);
    std::vector<float> impulse(static_cast<size_t>(frames) * static_cast<size_t>(channels), 0.0f);
    // The samples are interleaved, so the first `channels` entries are the first frame.
    for (int16_t c = 0; c < channels; ++c) impulse[static_cast<size_t>(c)] = 1.0f;
    std::vector<unsigned char> bytes;
    const qvhost::RenderRequest request{0, frames, kBlockFrames};
    const qvhost::InputFn fromMemory = qvhost::InputFromMemory(impulse.data(), sound);
    const qvhost::InputFn input = [&](int32_t begin, int32_t end, void* dest) {
        return Interrupted() ? kStopRender : fromMemory(begin, end, dest);
    };
    const qvhost::RenderPassResult pass = qvhost::RunRenderPass(
        instance, sound, request, input, qvhost::OutputToMemory(bytes, 0, sound));
    // Asked before the pass result, because the input callback's stop code would otherwise be
    // reported as a failure of the effect.
    if (Interrupted()) throw CliError(kExitInterrupted, "interrupted");
    if (!pass.result.Ok()) {
        // A negative command number means there is no failed command to name, so the refusal is
        // reported as a usage error.
        if (pass.failedCommand < 0) throw UsageError("render pass refused: " + pass.result.message);
        throw EffectFailure(CommandName(pass.failedCommand), pass.result);
    }
    std::vector<float> samples(impulse.size());
    // Copies no more than both buffers hold; samples the pass did not deliver stay 0.
    std::memcpy(samples.data(), bytes.data(),
                std::min(bytes.size(), samples.size() * sizeof(float)));
    qvir::Channels response(static_cast<size_t>(channels),
                            std::vector<double>(static_cast<size_t>(frames)));
    for (size_t i = 0; i < samples.size(); ++i) {
        // With two channels, sample 5 goes to channel 1, frame 2.
        response[i % static_cast<size_t>(channels)][i / static_cast<size_t>(channels)] = samples[i];
    }
    return response;
}

}  // namespace qvcli
