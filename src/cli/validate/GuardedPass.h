// Render passes driven block by block as a host drives them, with buffers that hold exactly the
// frames the records name and end against a protected page (GuardedBuffer.h). Any write outside
// the output span, or into the input, fails the test at the block that did it. The validator drives passes itself
// rather than through the host library's render pass, because it checks every block and must
// also send records no well-behaved host would.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <qvhost/CommandResult.h>
#include <qvhost/EffectInstance.h>
#include "AllocatorCalls.h"
#include "SampleChecks.h"
#include <qvhost/SoundFormat.h>

namespace qvvalidate {

// The fields of one render command; the buffers hold sourceFrames and destFrames frames.
struct BlockFields {
    int32_t inStart = 0;
    int32_t inDuration = 0;
    int32_t outStart = 0;
    int32_t outDuration = 0;
    int32_t sourceFrames = 0;
    int32_t destFrames = 0;
    bool nullSource = false;  // data null, whatever the frame counts say
    bool nullDest = false;
    int64_t number = 1;  // its place in the pass, from 1, for reports
};

// "block B [b0, b1)".
std::string BlockName(const BlockFields& fields);

// Sends QVX_CMD_AUDIO_RENDER with `fields`, the input frames `input` (sourceFrames of them, or
// silence when null) and guarded buffers; the output lands in `output`. The records' formats
// are `sound`'s. `allocatorCalls`, when given, gets the C allocator's calls during the command.
qvhost::CommandResult RenderGuardedBlock(qvhost::EffectInstance& instance, const qvhost::SoundFormat& sound,
                                         const BlockFields& fields, const unsigned char* input,
                                         Frames& output, AllocatorCalls* allocatorCalls = nullptr);

struct PassRequest {
    int32_t start = 0;
    int32_t duration = 0;
    int32_t blockFrames = 4096;
};

struct PassResult {
    qvhost::CommandResult result;
    int32_t failedCommand = -1;  // the command that failed, when one did
    std::string failedBlock;     // and its block, when it was a render
    Frames output;               // frames [start, start + duration) as far as the pass ran
    // NewHandle calls the effect made during each render block, in order.
    std::vector<uint64_t> newHandlesPerBlock;
    // And the C allocator's calls.
    std::vector<AllocatorCalls> allocatorCallsPerBlock;
    // Each render block's [b0, b1), in order.
    std::vector<std::pair<int64_t, int64_t>> blockSpans;
    int64_t start = 0;  // the request's, frame 0 of `output`
    bool Ok() const { return result.Ok(); }
};

// Loads the slider entries for the block [b0, b1); by default from the instance's values and
// keyframes at both ends.
using SliderLoader = std::function<void(qvhost::EffectInstance&, int64_t b0, int64_t b1)>;

// CheckAnswer and RequireSuccess (CommandChecks.h) of the pass's failed command and block.
void CheckPassAnswer(const PassResult& pass, const std::string& where);
void RequirePassSuccess(const PassResult& pass, const std::string& where);
// RequireCleanFloats (SampleChecks.h) of the pass's output, naming the block of the first bad sample.
void RequireCleanPass(const PassResult& pass, const qvhost::SoundFormat& sound, const std::string& where);

// One pass, step by step, so that two instances' passes can be interleaved.
class GuardedPass {
public:
    // `input` holds the sound's frames; frames outside it are silence.
    GuardedPass(qvhost::EffectInstance& instance, const qvhost::SoundFormat& sound,
                const Frames& input, const PassRequest& request, SliderLoader sliders = {});
    // Audio set-up; false when it failed (the set-down has then run when a state was left).
    bool Begin();
    // The next block; false when the pass is over or a block failed.
    bool Step();
    // Audio set-down; the result of the pass.
    PassResult End();

private:
    void Fail(qvhost::CommandResult result, int32_t command, std::string blockName = {});

    qvhost::EffectInstance& instance_;
    const qvhost::SoundFormat sound_;
    const Frames& input_;
    const int64_t start_;
    const int64_t end_;
    const int64_t blockFrames_;
    SliderLoader sliders_;
    int64_t next_ = 0;
    bool ended_ = false;
    PassResult result_;
};

// A whole pass: Begin, every Step, End.
PassResult RenderPass(qvhost::EffectInstance& instance, const qvhost::SoundFormat& sound,
                      const Frames& input, const PassRequest& request, SliderLoader sliders = {});

}  // namespace qvvalidate
