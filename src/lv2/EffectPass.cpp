#include "EffectPass.h"

#include <algorithm>
#include <span>

#include <qvhost/CommandCall.h>

namespace qvlv2 {

namespace {

// A stream's pass ends here, far enough below the 32-bit limit that an effect's own span
// arithmetic around the end (a lead-in added to the duration, say) cannot overflow.
constexpr int32_t kPassEnd = int32_t{1} << 30;
// Frames near the end move back by this much, so an activation can run for ever; the low
// bits, and so any frame-aligned rhythm, stay.
constexpr int64_t kFrameRebase = int64_t{1} << 29;

// The bridge takes no progress reports; the host library's callback looks the instance up
// under a lock, which run may not take.
int32_t IgnoreProgress(QvxEffectRef, int32_t, int32_t) { return 0; }

std::string JoinPath(const std::string& folder, const std::string& file) {
    if (folder.empty() || folder.back() == '/') return folder + file;
    return folder + "/" + file;
}

}  // namespace

EffectPass::EffectPass(int channels, double rate)
    : channels_(channels),
      records_(qvhost::MakeSoundFormat(qvhost::SampleType::Float32, rate,
                                       static_cast<int16_t>(channels), 0),
               0, kPassEnd) {}

std::unique_ptr<EffectPass> EffectPass::Load(const BundleConfig& config,
                                             const std::string& bundlePath, int channels,
                                             double rate, const BridgeLog& log,
                                             std::vector<SliderPort>& sliders) {
    std::unique_ptr<EffectPass> pass(new EffectPass(channels, rate));
    const std::string path = JoinPath(bundlePath, config.effectFile);
    std::string error;
    pass->effect_ = qvhost::Effect::Load(pass->host_, path, error, config.matchName);
    if (pass->effect_ == nullptr) {
        log.Error("%s\n", error.c_str());
        return nullptr;
    }
    const auto failed = [&](const char* step, const qvhost::CommandResult& result) {
        log.Error("%s: the effect failed at %s with code %d: %s\n", path.c_str(), step,
                  result.code, result.message.c_str());
        return nullptr;
    };
    if (const auto setup = pass->effect_->GlobalSetup(); !setup.Ok()) {
        return failed("global set-up", setup);
    }
    pass->instance_ = std::make_unique<qvhost::EffectInstance>(*pass->effect_);
    if (const auto params = pass->instance_->ParamsSetup(); !params.Ok()) {
        return failed("parameter set-up", params);
    }
    sliders = DescribeSliderPorts(pass->instance_->Definitions(), channels, error);
    if (!error.empty() || static_cast<int>(sliders.size()) != config.sliders) {
        log.Error(
            "%s: the effect's sliders no longer match the bundle (%s); write it again "
            "with qvhost lv2\n",
            path.c_str(), error.empty() ? "another count" : error.c_str());
        return nullptr;
    }
    for (const SliderPort& slider : sliders) pass->positions_.push_back(slider.position);
    if (const auto sequence = pass->instance_->SequenceSetup(); !sequence.Ok()) {
        return failed("sequence set-up", sequence);
    }
    return pass;
}

void EffectPass::Unload(const BridgeLog& log) {
    instance_.reset();
    effect_.reset();
    if (const size_t left = host_.Heap().LiveHandles(); left != 0) {
        log.Error("the effect left %zu memory handles behind; they are freed now\n", left);
    }
}


bool EffectPass::Open(const SliderValues& values, const BridgeLog& log) {
    qvhost::EffectInstance& instance = *instance_;
    for (size_t k = 0; k < positions_.size(); ++k) {
        instance.SetSliderValue(positions_[k], values[k]);
    }
    opened_ = values;
    instance.SetQuality(QVX_QUALITY_DRAFT);
    QvxHostInRecord& in = instance.In();
    QvxHostOutRecord& out = instance.Out();
    // A stream has no end the host tells: the pass runs to the last frame it can address.
    records_.FillSetup(in, out);
    const qvhost::CommandResult setup = instance.Run(QVX_CMD_AUDIO_SETUP);
    if (!setup.Ok()) {
        log.Error("the effect failed at audio set-up with code %d: %s\n", setup.code,
                  setup.message.c_str());
        if (in.frameData != nullptr) instance.Run(QVX_CMD_AUDIO_SETDOWN);
        return false;
    }
    open_ = true;
    position_ = 0;
    runStart_ = records_.RunStart(out.startSample);
    // Frame 0 is the stream's first: a lead-in the effect asks for before it runs on silence,
    // and the first block of the pass (no frames) lets the effect allocate what it needs.
    const size_t samples = static_cast<size_t>(kMaxRenderFrames) * static_cast<size_t>(channels_);
    const std::vector<float> silence(samples, 0.0f);
    std::vector<float> output(samples);
    QvxErrorCode code = 0;
    for (int64_t b0 = runStart_; b0 < 0 && code == 0;) {
        const int64_t b1 = std::min<int64_t>(0, b0 + kMaxRenderFrames);
        code = RenderCommand(silence.data(), output.data(), static_cast<int32_t>(b0),
                             static_cast<int32_t>(b1 - b0), values, values);
        b0 = b1;
    }
    const auto first = static_cast<int32_t>(std::max<int64_t>(runStart_, 0));
    if (code == 0) code = RenderCommand(silence.data(), output.data(), first, 0, values, values);
    if (code != 0) {
        log.Error("the effect failed at its first audio block with code %d: %s\n", code,
                  instance.Out().message);
        Close(log);
        return false;
    }
    return true;
}

void EffectPass::Close(const BridgeLog& log) {
    if (!open_) return;
    open_ = false;
    const qvhost::CommandResult setdown = instance_->Run(QVX_CMD_AUDIO_SETDOWN);
    if (!setdown.Ok()) {
        log.Error("the effect failed at audio set-down with code %d: %s\n", setdown.code,
                  setdown.message.c_str());
    }
}

QvxErrorCode EffectPass::RenderCommand(const float* input, float* output, int32_t start,
                                       int32_t frames, const SliderValues& begin,
                                       const SliderValues& end) {
    qvhost::EffectInstance& instance = *instance_;
    QvxHostInRecord& in = instance.In();
    in.ReportProgress = IgnoreProgress;
    const size_t sliders = positions_.size();
    records_.FillBlock({start, start + frames, input, output},
                       {positions_, std::span(begin).first(sliders), std::span(end).first(sliders)},
                       in, instance.Out(), instance.Params());
    return qvhost::CallCommandInPlace(host_, effect_->Entry(), QVX_CMD_AUDIO_RENDER, in,
                                      instance.Out(), instance.Params());
}

QvxErrorCode EffectPass::Render(const float* input, float* output, uint32_t frames,
                                const SliderValues& start, const SliderValues& end) {
    if (position_ + frames > kPassEnd) {
        position_ -= kFrameRebase;
        runStart_ -= kFrameRebase;
    }
    // Frames before the start the effect answered are silence, as in a pass of the host's.
    const auto skipped =
        static_cast<uint32_t>(std::clamp<int64_t>(runStart_ - position_, 0, frames));
    const auto channels = static_cast<size_t>(channels_);
    std::fill(output, output + skipped * channels, 0.0f);
    position_ += skipped;
    if (skipped == frames) return 0;
    frames -= skipped;
    input += skipped * channels;
    output += skipped * channels;

    const auto first = static_cast<int32_t>(position_);
    position_ += frames;
    return RenderCommand(input, output, first, static_cast<int32_t>(frames), start, end);
}

}  // namespace qvlv2
