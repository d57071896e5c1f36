/*
 * Renders a whole span in one call by driving a RenderStream from Open to Close, and supplies
 * input and output functions that work on plain memory.
 */
#include <qvhost/RenderPass.h>

#include <cstring>

#include <quorvane/qvx.h>

namespace qvhost {

RenderPassResult RunRenderPass(EffectInstance& instance, const SoundFormat& sound,
                               const RenderRequest& request, const InputFn& input,
                               const OutputFn& output) {
    RenderStream pass(instance, sound, request);
    if (pass.Open()) pass.Advance(request.start + request.duration, input, output);
    // Runs after a failure too, and before Result, so that a failing set-down is still reported.
    pass.Close();
    return pass.Result();
}

// Captures the bare pointer, so the frames must outlive the returned function. Frame 0 lies at
// `frames`.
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

// Holds a reference to `dest`, which must outlive the function and grows as needed. With
// firstFrame 100 and 4 bytes per frame, frame 110 goes to byte 40.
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
