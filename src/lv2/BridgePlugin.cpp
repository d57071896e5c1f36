/*
 * Renders the host's blocks through a live effect pass and, when a slider that needs a new pass
 * changes, crossfades to a second pass opened on the LV2 worker. Run turns the control ports into
 * target values, requests a pass if needed and cuts the block into pieces. Work opens the spare
 * pass, WorkResponse marks it as incoming, and FinishCrossfade swaps the two. workMutex_ keeps
 * Work apart from activation, deactivation and destruction, while the activation number makes late
 * preparations and answers harmless. Run takes no lock and leaves slider values in published_ for
 * Save.
 */
#include "BridgePlugin.h"

#include <lv2/atom/atom.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qvlv2 {

namespace {

// The slider's symbol follows this prefix to form its state key, so changing either makes earlier
// saved states unreadable for that slider.
constexpr const char* kStateKeyPrefix = "urn:qvhost:lv2:slider:";

}  // namespace

std::unique_ptr<BridgePlugin> BridgePlugin::Create(const BundleConfig& config,
                                                   const std::string& bundlePath, int channels,
                                                   double rate,
                                                   const LV2_Feature* const* features) {
    const BridgeLog log(features);
    // The effect's frame numbers and rate are 32-bit and double; anything else is no rate.
    if (!(rate > 0.0 && rate < 1e7)) {
        log.Error("%s: sample rate %g is not supported\n", config.matchName.c_str(), rate);
        return nullptr;
    }
    std::unique_ptr<BridgePlugin> plugin(new BridgePlugin(channels, features));
    BridgePlugin& p = *plugin;
    // Loading comes first because the defaults, names and symbols used below are read from
    // sliders_.
    p.passes_[0] = EffectPass::Load(config, bundlePath, channels, rate, log, p.sliders_);
    if (p.passes_[0] == nullptr) return nullptr;
    for (size_t k = 0; k < p.sliders_.size(); ++k) {
        p.values_[k] = p.sliders_[k].defaultValue;
        p.published_[k] = p.sliders_[k].defaultValue;
    }
    std::string fixed;
    for (const int32_t position : config.newPassSliders) {
        // Positions count from 1 and the slider arrays from 0: position 3 marks newPass_[2].
        const auto k = static_cast<size_t>(position - 1);
        p.newPass_[k] = true;
        fixed += (fixed.empty() ? "" : ", ") + p.sliders_[k].name;
    }
    // Without such sliders schedule_ stays null and no second pass is loaded, so Run never
    // requests one.
    if (!fixed.empty()) {
        p.schedule_ = static_cast<const LV2_Worker_Schedule*>(
            FindFeature(features, LV2_WORKER__schedule));
        if (p.schedule_ == nullptr || p.schedule_->schedule_work == nullptr) {
            // An unusable schedule feature is treated as absent, so later code need only test
            // schedule_ itself.
            p.schedule_ = nullptr;
            log.Warning(
                "%s: the host offers no LV2 worker, so a change of %s is heard only from the "
                "next activation, or from the first run after one\n",
                config.matchName.c_str(), fixed.c_str());
        } else {
            // The second pass is loaded from the same configuration, so its slider list is not
            // needed and is dropped.
            std::vector<SliderPort> sliders;
            p.passes_[1] = EffectPass::Load(config, bundlePath, channels, rate, log, sliders);
            if (p.passes_[1] == nullptr) return nullptr;
            p.incomingOut_.resize(p.interleavedOut_.size());
        }
    }
    // At least one frame, since Crossfade divides by this number.
    p.crossfadeFrames_ = static_cast<uint32_t>(std::max(1.0, std::round(kCrossfadeSeconds * rate)));
    p.MapStateKeys(features);
    return plugin;
}

// The interleaved buffers hold the largest piece Run renders, so rendering need not resize them.
// interleavedOut_ takes its size from interleavedIn_, which must therefore be declared before it.
BridgePlugin::BridgePlugin(int channels, const LV2_Feature* const* features)
    : channels_(channels),
      log_(features),
      inputs_(static_cast<size_t>(channels), nullptr),
      outputs_(static_cast<size_t>(channels), nullptr),
      interleavedIn_(static_cast<size_t>(kMaxRenderFrames) * static_cast<size_t>(channels)),
      interleavedOut_(interleavedIn_.size()) {}

