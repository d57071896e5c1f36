/*
 * Takes an effect through an audio pass as a host would: set-up, one render per block, set-down,
 * with the samples in guarded buffers. RenderPass drives a GuardedPass through Begin, Step until
 * it returns false, and End. Step cuts the span into blocks, has RenderGuardedBlock run each, and
 * gathers output and call counts in a PassResult, where the first failure is kept for the checks
 * at the end. The buffers are shared by the passes of a thread, so a block's output is copied out
 * before the next render.
 */
#include "GuardedPass.h"

#include <quorvane/qvx.h>

#include <algorithm>
#include <cstring>

#include "CommandChecks.h"
#include "GuardedBuffer.h"
#include "RenderTrap.h"
#include "Verdict.h"

namespace qvvalidate {

namespace {

// An answered start this far before the request would have the host render a great deal it did
// not ask for; no lead-in needs that much.
constexpr int64_t kLongestLeadIn = int64_t{1} << 24;

// A negative count gives zero bytes; converted to size_t unclamped, it would become a huge size.
size_t FrameBytes(const qvhost::SoundFormat& sound, int32_t frames) {
    return static_cast<size_t>(std::max(frames, 0)) * sound.BytesPerFrame();
}

QvxSoundBuffer BufferOf(const qvhost::SoundFormat& sound, int32_t frames, void* data) {
    return {sound.rate, sound.channels, sound.format, sound.bytesPerSample, frames, data};
}

// Kept from block to block, so a pass of equal blocks maps its buffers once.
thread_local GuardedBuffer sourceBuffer(GuardedBuffer::Access::ReadOnly);
thread_local GuardedBuffer destBuffer(GuardedBuffer::Access::ReadWrite);

}  // namespace

// The end is summed in 64 bits: a start of 2147483000 with 1000 frames ends at 2147484000, past
// the int32_t range.
std::string BlockName(const BlockFields& f) {
    return "block " + std::to_string(f.number) + " [" + std::to_string(f.inStart) + ", " +
           std::to_string(int64_t{f.inStart} + f.inDuration) + ")";
}

// Buffer sizes follow sourceFrames and destFrames, not the durations, so a caller can make the two
// differ. A non-null `input` must hold sourceFrames whole frames; null means silence.
qvhost::CommandResult RenderGuardedBlock(qvhost::EffectInstance& instance, const qvhost::SoundFormat& sound,
                                         const BlockFields& fields, const unsigned char* input,
                                         Frames& output, AllocatorCalls* allocatorCalls) {
    const size_t inBytes = FrameBytes(sound, fields.sourceFrames);
    const size_t outBytes = FrameBytes(sound, fields.destFrames);
    // Reserve may move the mappings, so it has to precede any use of Data() or Writable(). The
    // input is filled through the writable view, because the effect's view is read-only.
    sourceBuffer.Reserve(inBytes);
    destBuffer.Reserve(outBytes);
    if (input != nullptr) std::memcpy(sourceBuffer.Writable(), input, inBytes);
    else std::memset(sourceBuffer.Writable(), 0, inBytes);
    // Frames the effect leaves unwritten then read as silence, not as samples of an earlier block.
    std::memset(destBuffer.Writable(), 0, outBytes);

    QvxHostInRecord& in = instance.In();
    QvxHostOutRecord& out = instance.Out();
    in.startSample = fields.inStart;
    in.durationSamples = fields.inDuration;
    in.sourceSound = BufferOf(sound, fields.sourceFrames, fields.nullSource ? nullptr : sourceBuffer.Data());
    out.startSample = fields.outStart;
    out.durationSamples = fields.outDuration;
    out.destSound = BufferOf(sound, fields.destFrames, fields.nullDest ? nullptr : destBuffer.Data());
    const RenderTrap trap{&sourceBuffer, &destBuffer, fields.sourceFrames, fields.destFrames,
                          fields.number, fields.inStart, int64_t{fields.inStart} + fields.inDuration};
    // The trap points at a local, so it is disarmed again before this function returns.
    ArmRenderTrap(&trap);
    // The counters span the process, so calls from other threads during the render are included.
    // Reading them right around Run keeps the buffer work above and the copy below out of the
    // difference.
    const AllocatorCalls before = CountedAllocatorCalls();
    qvhost::CommandResult result = instance.Run(QVX_CMD_AUDIO_RENDER);
    const AllocatorCalls after = CountedAllocatorCalls();
    ArmRenderTrap(nullptr);
    if (allocatorCalls != nullptr) {
        *allocatorCalls = {after.allocations - before.allocations, after.frees - before.frees};
    }
    // The next Reserve may unmap these addresses, so the records must not keep them for later
    // commands.
    in.sourceSound.data = nullptr;
    out.destSound.data = nullptr;

    // Bytes between the page start and the data are writable, so a stray write there raises no
    // fault. For 400 bytes in a 4096-byte page that is 3696 bytes, of which the 64 next to the
    // data are checked.
    if (!destBuffer.SlackIntact()) {
        Fail(AtLastStep("wrote before the start of its " + std::to_string(fields.destFrames) +
                        "-frame output span in " + BlockName(fields) + " of command " +
                        std::to_string(QVX_CMD_AUDIO_RENDER) + " (audio render)"));
    }
    output.assign(destBuffer.Data(), destBuffer.Data() + outBytes);
    return result;
}

// Without a loader of the caller's, parameters are loaded for the span about to run; the lambda
// holds its own copy of the rate.
GuardedPass::GuardedPass(qvhost::EffectInstance& instance, const qvhost::SoundFormat& sound,
                         const Frames& input, const PassRequest& request, SliderLoader sliders)
    : instance_(instance),
      sound_(sound),
      input_(input),
      start_(request.start),
      end_(int64_t{request.start} + request.duration),
      blockFrames_(request.blockFrames),
      sliders_(sliders ? std::move(sliders)
                       : [rate = sound.rate](qvhost::EffectInstance& i, int64_t b0, int64_t b1) {
                             i.LoadSpanParams(b0, b1, rate);
                         }) {}

// Keeps the first failure: when a render fails and the set-down after it fails too, the render is
// reported. Inside the class this name hides the free Fail, hence the qualified call in Begin.
void GuardedPass::Fail(qvhost::CommandResult result, int32_t command, std::string blockName) {
    if (!result_.result.Ok()) return;
    result_.result = std::move(result);
    result_.failedCommand = command;
    result_.failedBlock = std::move(blockName);
}

// Set-up sees the whole request but no samples: zero frames and null data on both sides. Returns
// true when blocks may be stepped.
bool GuardedPass::Begin() {
    result_.start = start_;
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
        // After a failed set-up, set-down runs only if frameData is set. Either way the pass is
        // marked ended, so a later End just returns the result.
        if (instance_.In().frameData != nullptr) End();
        ended_ = true;
        return false;
    }
    const int64_t answered = out.startSample;
    // The effect may answer an earlier start to get a lead-in, up to 16777216 frames, about 350 s
    // at 48000 Hz.
    if (answered < start_ - kLongestLeadIn) {
        qvvalidate::Fail("audio set-up answered a start " + std::to_string(start_ - answered) +
                         " frames before the request");
    }
    // For the request [1000, 5000), an answer of 600 makes the first block start at 600; an answer
    // of 9000 becomes 5000, and no block is rendered.
    next_ = std::min(answered, end_);
    return true;
}

