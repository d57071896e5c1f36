#include "GuardedPass.h"

#include <quorvane/qvx.h>

#include <algorithm>
#include <cstring>

#include "Verdict.h"

namespace qvvalidate {

namespace {

constexpr size_t kGuardBytes = 64;
constexpr unsigned char kGuardByte = 0x5A;
// An answered start this far before the request would have the host render a great deal it did
// not ask for; no lead-in needs that much.
constexpr int64_t kLongestLeadIn = int64_t{1} << 24;

// `bytes` usable bytes between two fences.
class FencedBuffer {
public:
    explicit FencedBuffer(size_t bytes) : bytes_(bytes), store_(bytes + 2 * kGuardBytes) {
        std::memset(store_.data(), kGuardByte, kGuardBytes);
        std::memset(store_.data() + kGuardBytes + bytes, kGuardByte, kGuardBytes);
    }
    unsigned char* Data() { return store_.data() + kGuardBytes; }
    bool Intact() const {
        static const std::vector<unsigned char> guard(kGuardBytes, kGuardByte);
        return std::memcmp(store_.data(), guard.data(), kGuardBytes) == 0 &&
               std::memcmp(store_.data() + kGuardBytes + bytes_, guard.data(), kGuardBytes) == 0;
    }
    // How far writes reached outside the usable bytes: before them, after them.
    std::pair<size_t, size_t> Trespass() const {
        size_t before = 0;
        while (before < kGuardBytes && store_[before] == kGuardByte) ++before;
        size_t after = kGuardBytes;
        while (after > 0 && store_[kGuardBytes + bytes_ + after - 1] == kGuardByte) --after;
        return {kGuardBytes - before, after};
    }

private:
    size_t bytes_;
    std::vector<unsigned char> store_;
};

size_t FrameBytes(const qvhost::SoundFormat& sound, int32_t frames) {
    return static_cast<size_t>(std::max(frames, 0)) * sound.BytesPerFrame();
}

QvxSoundBuffer BufferOf(const qvhost::SoundFormat& sound, int32_t frames, void* data) {
    return {sound.rate, sound.channels, sound.format, sound.bytesPerSample, frames, data};
}

std::string Span(const BlockFields& f) {
    return "the block [" + std::to_string(f.inStart) + ", " +
           std::to_string(int64_t{f.inStart} + f.inDuration) + ")";
}

}  // namespace

qvhost::CommandResult RenderBlock(qvhost::EffectInstance& instance, const qvhost::SoundFormat& sound,
                                  const BlockFields& fields, const unsigned char* input,
                                  Frames& output) {
    const size_t inBytes = FrameBytes(sound, fields.sourceFrames);
    const size_t outBytes = FrameBytes(sound, fields.destFrames);
    FencedBuffer source(inBytes);
    FencedBuffer dest(outBytes);
    if (input != nullptr && inBytes != 0) std::memcpy(source.Data(), input, inBytes);

    QvxHostInRecord& in = instance.In();
    QvxHostOutRecord& out = instance.Out();
    in.startSample = fields.inStart;
    in.durationSamples = fields.inDuration;
    in.sourceSound = BufferOf(sound, fields.sourceFrames, fields.nullSource ? nullptr : source.Data());
    out.startSample = fields.outStart;
    out.durationSamples = fields.outDuration;
    out.destSound = BufferOf(sound, fields.destFrames, fields.nullDest ? nullptr : dest.Data());
    qvhost::CommandResult result = instance.Run(QVX_CMD_AUDIO_RENDER);
    in.sourceSound.data = nullptr;
    out.destSound.data = nullptr;

    if (!dest.Intact()) {
        const auto [before, after] = dest.Trespass();
        Fail(Span(fields) + " wrote " + std::to_string(after) + " byte(s) past the end and " +
             std::to_string(before) + " before the start of its " + std::to_string(fields.destFrames) +
             "-frame output span");
    }
    const bool inputKept = input != nullptr
                               ? std::memcmp(source.Data(), input, inBytes) == 0
                               : std::all_of(source.Data(), source.Data() + inBytes, [](unsigned char b) { return b == 0; });
    if (!source.Intact() || !inputKept) Fail(Span(fields) + " wrote into or around its input buffer");
    output.assign(dest.Data(), dest.Data() + outBytes);
    return result;
}

GuardedPass::GuardedPass(qvhost::EffectInstance& instance, const qvhost::SoundFormat& sound,
                         const Frames& input, const PassRequest& request, SliderLoader sliders)
    : instance_(instance),
      sound_(sound),
      input_(input),
      start_(request.start),
      end_(int64_t{request.start} + request.duration),
      block_(request.blockFrames),
      sliders_(sliders ? std::move(sliders)
                       : [rate = sound.rate](qvhost::EffectInstance& i, int64_t b0, int64_t b1) {
                             i.LoadSpanParams(b0, b1, rate);
                         }) {}

void GuardedPass::Fail(qvhost::CommandResult result, int32_t command) {
    if (!result_.result.Ok()) return;
    result_.result = std::move(result);
    result_.failedCommand = command;
}

bool GuardedPass::Begin() {
    QvxHostInRecord& in = instance_.In();
    QvxHostOutRecord& out = instance_.Out();
    in.startSample = static_cast<int32_t>(start_);
    in.durationSamples = static_cast<int32_t>(end_ - start_);
    in.sourceSound = BufferOf(sound_, 0, nullptr);
    out.startSample = in.startSample;
    out.durationSamples = in.durationSamples;
    out.destSound = BufferOf(sound_, 0, nullptr);
    sliders_(instance_, start_, end_);
    qvhost::CommandResult setup = instance_.Run(QVX_CMD_AUDIO_SETUP);
    if (!setup.Ok()) {
        Fail(std::move(setup), QVX_CMD_AUDIO_SETUP);
        if (instance_.In().frameData != nullptr) End();
        ended_ = true;
        return false;
    }
    const int64_t answered = out.startSample;
    if (answered < start_ - kLongestLeadIn) {
        qvvalidate::Fail("audio set-up answered a start " + std::to_string(start_ - answered) +
                         " frames before the request");
    }
    next_ = std::min(answered, end_);
    return true;
}

bool GuardedPass::Step() {
    if (ended_ || next_ >= end_) return false;
    const int64_t b0 = next_;
    const int64_t b1 = b0 + std::min(block_, end_ - b0);
    const int64_t outStart = std::min(std::max(b0, start_), b1);
    next_ = b1;

    BlockFields fields;
    fields.inStart = static_cast<int32_t>(b0);
    fields.inDuration = static_cast<int32_t>(b1 - b0);
    fields.sourceFrames = fields.inDuration;
    fields.outStart = static_cast<int32_t>(outStart);
    fields.outDuration = static_cast<int32_t>(b1 - outStart);
    fields.destFrames = fields.outDuration;

    // The block's input: the sound's frames where it has them, silence elsewhere.
    const size_t bytesPerFrame = sound_.BytesPerFrame();
    Frames block(FrameBytes(sound_, fields.inDuration), 0);
    const int64_t available = static_cast<int64_t>(bytesPerFrame == 0 ? 0 : input_.size() / bytesPerFrame);
    const int64_t from = std::max<int64_t>(b0, 0);
    const int64_t to = std::min(b1, available);
    if (from < to) {
        std::memcpy(block.data() + static_cast<size_t>(from - b0) * bytesPerFrame,
                    input_.data() + static_cast<size_t>(from) * bytesPerFrame,
                    static_cast<size_t>(to - from) * bytesPerFrame);
    }
    sliders_(instance_, b0, b1);
    const uint64_t newCalls = instance_.GetHost().Heap().NewHandleCalls();
    Frames produced;
    qvhost::CommandResult result = RenderBlock(instance_, sound_, fields, block.data(), produced);
    result_.newHandlesPerBlock.push_back(instance_.GetHost().Heap().NewHandleCalls() - newCalls);
    if (!result.Ok()) {
        Fail(std::move(result), QVX_CMD_AUDIO_RENDER);
        End();
        return false;
    }
    // Frames of the request before the first block the effect ran are silence; a block
    // wholly before the request has an empty output span.
    if (outStart < b1) {
        result_.output.resize(static_cast<size_t>(outStart - start_) * bytesPerFrame);
        result_.output.insert(result_.output.end(), produced.begin(), produced.end());
    }
    return next_ < end_;
}

PassResult GuardedPass::End() {
    if (!ended_) {
        ended_ = true;
        qvhost::CommandResult setdown = instance_.Run(QVX_CMD_AUDIO_SETDOWN);
        if (!setdown.Ok()) Fail(std::move(setdown), QVX_CMD_AUDIO_SETDOWN);
        instance_.LoadCurrentParams();
    }
    return result_;
}

PassResult RenderPass(qvhost::EffectInstance& instance, const qvhost::SoundFormat& sound,
                      const Frames& input, const PassRequest& request, SliderLoader sliders) {
    GuardedPass pass(instance, sound, input, request, std::move(sliders));
    if (pass.Begin()) {
        while (pass.Step()) {
        }
    }
    return pass.End();
}

}  // namespace qvvalidate