void BridgePlugin::MapStateKeys(const LV2_Feature* const* features) {
    map_ = static_cast<const LV2_URID_Map*>(FindFeature(features, LV2_URID__map));
    if (map_ == nullptr || map_->map == nullptr) {
        // A null map_ is what makes Save and Restore report a missing feature.
        map_ = nullptr;
        return;
    }
    floatType_ = map_->map(map_->handle, LV2_ATOM__Float);
    for (size_t k = 0; k < sliders_.size(); ++k) {
        const std::string key = kStateKeyPrefix + sliders_[k].symbol;
        stateKeys_[k] = map_->map(map_->handle, key.c_str());
    }
}

// Waits for a worker job in progress, then closes the passes before unloading their effects. A
// failure not yet reported is logged while the instance still exists.
BridgePlugin::~BridgePlugin() {
    const std::lock_guard lock(workMutex_);
    CloseAll();
    ReportFailure();
    for (auto& pass : passes_) {
        if (pass != nullptr) pass->Unload(log_);
    }
}

// Ports run sliders first, then inputs, then outputs. With 3 sliders in stereo, 0 to 2 are
// controls, 3 and 4 inputs, 5 and 6 outputs; higher numbers are ignored. Null data is stored as it
// is, and the readers check for it.
void BridgePlugin::Connect(uint32_t port, void* data) {
    const auto sliders = static_cast<uint32_t>(sliders_.size());
    const auto channels = static_cast<uint32_t>(channels_);
    if (port < sliders) {
        controls_[port] = static_cast<const float*>(data);
    } else if (port < sliders + channels) {
        inputs_[port - sliders] = static_cast<const float*>(data);
    } else if (port < sliders + 2 * channels) {
        outputs_[port - sliders - channels] = static_cast<float*>(data);
    }
}

void BridgePlugin::Activate() {
    // A job of the worker's still running belongs to the activation before.
    const std::lock_guard lock(workMutex_);
    // A host that activates twice gets a new pass rather than two.
    CloseAll();
    // From here on, preparations and answers carrying the old number are ignored.
    ++activation_;
    passRequested_ = false;
    incoming_ = -1;
    failed_ = false;
    failureReported_ = false;
    // Hosts that set the control ports before they activate (lv2apply does) have the pass
    // start with those values; others set them before the first run, which takes them then.
    for (size_t k = 0; k < sliders_.size(); ++k) {
        if (controls_[k] != nullptr) values_[k] = ClampToSlider(sliders_[k], *controls_[k]);
        published_[k] = static_cast<float>(values_[k]);
    }
    // If opening fails the pass stays closed, and RenderPiece gives silence until another pass
    // comes in.
    passes_[live_]->Open(values_, log_);
    // Records what the newest pass was opened with; Run asks for another only when a marked slider
    // differs from this.
    requested_ = values_;
    firstRun_ = true;
}

void BridgePlugin::Deactivate() {
    const std::lock_guard lock(workMutex_);
    CloseAll();
    // Failures noted in Run are logged here, outside the audio thread.
    ReportFailure();
}

// Closes both passes, including one prepared but not yet heard. Callers hold workMutex_, so the
// worker cannot be opening one meanwhile.
void BridgePlugin::CloseAll() {
    for (auto& pass : passes_) {
        if (pass != nullptr) pass->Close(log_);
    }
    incoming_ = -1;
}

// Only sliders marked in newPass_ count; the others can move within a running pass. The comparison
// is exact, so the smallest change of a marked slider is enough.
bool BridgePlugin::NeedsNewPass(const SliderValues& a, const SliderValues& b) const {
    for (size_t k = 0; k < sliders_.size(); ++k) {
        if (newPass_[k] && a[k] != b[k]) return true;
    }
    return false;
}

