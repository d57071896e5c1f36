#include <qvhost/RenderPass.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <quorvane/qvx.h>

namespace qvhost {

namespace {

const char* CheckRequest(const SoundFormat& sound, const RenderRequest& request) {
    if (!(sound.rate > 0.0) || !std::isfinite(sound.rate)) return "sample rate must be positive";
    if (sound.channels < 0 || sound.bytesPerSample < 0) return "negative sample layout";
    if (sound.frames < 0) return "negative sound length";
    if (request.start < 0 || request.duration < 0) return "negative span";
    if (int64_t{request.start} + request.duration > std::numeric_limits<int32_t>::max()) {
        return "span ends beyond the last addressable frame";
    }
    if (request.blockFrames <= 0) return "block size must be positive";
    return nullptr;
}

QvxSoundBuffer BufferOf(const SoundFormat& sound) {
    return {sound.rate, sound.channels, sound.format, sound.bytesPerSample, 0, nullptr};
}

class Pass {
public:
    Pass(EffectInstance& instance, const SoundFormat& sound, const RenderRequest& request,
         const InputFn& input, const OutputFn& output)
        : instance_(instance),
          sound_(sound),
          input_(input),
          output_(output),
          bytesPerFrame_(sound.BytesPerFrame()),
          start_(request.start),
          end_(request.start + request.duration),
          block_(request.blockFrames),
          // One spare byte keeps the addresses valid when a frame has no bytes.
          inFrames_(static_cast<size_t>(block_) * bytesPerFrame_ + 1),
          outFrames_(inFrames_.size()) {}

    RenderPassResult Run() {
        if (Setup()) {
            Blocks();
        }
        if (instance_.In().frameData != nullptr || result_.failedCommand != QVX_CMD_AUDIO_SETUP) {
            Setdown();
        }
        instance_.In().sourceSound.data = nullptr;
        instance_.Out().destSound.data = nullptr;
        instance_.LoadCurrentParams();
        return result_;
    }

private:
    bool Fail(CommandResult result, int32_t command) {
        if (result_.result.Ok()) {
            result_.result = std::move(result);
            result_.failedCommand = command;
        }
        return false;
    }

    bool Command(int32_t command) {
        CommandResult result = instance_.Run(command);
        return result.Ok() || Fail(std::move(result), command);
    }

    bool Setup() {
        QvxHostInRecord& in = instance_.In();
        QvxHostOutRecord& out = instance_.Out();
        in.startSample = start_;
        in.durationSamples = end_ - start_;
        in.sourceSound = BufferOf(sound_);
        // An effect that leaves the span alone runs exactly the requested one.
        out.startSample = start_;
        out.durationSamples = end_ - start_;
        out.destSound = BufferOf(sound_);
        instance_.LoadSpanParams(start_, end_, sound_.rate);
        if (!Command(QVX_CMD_AUDIO_SETUP)) return false;
        result_.answeredStart = out.startSample;
        result_.answeredDuration = out.durationSamples;
        // The pass always ends at E. A start before frame 0 runs on silence until the sound
        // begins; one after E runs nothing.
        result_.runStart = std::min(out.startSample, end_);
        return true;
    }

    // Frames [S, S') that no block covers when the effect answered a later start.
    bool Silence(int32_t begin, int32_t end) {
        std::fill(outFrames_.begin(), outFrames_.end(), 0);
        for (int32_t b0 = begin; b0 < end;) {
            const int32_t b1 = b0 + std::min(block_, end - b0);
            if (!Push(b0, b1)) return false;
            b0 = b1;
        }
        return true;
    }

    bool Push(int32_t begin, int32_t end) {
        if (!output_ || begin == end) return true;
        const QvxErrorCode code = output_(begin, end, outFrames_.data());
        return code == 0 || Fail({code, 0, "the output of the render pass failed"}, -1);
    }

