/*
 * Takes one effect instance through a render pass: Open sends the set-up, Advance renders block
 * after block up to a given frame, and Close sends the set-down. Advance may be called repeatedly
 * with growing ends. next_ is the next frame to render and position_ the end of what has been
 * dealt with; they differ when the run starts elsewhere than requested. The first failure is kept
 * in result_ and closes the pass. Both frame buffers hold one block and are reused.
 */
#include <qvhost/RenderStream.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <quorvane/qvx.h>

namespace qvhost {

namespace {

const char* CheckRequest(const SoundFormat& sound, const RenderRequest& request) {
    // Written as a negation so that NaN is refused too; isfinite then refuses infinity.
    if (!(sound.rate > 0.0) || !std::isfinite(sound.rate)) return "sample rate must be positive";
    if (sound.channels < 0 || sound.bytesPerSample < 0) return "negative sample layout";
    if (sound.frames < 0) return "negative sound length";
    if (request.start < 0 || request.duration < 0) return "negative span";
    // Summed in 64 bits: start 2147483000 with duration 1000 gives 2147484000, beyond the limit of
    // 2147483647.
    if (int64_t{request.start} + request.duration > std::numeric_limits<int32_t>::max()) {
        return "span ends beyond the last addressable frame";
    }
    if (request.blockFrames <= 0) return "block size must be positive";
    return nullptr;
}

// Clamped so that a request CheckRequest refuses still has a defined end.
int32_t PassEnd(const RenderRequest& request) {
    // The constructor needs this end before Open has checked the request.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{request.start} + request.duration,
                                                    std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

RenderStream::RenderStream(EffectInstance& instance, const SoundFormat& sound,
                           const RenderRequest& request)
    : instance_(instance),
      sound_(sound),
      records_(sound, request.start, PassEnd(request)),
      request_(request),
      bytesPerFrame_(sound.BytesPerFrame()),
      start_(request.start),
      end_(PassEnd(request)),
      blockFrames_(request.blockFrames),
      position_(request.start),
      next_(request.start) {}

RenderStream::~RenderStream() { Close(); }

bool RenderStream::Open() {
    if (const char* problem = CheckRequest(sound_, request_)) {
        // The command -1 marks a failure that no effect command caused. setupSent_ is still false,
        // so Close will send nothing.
        return Fail({kHostErrBadArgument, 0, problem}, -1);
    }
    // One spare byte keeps the addresses valid when a frame has no bytes.
    inFrames_.assign(static_cast<size_t>(blockFrames_) * bytesPerFrame_ + 1, 0);
    outFrames_.assign(inFrames_.size(), 0);
    // Set before the command runs, so that Close also tidies up after a set-up that failed.
    setupSent_ = true;
    QvxHostOutRecord& out = instance_.Out();
    records_.FillSetup(instance_.In(), out);
    instance_.LoadSpanParams(start_, end_, sound_.rate);
    if (!Command(QVX_CMD_AUDIO_SETUP)) {
        Close();
        return false;
    }
    result_.answeredStart = out.startSample;
    result_.answeredDuration = out.durationSamples;
    result_.runStart = records_.RunStart(out.startSample);
    // Blocks begin where the effect's answer puts the run, not at the requested start.
    next_ = result_.runStart;
    open_ = true;
    return true;
}

bool RenderStream::Advance(int32_t until, const InputFn& input, const OutputFn& output) {
    if (!open_) return false;
    until = std::min(until, end_);
    // Frames [S, S') that no block covers when the effect answered a later start.
    if (position_ < std::min(result_.runStart, until) &&
        !Silence(std::min(result_.runStart, until), output)) {
        Close();
        return false;
    }
    while (next_ < until) {
        // Blocks keep to a grid counted from the run's start, even when an earlier call stopped
        // inside one. With a run from 0, blocks of 512 and next_ at 700, intoBlock is 188 and the
        // block ends at 1024, or at `until` if that comes first.
        const int64_t intoBlock = (int64_t{next_} - result_.runStart) % blockFrames_;
        const auto b1 =
            static_cast<int32_t>(std::min<int64_t>(next_ + blockFrames_ - intoBlock, until));
        if (!Block(next_, b1, input, output)) {
            Close();
            return false;
        }
        next_ = b1;
        // Blocks of a run that begins before the requested start must not move position_ back.
        position_ = std::max(position_, b1);
    }
    return true;
}

void RenderStream::Close() {
    if (!setupSent_) return;
    // Cleared first, so a second Close, such as the destructor's, does nothing.
    setupSent_ = false;
    open_ = false;
    // The set-down is skipped only when the set-up failed and left no frameData; an effect that
    // stored some before failing still gets its chance to release it.
    if (instance_.In().frameData != nullptr || result_.failedCommand != QVX_CMD_AUDIO_SETUP) {
        Command(QVX_CMD_AUDIO_SETDOWN);
    }
    // The buffers go away with the stream, so the instance's records must not keep pointing into
    // them.
    instance_.In().sourceSound.data = nullptr;
    instance_.Out().destSound.data = nullptr;
    // Replaces the span's parameters that Open loaded.
    instance_.LoadCurrentParams();
}

bool RenderStream::Fail(CommandResult result, int32_t command) {
    // Only the first failure is recorded, so a set-down that fails afterwards cannot hide the
    // cause. The result is false for callers to pass straight on.
    if (result_.result.Ok()) {
        result_.result = std::move(result);
        result_.failedCommand = command;
    }
    return false;
}

bool RenderStream::Command(int32_t command) {
    CommandResult result = instance_.Run(command);
    return result.Ok() || Fail(std::move(result), command);
}

bool RenderStream::Silence(int32_t until, const OutputFn& output) {
    std::fill(outFrames_.begin(), outFrames_.end(), 0);
    while (position_ < until) {
        // The silence goes out in pieces because outFrames_ holds just one block. Adding the
        // smaller of block and remainder cannot pass `until`.
        const int32_t b1 = position_ + std::min(blockFrames_, until - position_);
        if (!Push(position_, b1, output)) return false;
        position_ = b1;
    }
    return true;
}

bool RenderStream::Push(int32_t begin, int32_t end, const OutputFn& output) {
    // Without an output function the effect still runs and its frames are dropped.
    if (!output || begin == end) return true;
    const QvxErrorCode code = output(begin, end, outFrames_.data());
    return code == 0 || Fail({code, 0, "the output of the render pass failed"}, -1);
}

bool RenderStream::Pull(int32_t b0, int32_t b1, const InputFn& input) {
    // Frames outside the sound stay silent. For a block from -100 to 412 and a sound of 300
    // frames, frames 0 to 300 are read to an offset of 100 frames, leaving 100 silent before them
    // and 112 after.
    std::fill(inFrames_.begin(), inFrames_.end(), 0);
    const int32_t begin = std::max(b0, 0);
    const int32_t end = std::min(b1, sound_.frames);
    if (!input || begin >= end) return true;
    const size_t offset = static_cast<size_t>(begin - b0) * bytesPerFrame_;
    const QvxErrorCode code = input(begin, end, inFrames_.data() + offset);
    return code == 0 || Fail({code, 0, "the input of the render pass failed"}, -1);
}

bool RenderStream::Block(int32_t b0, int32_t b1, const InputFn& input, const OutputFn& output) {
    if (!Pull(b0, b1, input)) return false;
    // Whatever the effect leaves unwritten must be silence, not the previous block.
    std::fill(outFrames_.begin(), outFrames_.end(), 0);
    // FillBlock answers the frame that the front of outFrames_ stands for, and Push delivers from
    // there to b1.
    const int32_t outStart = records_.FillBlock(
        {b0, b1, inFrames_.data(), outFrames_.data()},
        instance_.SliderValuesAt(b0, b1, sound_.rate).Ends(), instance_.In(), instance_.Out(),
        instance_.Params());
    ++result_.blocks;
    return Command(QVX_CMD_AUDIO_RENDER) && Push(outStart, b1, output);
}

}  // namespace qvhost
