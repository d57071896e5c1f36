// One LV2 instance of a bridged effect: the host library's host, the effect and one effect
// instance, driven as one open-ended draft-quality render pass per activation.
//
// instantiate runs global, parameter and sequence set-up; activate opens the pass and renders
// a priming block of no frames, so the effect allocates its pass state (the reverb its delay
// lines) there; run then renders the host's blocks with each slider's value at the block's
// start (the previous block's end) and end (its port now), allocating nothing and calling no
// service that may block. An effect error in run silences that block; the first one is
// reported through the LV2 log at the next call that may block (deactivate, cleanup).
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BridgeLog.h"
#include "BundleConfig.h"
#include <qvhost/Effect.h>
#include <qvhost/EffectInstance.h>
#include <qvhost/Host.h>
#include "PluginPorts.h"

namespace qvlv2 {

class BridgePlugin {
public:
    // Frames one render command covers at most; the host's longer blocks are split.
    static constexpr uint32_t kMaxRenderFrames = 4096;

    // Null after logging the reason when the effect cannot be loaded or set up.
    static std::unique_ptr<BridgePlugin> Create(const BundleConfig& config,
                                                const std::string& bundlePath, int channels,
                                                double rate, const LV2_Feature* const* features);
    ~BridgePlugin();
    BridgePlugin(const BridgePlugin&) = delete;
    BridgePlugin& operator=(const BridgePlugin&) = delete;

    void Connect(uint32_t port, void* data);
    void Activate();
    void Run(uint32_t frames);
    void Deactivate();

    LV2_State_Status Save(LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    const qvhost::HandleHeap& Heap() const { return host_.Heap(); }

private:
    BridgePlugin(int channels, double rate, const LV2_Feature* const* features);
    bool Load(const BundleConfig& config, const std::string& bundlePath);
    void MapStateKeys(const LV2_Feature* const* features);

    // The input buffer's frames already interleaved; `outStart` as the pass protocol sets it.
    QvxErrorCode RenderCommand(int32_t start, int32_t frames, int32_t outStart);
    void RenderPiece(uint32_t offset, uint32_t frames,
                     const std::array<double, kMaxSliders>& endValues);
    void Silence(uint32_t offset, uint32_t frames);
    void OpenPass();
    void ClosePass();
    void NoteFailure(QvxErrorCode code, const char (&message)[256]);
    void ReportFailure();

    qvhost::Host host_;
    std::unique_ptr<qvhost::Effect> effect_;
    std::unique_ptr<qvhost::EffectInstance> instance_;
    std::vector<SliderPort> sliders_;
    const int channels_;
    const double rate_;
    BridgeLog log_;

    std::array<const float*, kMaxSliders> controls_{};
    std::vector<const float*> inputs_;
    std::vector<float*> outputs_;
    std::vector<float> interleavedIn_;
    std::vector<float> interleavedOut_;

    // Each slider's value at the end of the last block: the next block's start.
    std::array<double, kMaxSliders> values_{};
    // The same for state:save, which may run while run does.
    std::array<std::atomic<float>, kMaxSliders> published_{};

    bool passOpen_ = false;
    int64_t position_ = 0;  // pass frame of the host's next frame
    int64_t runStart_ = 0;  // the effect's answered start; frames before it stay silent

    // The first failure in run since activation, reported later.
    bool failed_ = false;
    bool failureReported_ = false;
    QvxErrorCode failureCode_ = 0;
    char failureMessage_[256] = {};

    const LV2_URID_Map* map_ = nullptr;
    LV2_URID floatType_ = 0;
    std::array<LV2_URID, kMaxSliders> stateKeys_{};
};

}  // namespace qvlv2
