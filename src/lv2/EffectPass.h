// One bridged effect under a host of its own (its heap, its instance) and the open-ended
// draft-quality render pass it runs. The bridge keeps two, so a fresh pass can be prepared on
// one (off the audio thread, by the worker) while the other renders: a host of the host
// library serves one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BridgeLog.h"
#include "BundleConfig.h"
#include "PluginPorts.h"
#include <qvhost/Effect.h>
#include <qvhost/EffectInstance.h>
#include <qvhost/Host.h>
#include <qvhost/PassRecords.h>

namespace qvlv2 {

using SliderValues = std::array<double, kMaxSliders>;

class EffectPass {
public:
    // Frames one render command covers at most.
    static constexpr uint32_t kMaxRenderFrames = 4096;

    // Loads the bundle's effect and runs global, parameter and sequence set-up; null after
    // logging the reason. `sliders` gets the effect's slider ports.
    static std::unique_ptr<EffectPass> Load(const BundleConfig& config,
                                            const std::string& bundlePath, int channels,
                                            double rate, const BridgeLog& log,
                                            std::vector<SliderPort>& sliders);
    // Sequence and global set-down, logging the handles the effect left behind.
    void Unload(const BridgeLog& log);
    ~EffectPass() = default;
    EffectPass(const EffectPass&) = delete;
    EffectPass& operator=(const EffectPass&) = delete;

    // Opens a pass from frame 0 with the sliders at `values`: audio set-up, the lead-in the
    // effect asks for on silence, and a first block of no frames in which the effect allocates
    // its pass state. Allocates; false after logging a failure.
    bool Open(const SliderValues& values, const BridgeLog& log);
    // Closes an open pass (audio set-down), logging a failure.
    void Close(const BridgeLog& log);
    bool IsOpen() const { return open_; }
    // The values the pass was opened with.
    const SliderValues& OpenedValues() const { return opened_; }

    // Renders the pass's next `frames` frames (at most kMaxRenderFrames) of interleaved
    // `input` into `output`, each slider going from `start` to `end`; frames before the start
    // the effect answered are silence. Allocates nothing. The effect's code; its message is in
    // Message().
    QvxErrorCode Render(const float* input, float* output, uint32_t frames,
                        const SliderValues& start, const SliderValues& end);
    const char (&Message())[256] { return instance_->Out().message; }

    const qvhost::HandleHeap& Heap() const { return host_.Heap(); }

private:
    EffectPass(int channels, double rate);

    // One render command for the pass frames [start, start + frames), each slider going from
    // `begin` to `end`.
    QvxErrorCode RenderCommand(const float* input, float* output, int32_t start, int32_t frames,
                               const SliderValues& begin, const SliderValues& end);

    // Destroyed in reverse: sequence set-down, then global set-down, then the host and heap.
    qvhost::Host host_;
    std::unique_ptr<qvhost::Effect> effect_;
    std::unique_ptr<qvhost::EffectInstance> instance_;
    std::vector<int32_t> positions_;  // of the sliders with ports, in the ParamList
    const int channels_;
    // A stream's pass, requested from frame 0 to the last frame it can address.
    const qvhost::PassRecords records_;

    bool open_ = false;
    SliderValues opened_{};
    int64_t position_ = 0;  // pass frame of the next frame
    int64_t runStart_ = 0;  // the effect's answered start; frames before it stay silent
};

}  // namespace qvlv2
