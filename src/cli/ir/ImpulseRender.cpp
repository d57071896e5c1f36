#include "ImpulseRender.h"

#include <cstring>

#include "EffectSession.h"
#include "Interruption.h"
#include "RenderCommand.h"
#include <qvhost/RenderPass.h>

namespace qvcli {

namespace {
constexpr int32_t kBlockFrames = 4096;
// What the input callback answers to make the effect stop; any non-zero code does.
constexpr QvxErrorCode kStopRender = -128;
}  // namespace

qvir::Channels RenderImpulse(qvhost::EffectInstance& instance, double rate, int16_t channels,
                             int32_t frames) {
    const qvhost::SoundFormat sound =
        qvhost::MakeSoundFormat(qvhost::SampleType::Float32, rate, channels, frames);
    std::vector<float> impulse(static_cast<size_t>(frames) * static_cast<size_t>(channels), 0.0f);
    for (int16_t c = 0; c < channels; ++c) impulse[static_cast<size_t>(c)] = 1.0f;
    std::vector<unsigned char> bytes;
    const qvhost::RenderRequest request{0, frames, kBlockFrames};
    const qvhost::InputFn fromMemory = qvhost::InputFromMemory(impulse.data(), sound);
    const qvhost::InputFn input = [&](int32_t begin, int32_t end, void* frames) {
        return Interrupted() ? kStopRender : fromMemory(begin, end, frames);
    };
    const qvhost::RenderPassResult pass = qvhost::RunRenderPass(
        instance, sound, request, input, qvhost::OutputToMemory(bytes, 0, sound));
    if (Interrupted()) throw CliError(kExitInterrupted, "interrupted");
    if (!pass.result.Ok()) {
        if (pass.failedCommand < 0) throw UsageError("render pass refused: " + pass.result.message);
        throw EffectFailure(CommandName(pass.failedCommand), pass.result);
    }
    std::vector<float> samples(impulse.size());
    std::memcpy(samples.data(), bytes.data(),
                std::min(bytes.size(), samples.size() * sizeof(float)));
    qvir::Channels response(static_cast<size_t>(channels),
                            std::vector<double>(static_cast<size_t>(frames)));
    for (size_t i = 0; i < samples.size(); ++i) {
        response[i % static_cast<size_t>(channels)][i / static_cast<size_t>(channels)] = samples[i];
    }
    return response;
}

}  // namespace qvcli
