// One render pass driven as Quorvane drives it: QVX_CMD_AUDIO_SETUP with the requested span [S, E),
// QVX_CMD_AUDIO_RENDER for blocks of B frames from the answered start S' up to E, QVX_CMD_AUDIO_SETDOWN.
// Every block carries the input frames it covers (silence before the sound and after its end)
// and each slider's value at both of its ends, interpolated from the keyframes. Input is pulled
// and output pushed through callbacks, so a caller can stream a sound of any length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <qvhost/CommandResult.h>
#include <qvhost/EffectInstance.h>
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

// Runs one pass on `instance` (its quality and sliders as set). The set-down is sent after the
// last block, after a failing block, and after a failed set-up that left a state behind.
RenderPassResult RunRenderPass(EffectInstance& instance, const SoundFormat& sound,
                               const RenderRequest& request, const InputFn& input,
                               const OutputFn& output);

// Input from frames in memory (the whole sound, `sound.frames` frames).
InputFn InputFromMemory(const void* frames, const SoundFormat& sound);
// Output into `dest`, frame f at byte (f - firstFrame) * bytes per frame; `dest` grows as needed.
OutputFn OutputToMemory(std::vector<unsigned char>& dest, int32_t firstFrame,
                        const SoundFormat& sound);

}  // namespace qvhost