void BridgePlugin::RequestPass(const SliderValues& values) {
    // `live_ ^ 1` is the spare pass: 1 when 0 is live, 0 when 1 is.
    const WorkMessage message{WorkMessage::kPrepare, activation_, live_ ^ 1u, values};
    // If the host refuses the job nothing is recorded, so the next Run sees the same difference
    // and asks again. The message may live on the stack because LV2 has the host copy it.
    if (schedule_->schedule_work(schedule_->handle, sizeof message, &message) ==
        LV2_WORKER_SUCCESS) {
        passRequested_ = true;
        requested_ = values;
    }
}

LV2_Worker_Status BridgePlugin::Work(LV2_Worker_Respond_Function respond,
                                     LV2_Worker_Respond_Handle handle, uint32_t size,
                                     const void* data) {
    WorkMessage message;
    if (size != sizeof message) return LV2_WORKER_ERR_UNKNOWN;
    // Copied out because the host's buffer need not be aligned for the structure.
    std::memcpy(&message, data, sizeof message);
    const std::lock_guard lock(workMutex_);
    if (message.pass >= passes_.size() || passes_[message.pass] == nullptr) {
        return LV2_WORKER_ERR_UNKNOWN;
    }
    EffectPass& pass = *passes_[message.pass];
    if (message.kind == WorkMessage::kClose) {
        pass.Close(log_);
        return LV2_WORKER_SUCCESS;
    }
    // A preparation from an earlier activation is dropped without an answer: its values are out of
    // date, and Activate has already cleared the pending request.
    if (message.kind != WorkMessage::kPrepare || message.activation != activation_) {
        return LV2_WORKER_SUCCESS;
    }
    // The spare may still be open from the last crossfade, if its close message was not accepted.
    pass.Close(log_);
    // The request is reused as the answer, so the pass index and activation number travel back
    // with it. A failure is answered too, since only an answer clears passRequested_.
    message.kind = pass.Open(message.values, log_) ? WorkMessage::kReady : WorkMessage::kFailed;
    return respond(handle, sizeof message, &message);
}

LV2_Worker_Status BridgePlugin::WorkResponse(uint32_t size, const void* data) {
    WorkMessage message;
    if (size != sizeof message) return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&message, data, sizeof message);
    // A pass prepared for an earlier activation is closed by the next preparation or
    // deactivation.
    if (message.activation != activation_) return LV2_WORKER_SUCCESS;
    passRequested_ = false;
    // A failed preparation is not asked for again until the values move on.
    if (message.kind == WorkMessage::kReady) {
        incoming_ = static_cast<int>(message.pass);
        // The fade starts from zero with the next piece Run renders.
        crossfadeDone_ = 0;
    }
    return LV2_WORKER_SUCCESS;
}

void BridgePlugin::Run(uint32_t frames) {
    // Starting from the current values lets a slider whose port is not connected keep its value.
    SliderValues target = values_;
    for (size_t k = 0; k < sliders_.size(); ++k) {
        if (controls_[k] != nullptr) target[k] = ClampToSlider(sliders_[k], *controls_[k]);
    }
    if (firstRun_) {
        firstRun_ = false;
        // The first block starts at its target instead of gliding there from the values held at
        // activation.
        values_ = target;
        EffectPass& live = *passes_[live_];
        if (schedule_ == nullptr && live.IsOpen() && NeedsNewPass(target, live.OpenedValues())) {
            // Without a worker this is the last chance to honour those values: nothing of the
            // pass has been heard yet. Opening it again allocates, once.
            live.Close(log_);
            live.Open(target, log_);
            requested_ = target;
        }
    }
    // One change at a time: nothing is requested while a preparation is pending or a fade is
    // running. A slider moved meanwhile is not lost, because the comparison with requested_ is
    // made again in each later Run.
    if (schedule_ != nullptr && !passRequested_ && incoming_ < 0 &&
        NeedsNewPass(target, requested_)) {
        RequestPass(target);
    }
    // Kept apart because values_ advances with each piece, while the line must be drawn from the
    // block's first frame.
    const SliderValues start = values_;
    for (uint32_t done = 0; done < frames;) {
        const uint32_t count = std::min(frames - done, kMaxRenderFrames);
        SliderValues end = target;
        // Pieces of a long block end on the straight line from its start to its end.
        if (done + count < frames) {
            // If pieces held 400 frames, a block of 1000 would have ends at t = 0.4 and 0.8. The
            // last piece skips this and takes the target exactly, without rounding.
            const double t = static_cast<double>(done + count) / frames;
            for (size_t k = 0; k < sliders_.size(); ++k) {
                end[k] = start[k] + (target[k] - start[k]) * t;
            }
        }
        RenderPiece(done, count, end);
        done += count;
    }
    for (size_t k = 0; k < sliders_.size(); ++k) {
        // Each value stands alone, so relaxed order is enough for Save to read them from another
        // thread.
        published_[k].store(static_cast<float>(values_[k]), std::memory_order_relaxed);
    }
}

