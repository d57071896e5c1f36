// One whole render pass, from set-up to set-down, through a RenderStream; and the callbacks for
// a sound held in memory.
#pragma once

#include <cstdint>
#include <vector>

#include <qvhost/RenderStream.h>

namespace qvhost {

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
