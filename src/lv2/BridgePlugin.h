// One LV2 instance of a bridged effect, driven as one open-ended draft-quality render pass per
// activation.
//
// instantiate loads the effect (see EffectPass); activate opens the pass with the control
// values of that moment. A host gives one value per control and block, the value at the
// block's start: run renders each block from that value, continuing the control's slope since
// the previous block to the block's end (held inside the slider's range), allocating nothing
// and calling no service that may block. An effect error in run silences that block; the first
// one is reported through the LV2 log at the next call that may block (deactivate, cleanup).
//
// Sliders the effect fixes when a pass starts (the bundle names them) cannot change in a pass:
// when one moves, run asks the worker (the host's, or a thread of the bridge's own when the
// host offers none) for a fresh pass at the new values, prepared on a second EffectPass off the
// audio thread. The worker runs the input of the last kLeadInSeconds through it first, so the
// fresh pass carries the tail that input leaves, and the bridge crossfades to it once it is
// ready; the worker then closes the old pass. A host may run the worker inside schedule_work
// (hosts do while exporting): the crossfade then starts in the very block of the change. An
// effect may take more from a pass's first block than those sliders (the reverb its low-pass
// coefficient), so the first run after an activation asks for a fresh pass whenever any value
// differs from the activation's, and takes it without a crossfade while nothing is heard yet.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BridgeLog.h"
#include "BundleConfig.h"
#include "EffectPass.h"
#include "InputHistory.h"
#include "OwnWorker.h"
#include "PluginPorts.h"

namespace qvlv2 {

class BridgePlugin {
public:
    // Frames one render command covers at most; the host's longer blocks are split.
    static constexpr uint32_t kMaxRenderFrames = EffectPass::kMaxRenderFrames;
    // Length of the crossfade from a pass to a fresh one.
    static constexpr double kCrossfadeSeconds = 0.02;
    // How long a control takes to reach the host's value where a ramp turned.
    static constexpr double kDeclickSeconds = 0.001;
    // Input a fresh pass runs through before it fades in, at most: most of the longest tails'
    // energy, at a worker's cost of one such stretch rendered per change.
    static constexpr double kLeadInSeconds = 6.0;
    static constexpr int64_t kMaxLeadInFrames = int64_t{1} << 21;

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
    // The host's log, for what the entry points catch.
    const BridgeLog& Log() const { return log_; }

    // The worker's side [worker thread]: prepares or closes a pass.
    LV2_Worker_Status Work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                           uint32_t size, const void* data);
    // A prepared pass arrives [audio thread, between runs].
    LV2_Worker_Status WorkResponse(uint32_t size, const void* data);

    LV2_State_Status Save(LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    // Handles of both passes' heaps, for tests.
    uint64_t NewHandleCalls() const;
    uint64_t LiveHandles() const;

private:
    // What run and the worker tell each other.
    struct WorkMessage {
        enum Kind : uint32_t { kPrepare, kClose, kReady, kFailed } kind;
        uint32_t activation;  // a message of an earlier activation is stale
        uint32_t passIndex;   // into passes_
        SliderValues values;  // for kPrepare
        // kPrepare: the history's frames when asked; kReady: the frames the pass has run.
        int64_t position;
    };

    BridgePlugin(int channels, const LV2_Feature* const* features);
    void MapStateKeys(const LV2_Feature* const* features);

    // True when a slider the effect fixes at pass start differs between the two.
    bool NeedsNewPass(const SliderValues& a, const SliderValues& b) const;
    void RequestPass(const SliderValues& values);
    // Runs the fresh pass over history frames [from, to) at `values`; false when they are
    // gone or the effect fails (`code`).
    bool LeadIn(EffectPass& pass, int64_t from, int64_t to, const SliderValues& values,
                float* input, float* output, QvxErrorCode& code);
    // Renders frames [offset, offset + frames) of the block with the sliders going in a
    // straight line from values_ to `to`.
    void RenderLine(uint32_t offset, uint32_t frames, const SliderValues& to);
    void RenderPiece(uint32_t offset, uint32_t frames, const SliderValues& endValues);
    // Mixes the incoming pass's output into interleavedOut_ along the crossfade.
    void Crossfade(uint32_t frames, const SliderValues& endValues);
    void FinishCrossfade();
    void Silence(uint32_t offset, uint32_t frames);
    void CloseAll();
    void NoteFailure(QvxErrorCode code, const char (&message)[256]);
    void ReportFailure();

    std::array<std::unique_ptr<EffectPass>, 2> passes_;  // the second only with a worker
    std::vector<SliderPort> sliders_;
    std::array<bool, kMaxSliders> newPass_{};  // fixed when a pass starts
    const int channels_;
    BridgeLog log_;

    std::array<const float*, kMaxSliders> controls_{};
    std::vector<const float*> inputs_;
    std::vector<float*> outputs_;
    std::vector<float> interleavedIn_;
    std::vector<float> interleavedOut_;
    std::vector<float> incomingOut_;
    // The worker's buffers for a lead-in.
    std::vector<float> leadInIn_;
    std::vector<float> leadInOut_;
    std::unique_ptr<InputHistory> history_;  // with a second pass

    // Each slider's value where the last rendered piece ended.
    SliderValues values_{};
    // The host's values at the last block's start and that block's length: the slope.
    SliderValues previous_{};
    uint32_t previousFrames_ = 0;
    // What sliders whose port is not connected stay at (the default, or a restored state).
    SliderValues held_{};
    // The same for state:save, which may run while run does.
    std::array<std::atomic<float>, kMaxSliders> published_{};
    bool firstRun_ = false;

    // The pass that renders, and the one fading in (-1: none).
    uint32_t live_ = 0;
    int incoming_ = -1;
    uint32_t crossfadeFrames_ = 1;
    uint32_t declickFrames_ = 1;
    uint32_t crossfadeDone_ = 0;
    // The worker's part: held by every worker job and by what may not run beside one.
    std::mutex workMutex_;
    const LV2_Worker_Schedule* schedule_ = nullptr;
    std::unique_ptr<OwnWorker> ownWorker_;  // when the host offers no worker
    uint32_t activation_ = 0;
    bool passRequested_ = false;
    SliderValues requested_{};  // the values of the last pass asked for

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