void BridgePlugin::RenderPiece(uint32_t offset, uint32_t frames, const SliderValues& endValues) {
    // A pass that failed to open has nothing to fade from.
    if (!passes_[live_]->IsOpen() && incoming_ >= 0) FinishCrossfade();
    EffectPass& live = *passes_[live_];
    if (!live.IsOpen()) {
        Silence(offset, frames);
        // The values advance during silence too, so a pass that comes in later starts from the
        // current position.
        values_ = endValues;
        return;
    }
    const auto channels = static_cast<size_t>(channels_);
    // Frame i of channel ch goes to i * channels + ch: in stereo, frame 3 of the second channel is
    // sample 7. All inputs are copied before any output is written, so the host may use one buffer
    // for both.
    for (size_t ch = 0; ch < channels; ++ch) {
        const float* input = inputs_[ch];
        for (uint32_t i = 0; i < frames; ++i) {
            interleavedIn_[i * channels + ch] = input != nullptr ? input[offset + i] : 0.0f;
        }
    }
    const QvxErrorCode code =
        live.Render(interleavedIn_.data(), interleavedOut_.data(), frames, values_, endValues);
    if (code != 0) NoteFailure(code, live.Message());
    // The incoming pass renders even when the live one failed, so the fade keeps advancing and a
    // working pass can take over. The mix of that piece is then replaced by silence.
    if (incoming_ >= 0) Crossfade(frames, endValues);
    if (code != 0) {
        Silence(offset, frames);
    } else {
        for (size_t ch = 0; ch < channels; ++ch) {
            float* output = outputs_[ch];
            if (output == nullptr) continue;
            for (uint32_t i = 0; i < frames; ++i) {
                output[offset + i] = interleavedOut_[i * channels + ch];
            }
        }
    }
    // Set only after both passes have rendered, because Crossfade also uses values_ as the piece's
    // start.
    values_ = endValues;
    if (incoming_ >= 0 && crossfadeDone_ >= crossfadeFrames_) FinishCrossfade();
}

void BridgePlugin::Crossfade(uint32_t frames, const SliderValues& endValues) {
    EffectPass& next = *passes_[static_cast<size_t>(incoming_)];
    const auto channels = static_cast<size_t>(channels_);
    const QvxErrorCode code =
        next.Render(interleavedIn_.data(), incomingOut_.data(), frames, values_, endValues);
    // A failing incoming pass counts as silence, so the old pass fades out instead of being mixed
    // with leftover samples.
    if (code != 0) {
        NoteFailure(code, next.Message());
        std::fill(incomingOut_.begin(), incomingOut_.begin() + frames * channels, 0.0f);
    }
    // A straight line from the old pass to the new: the dry sound both carry stays as it is.
    for (uint32_t i = 0; i < frames; ++i) {
        // With a fade of 480 frames and pieces of 256, the first piece runs from 1/480 to 256/480.
        // The second reaches 1 at i = 223 and min holds it there for the rest.
        const double gain =
            std::min(1.0, static_cast<double>(crossfadeDone_ + i + 1) / crossfadeFrames_);
        for (size_t ch = 0; ch < channels; ++ch) {
            float& out = interleavedOut_[i * channels + ch];
            out = static_cast<float>(out + (incomingOut_[i * channels + ch] - out) * gain);
        }
    }
    // May pass crossfadeFrames_, as 512 does 480 above, which is why RenderPiece tests with >=.
    crossfadeDone_ += frames;
}

