// A render pass driven as Quorvane drives it and kept open while its input arrives:
// QVX_CMD_AUDIO_SETUP with the requested span [S, E), QVX_CMD_AUDIO_RENDER for blocks of B
// frames from the answered start S' up to E, QVX_CMD_AUDIO_SETDOWN. Every block carries the
// input frames it covers (silence before the sound and after its end) and each slider's value at
// both of its ends, interpolated from the keyframes. Input is pulled and output pushed through
// callbacks, so a caller can stream a sound of any length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <qvhost/CommandResult.h>
#include <qvhost/EffectInstance.h>
#include <qvhost/PassRecords.h>
#include <qvhost/SoundFormat.h>

namespace qvhost {

struct RenderRequest {
    int32_t start = 0;           // S
    int32_t duration = 0;        // E - S
    int32_t blockFrames = 1024;  // B
};

// Fills `frames` with the sound's frames [begin, end), always inside [0, sound.frames).
// A non-zero code stops the pass.
using InputFn = std::function<QvxErrorCode(int32_t begin, int32_t end, void* frames)>;
// Takes the output frames [begin, end); called in order, covering [S, E) exactly once when the
// pass succeeds. A non-zero code stops the pass.
using OutputFn = std::function<QvxErrorCode(int32_t begin, int32_t end, const void* frames)>;

struct RenderPassResult {
    // Success, the first failing command's result, or with failedCommand -1 a host-side
    // failure: kHostErrBadArgument for a request that cannot run, or the code an input or output
    // callback returned (kHostErrIo, say).
    CommandResult result;
    int32_t failedCommand = -1;
    // The span the effect answered at set-up, and the start the pass ran from: the answer,
    // at most E.
    int32_t answeredStart = 0;
    int32_t answeredDuration = 0;
    int32_t runStart = 0;
    int32_t blocks = 0;  // QVX_CMD_AUDIO_RENDER commands sent
};

// A pass kept open while its input arrives: set-up once, blocks as far as the input reaches,
// set-down at the end. Blocks run on the grid of B frames from the run start; a block that an
// Advance target cuts short ends there and the next one returns to the grid, so a stream fed in
// pieces that are multiples of B runs exactly the blocks of one pass fed at once.
class RenderStream {
public:
    // Nothing is sent to the effect until Open.
    RenderStream(EffectInstance& instance, const SoundFormat& sound, const RenderRequest& request);
    // Closes the pass if it is still open.
    ~RenderStream();
    RenderStream(const RenderStream&) = delete;
    RenderStream& operator=(const RenderStream&) = delete;

    // Checks the request and sends QVX_CMD_AUDIO_SETUP; false on failure (see Result).
    bool Open();
    // Renders until the output reaches frame `until` (at most the pass end), pulling input from
    // `input` and pushing output to `output`; false on failure, after which the pass is closed.
    bool Advance(int32_t until, const InputFn& input, const OutputFn& output);
    // QVX_CMD_AUDIO_SETDOWN, once, when set-up left a state or succeeded.
    void Close();

    // The next output frame.
    int32_t Position() const { return position_; }
    const RenderPassResult& Result() const { return result_; }

private:
    bool Fail(CommandResult result, int32_t command);
    bool Command(int32_t command);
    bool Silence(int32_t until, const OutputFn& output);
    bool Push(int32_t begin, int32_t end, const OutputFn& output);
    bool Pull(int32_t b0, int32_t b1, const InputFn& input);
    bool Block(int32_t b0, int32_t b1, const InputFn& input, const OutputFn& output);

    EffectInstance& instance_;
    const SoundFormat sound_;
    const PassRecords records_;
    const RenderRequest request_;
    const size_t bytesPerFrame_;
    const int32_t start_;
    const int32_t end_;
    const int32_t blockFrames_;
    std::vector<unsigned char> inFrames_;
    std::vector<unsigned char> outFrames_;
    RenderPassResult result_;
    bool setupSent_ = false;  // set-up sent and no set-down yet
    bool open_ = false;       // blocks may run
    int32_t position_;  // next output frame
    int32_t next_;      // first frame of the next block the effect renders
};

}  // namespace qvhost