bool GuardedPass::Step() {
    if (ended_ || next_ >= end_) return false;
    const int64_t b0 = next_;
    const int64_t b1 = b0 + std::min(blockFrames_, end_ - b0);
    // Lead-in frames are rendered but not asked for as output. With a request from 1000 and
    // 256-frame blocks from 600, [600, 856) gets outStart 856 and an empty output span, and [856,
    // 1112) gets 1000 and 112 frames.
    const int64_t outStart = std::min(std::max(b0, start_), b1);
    next_ = b1;

    BlockFields fields;
    fields.inStart = static_cast<int32_t>(b0);
    fields.inDuration = static_cast<int32_t>(b1 - b0);
    fields.sourceFrames = fields.inDuration;
    fields.outStart = static_cast<int32_t>(outStart);
    fields.outDuration = static_cast<int32_t>(b1 - outStart);
    fields.destFrames = fields.outDuration;
    fields.number = static_cast<int64_t>(result_.newHandlesPerBlock.size()) + 1;

    // The block's input: the sound's frames where it has them, silence elsewhere.
    const size_t bytesPerFrame = sound_.BytesPerFrame();
    Frames blockInput(FrameBytes(sound_, fields.inDuration), 0);
    const int64_t available = static_cast<int64_t>(bytesPerFrame == 0 ? 0 : input_.size() / bytesPerFrame);
    // Clips the block to the input. With 1000 input frames, block [-100, 156) copies frames 0 to
    // 155 to its own frame 100 onward; a block wholly outside has from >= to and stays silent.
    const int64_t from = std::max<int64_t>(b0, 0);
    const int64_t to = std::min(b1, available);
    if (from < to) {
        std::memcpy(blockInput.data() + static_cast<size_t>(from - b0) * bytesPerFrame,
                    input_.data() + static_cast<size_t>(from) * bytesPerFrame,
                    static_cast<size_t>(to - from) * bytesPerFrame);
    }
    sliders_(instance_, b0, b1);
    const uint64_t newCalls = instance_.GetHost().Heap().NewHandleCalls();
    Frames produced;
    AllocatorCalls allocatorCalls;
    qvhost::CommandResult result =
        RenderGuardedBlock(instance_, sound_, fields, blockInput.data(), produced, &allocatorCalls);
    // Recorded before the result is checked, so a failed block is listed too. Entry i of the three
    // lists belongs to block i + 1, which the numbering above and RequireCleanPass rely on.
    result_.newHandlesPerBlock.push_back(instance_.GetHost().Heap().NewHandleCalls() - newCalls);
    result_.allocatorCallsPerBlock.push_back(allocatorCalls);
    result_.blockSpans.emplace_back(b0, b1);
    if (!result.Ok()) {
        Fail(std::move(result), QVX_CMD_AUDIO_RENDER, BlockName(fields));
        End();
        return false;
    }
    // Frames of the request before the first block the effect ran are silence; a block
    // wholly before the request has an empty output span.
    if (outStart < b1) {
        // Output frame 0 is start_. Blocks follow one another, so this changes the size only
        // before the first output: a start answered as 1500 for a request from 1000 puts in 500
        // silent frames.
        result_.output.resize(static_cast<size_t>(outStart - start_) * bytesPerFrame);
        result_.output.insert(result_.output.end(), produced.begin(), produced.end());
    }
    return next_ < end_;
}