    bool Pull(int32_t b0, int32_t b1) {
        std::fill(inFrames_.begin(), inFrames_.end(), 0);
        const int32_t begin = std::max(b0, 0);
        const int32_t end = std::min(b1, sound_.frames);
        if (!input_ || begin >= end) return true;
        const size_t offset = static_cast<size_t>(begin - b0) * bytesPerFrame_;
        const QvxErrorCode code = input_(begin, end, inFrames_.data() + offset);
        return code == 0 || Fail({code, 0, "the input of the render pass failed"}, -1);
    }

    bool Block(int32_t b0, int32_t b1) {
        if (!Pull(b0, b1)) return false;
        QvxHostInRecord& in = instance_.In();
        QvxHostOutRecord& out = instance_.Out();
        in.startSample = b0;
        in.durationSamples = b1 - b0;
        in.sourceSound = BufferOf(sound_);
        in.sourceSound.sampleCount = b1 - b0;
        in.sourceSound.data = inFrames_.data();
        const int32_t outStart = std::min(std::max(b0, start_), b1);
        out.startSample = outStart;
        out.durationSamples = b1 - outStart;
        out.destSound = BufferOf(sound_);
        out.destSound.sampleCount = b1 - outStart;
        // The buffer's first frame is frame max(S, out.startSample).
        out.destSound.data = outFrames_.data();
        std::fill(outFrames_.begin(), outFrames_.end(), 0);
        instance_.LoadSpanParams(b0, b1, sound_.rate);
        ++result_.blocks;
        return Command(QVX_CMD_AUDIO_RENDER) && Push(outStart, b1);
    }

    void Blocks() {
        if (result_.runStart > start_ && !Silence(start_, result_.runStart)) return;
        for (int32_t b0 = result_.runStart; b0 < end_;) {
            const int32_t b1 = b0 + std::min(block_, end_ - b0);
            if (!Block(b0, b1)) return;
            b0 = b1;
        }
    }

    void Setdown() { Command(QVX_CMD_AUDIO_SETDOWN); }

    EffectInstance& instance_;
    const SoundFormat& sound_;
    const InputFn& input_;
    const OutputFn& output_;
    const size_t bytesPerFrame_;
    const int32_t start_;
    const int32_t end_;
    const int32_t block_;
    std::vector<unsigned char> inFrames_;
    std::vector<unsigned char> outFrames_;
    RenderPassResult result_;
};

}  // namespace

RenderPassResult RunRenderPass(EffectInstance& instance, const SoundFormat& sound,
                               const RenderRequest& request, const InputFn& input,
                               const OutputFn& output) {
    if (const char* problem = CheckRequest(sound, request)) {
        RenderPassResult result;
        result.result = {kHostErrBadArgument, 0, problem};
        return result;
    }
    return Pass(instance, sound, request, input, output).Run();
}

InputFn InputFromMemory(const void* frames, const SoundFormat& sound) {
    const auto* bytes = static_cast<const unsigned char*>(frames);
    const size_t bytesPerFrame = sound.BytesPerFrame();
    return [bytes, bytesPerFrame](int32_t begin, int32_t end, void* dest) -> QvxErrorCode {
        const size_t count = static_cast<size_t>(end - begin) * bytesPerFrame;
        if (count != 0)
            std::memcpy(dest, bytes + static_cast<size_t>(begin) * bytesPerFrame, count);
        return 0;
    };
}

OutputFn OutputToMemory(std::vector<unsigned char>& dest, int32_t firstFrame,
                        const SoundFormat& sound) {
    const size_t bytesPerFrame = sound.BytesPerFrame();
    return [&dest, firstFrame, bytesPerFrame](int32_t begin, int32_t end,
                                              const void* frames) -> QvxErrorCode {
        if (begin < firstFrame) return kHostErrBadArgument;
        const size_t offset = static_cast<size_t>(begin - firstFrame) * bytesPerFrame;
        const size_t bytes = static_cast<size_t>(end - begin) * bytesPerFrame;
        if (bytes == 0) return 0;
        if (dest.size() < offset + bytes) dest.resize(offset + bytes);
        std::memcpy(dest.data() + offset, frames, bytes);
        return 0;
    };
}

}  // namespace qvhost