// Needs incoming_ to be set, which also means schedule_ is not null, since only an answered
// request sets it. The roles are swapped before the close is sent, so the message names a pass
// that Run no longer renders.
void BridgePlugin::FinishCrossfade() {
    const uint32_t old = live_;
    live_ = static_cast<uint32_t>(incoming_);
    incoming_ = -1;
    // The old pass's state goes on the worker; if the host has no room for the message, the
    // next preparation on it closes it first.
    const WorkMessage message{WorkMessage::kClose, activation_, old, {}};
    schedule_->schedule_work(schedule_->handle, sizeof message, &message);
}

void BridgePlugin::Silence(uint32_t offset, uint32_t frames) {
    for (float* output : outputs_) {
        // Clears only this piece's range, leaving earlier pieces of the block as rendered.
        if (output != nullptr) std::fill(output + offset, output + offset + frames, 0.0f);
    }
}

// Keeps the first failure of an activation, since later ones often follow from it. It only copies,
// because it runs on the audio thread; ReportFailure does the logging. The array reference fixes
// the source at 256 bytes.
void BridgePlugin::NoteFailure(QvxErrorCode code, const char (&message)[256]) {
    if (failed_) return;
    failed_ = true;
    failureCode_ = code;
    // The message is the out record's, cut and terminated by the host library.
    std::memcpy(failureMessage_, message, sizeof failureMessage_);
}

void BridgePlugin::ReportFailure() {
    // Logs at most once per activation, so a deactivation followed by destruction does not repeat
    // the report.
    if (!failed_ || failureReported_) return;
    failureReported_ = true;
    log_.Error("the effect failed in run with code %d: %s (those blocks are silent)\n",
               failureCode_, failureMessage_);
}

// Sums over both passes, as each has its own heap; the second exists only when a worker is in use.
uint64_t BridgePlugin::NewHandleCalls() const {
    uint64_t calls = 0;
    for (const auto& pass : passes_) {
        if (pass != nullptr) calls += pass->Heap().NewHandleCalls();
    }
    return calls;
}

uint64_t BridgePlugin::LiveHandles() const {
    uint64_t live = 0;
    for (const auto& pass : passes_) {
        if (pass != nullptr) live += pass->Heap().LiveHandles();
    }
    return live;
}

LV2_State_Status BridgePlugin::Save(LV2_State_Store_Function store, LV2_State_Handle handle) {
    if (map_ == nullptr) return LV2_STATE_ERR_NO_FEATURE;
    for (size_t k = 0; k < sliders_.size(); ++k) {
        // Reads the published copy and not values_, which Run may be changing at the same moment.
        const float value = published_[k].load(std::memory_order_relaxed);
        const LV2_State_Status status = store(handle, stateKeys_[k], &value, sizeof value,
                                              floatType_, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
        // The first value the host cannot store ends the save with the host's own status.
        if (status != LV2_STATE_SUCCESS) return status;
    }
    return LV2_STATE_SUCCESS;
}

LV2_State_Status BridgePlugin::Restore(LV2_State_Retrieve_Function retrieve,
                                       LV2_State_Handle handle) {
    if (map_ == nullptr) return LV2_STATE_ERR_NO_FEATURE;
    LV2_State_Status status = LV2_STATE_SUCCESS;
    for (size_t k = 0; k < sliders_.size(); ++k) {
        size_t size = 0;
        uint32_t type = 0;
        uint32_t flags = 0;
        const void* value = retrieve(handle, stateKeys_[k], &size, &type, &flags);
        // A slider the state does not name keeps its value.
        if (value == nullptr) continue;
        // A value of the wrong type or size is skipped and remembered in the status, while the
        // remaining sliders are still restored.
        if (type != floatType_ || size != sizeof(float)) {
            status = LV2_STATE_ERR_BAD_TYPE;
            continue;
        }
        float stored = 0.0f;
        std::memcpy(&stored, value, sizeof stored);
        // Clamped like a port value, so a stored number outside the slider's range cannot reach
        // the effect. A connected control port replaces it at the next Activate or Run.
        values_[k] = ClampToSlider(sliders_[k], stored);
        published_[k] = static_cast<float>(values_[k]);
    }
    return status;
}

}  // namespace qvlv2