// May be called again: set-down runs once, and later calls return the same result. The current
// parameters are loaded again because sliders_ last loaded those of a block's span.
PassResult GuardedPass::End() {
    if (!ended_) {
        ended_ = true;
        qvhost::CommandResult setdown = instance_.Run(QVX_CMD_AUDIO_SETDOWN);
        if (!setdown.Ok()) Fail(std::move(setdown), QVX_CMD_AUDIO_SETDOWN);
        instance_.LoadCurrentParams();
    }
    return result_;
}

void CheckPassAnswer(const PassResult& pass, const std::string& where) {
    CheckAnswer(pass.result, pass.failedCommand, where, pass.failedBlock);
}

void RequirePassSuccess(const PassResult& pass, const std::string& where) {
    RequireSuccess(pass.result, pass.failedCommand, where, pass.failedBlock);
}

// The frame found counts from pass.start. Block ends ascend, so the first end beyond it names the
// block: with start 1000, frame 150 is 1150, and after [600, 856) and [856, 1112) the third block,
// [1112, 1368), matches.
void RequireCleanPass(const PassResult& pass, const qvhost::SoundFormat& sound, const std::string& where) {
    int64_t frame = 0;
    const std::string bad = FindBadFloat(pass.output, sound, &frame);
    if (bad.empty()) return;
    std::string place;
    for (size_t b = 0; b < pass.blockSpans.size() && place.empty(); ++b) {
        const auto [b0, b1] = pass.blockSpans[b];
        if (pass.start + frame < b1) {
            place = ", from audio render of block " + std::to_string(b + 1) + " [" + std::to_string(b0) + ", " +
                    std::to_string(b1) + ")";
        }
    }
    Fail(where + ": " + bad + " for finite input" + place);
}

// End is called on every path; after a failed set-up or render it only hands back the stored
// result.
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
