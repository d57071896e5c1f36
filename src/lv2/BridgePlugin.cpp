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
    p.passes_[0] = EffectPass::Load(config, bundlePath, channels, rate, log, p.sliders_);
    if (p.passes_[0] == nullptr) return nullptr;
    for (size_t k = 0; k < p.sliders_.size(); ++k) {
        p.held_[k] = p.sliders_[k].defaultValue;
        p.published_[k] = p.sliders_[k].defaultValue;
    }
    p.values_ = p.held_;
    for (const int32_t position : config.newPassSliders) {
        p.newPass_[static_cast<size_t>(position - 1)] = true;
    }
    if (!config.newPassSliders.empty()) {
        p.schedule_ = static_cast<const LV2_Worker_Schedule*>(
            FindFeature(features, LV2_WORKER__schedule));
        if (p.schedule_ == nullptr || p.schedule_->schedule_work == nullptr) {
            BridgePlugin* self = &p;
            p.ownWorker_ = std::make_unique<OwnWorker>(
                [self](LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                       uint32_t size, const void* data) {
                    try {
                        return self->Work(respond, handle, size, data);
                    } catch (const std::exception&) {
                        return LV2_WORKER_ERR_UNKNOWN;
                    }
                },
                [self](uint32_t size, const void* data) { return self->WorkResponse(size, data); });
            p.schedule_ = p.ownWorker_->Schedule();
        }
        std::vector<SliderPort> sliders;
        p.passes_[1] = EffectPass::Load(config, bundlePath, channels, rate, log, sliders);
        if (p.passes_[1] == nullptr) return nullptr;
        p.incomingOut_.resize(p.interleavedOut_.size());
        p.leadInIn_.resize(p.interleavedIn_.size());
        p.leadInOut_.resize(p.interleavedIn_.size());
        const auto leadIn = static_cast<int64_t>(
            std::min(std::ceil(kLeadInSeconds * rate), static_cast<double>(kMaxLeadInFrames)));
        // A second's room for the worker to copy the oldest frames before they are overwritten.
        const auto margin = static_cast<int64_t>(std::ceil(rate)) + kMaxRenderFrames;
        p.history_ = std::make_unique<InputHistory>(channels, leadIn, margin);
    }
    p.crossfadeFrames_ = static_cast<uint32_t>(std::max(1.0, std::round(kCrossfadeSeconds * rate)));
    p.declickFrames_ = static_cast<uint32_t>(std::max(1.0, std::round(kDeclickSeconds * rate)));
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

BridgePlugin::~BridgePlugin() {
    // Its thread finishes the jobs it holds, which take the lock.
    ownWorker_.reset();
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
    ++activation_;
    passRequested_ = false;
    incoming_ = -1;
    failed_ = false;
    failureReported_ = false;
    // Hosts that set the control ports before they activate (lv2apply does) have the pass
    // start with those values; others set them before the first run, which takes them then.
    values_ = held_;
    for (size_t k = 0; k < sliders_.size(); ++k) {
        if (controls_[k] != nullptr) values_[k] = ClampToSlider(sliders_[k], *controls_[k]);
        published_[k] = static_cast<float>(values_[k]);
    }
    passes_[live_]->Open(values_, log_);
    requested_ = values_;
    if (history_ != nullptr) history_->Reset();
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
    const WorkMessage message{WorkMessage::kPrepare, activation_, live_ ^ 1u, values,
                              history_->Written()};
    // A host may run the job and deliver its response inside schedule_work, so the request is
    // noted before it is made.
    const SliderValues before = requested_;
    passRequested_ = true;
    requested_ = values;
    if (schedule_->schedule_work(schedule_->handle, sizeof message, &message) !=
        LV2_WORKER_SUCCESS) {
        passRequested_ = false;
        requested_ = before;
    }
}

bool BridgePlugin::LeadIn(EffectPass& pass, int64_t from, int64_t to, const SliderValues& values,
                          float* input, float* output, QvxErrorCode& code) {
    code = 0;
    while (from < to) {
        const auto frames = static_cast<uint32_t>(std::min<int64_t>(to - from, kMaxRenderFrames));
        if (!history_->Read(from, frames, input)) return false;
        code = pass.Render(input, output, frames, values, values);
        if (code != 0) return false;
        from += frames;
    }
    return true;
}

LV2_Worker_Status BridgePlugin::Work(LV2_Worker_Respond_Function respond,
                                     LV2_Worker_Respond_Handle handle, uint32_t size,
                                     const void* data) {
    WorkMessage message;
    if (size != sizeof message) return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&message, data, sizeof message);
    {
        const std::lock_guard lock(workMutex_);
        if (message.passIndex >= passes_.size() || passes_[message.passIndex] == nullptr) {
            return LV2_WORKER_ERR_UNKNOWN;
        }
        EffectPass& pass = *passes_[message.passIndex];
        if (message.kind == WorkMessage::kClose) {
            pass.Close(log_);
            return LV2_WORKER_SUCCESS;
        }
        if (message.kind != WorkMessage::kPrepare || message.activation != activation_) {
            return LV2_WORKER_SUCCESS;
        }
        pass.Close(log_);
        bool ready = pass.Open(message.values, log_);
        // The lead-in: the input up to the request, then what the audio thread has written
        // while this ran, until little is left for the audio thread to run when the pass
        // arrives.
        constexpr int kCatchUpRounds = 4;
        constexpr int64_t kCatchUpSlack = 1024;
        int64_t done = history_->OldestFor(message.position);
        int64_t end = message.position;
        for (int round = 0; ready; ++round) {
            QvxErrorCode code = 0;
            ready = LeadIn(pass, done, end, message.values, leadInIn_.data(), leadInOut_.data(),
                           code);
            if (code != 0) {
                log_.Error("the effect failed in a fresh pass's lead-in with code %d: %s\n", code,
                           pass.Message());
            }
            done = end;
            end = history_->Written();
            if (end - done <= kCatchUpSlack || round == kCatchUpRounds) break;
        }
        if (!ready) pass.Close(log_);
        message.kind = ready ? WorkMessage::kReady : WorkMessage::kFailed;
        message.position = done;
    }
    // A host may deliver the response at once, and the response may schedule a job.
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
    if (message.kind != WorkMessage::kReady) return LV2_WORKER_SUCCESS;
    // The frames that came after the worker's last look go through the pass here.
    EffectPass& pass = *passes_[message.passIndex];
    QvxErrorCode code = 0;
    if (!LeadIn(pass, message.position, history_->Written(), values_, interleavedIn_.data(),
                incomingOut_.data(), code)) {
        if (code != 0) NoteFailure(code, pass.Message());
        // Overtaken (a worker that stalled for a second) or failed: the next run asks again.
        const WorkMessage close{WorkMessage::kClose, activation_, message.passIndex, {}, 0};
        schedule_->schedule_work(schedule_->handle, sizeof close, &close);
        for (size_t k = 0; k < sliders_.size(); ++k) {
            if (newPass_[k]) requested_[k] = std::nan("");
        }
        return LV2_WORKER_SUCCESS;
    }
    incoming_ = static_cast<int>(message.passIndex);
    crossfadeDone_ = 0;
    // Nothing of the old pass has been heard yet: no crossfade.
    if (history_->Written() == 0) FinishCrossfade();
    return LV2_WORKER_SUCCESS;
}

void BridgePlugin::Run(uint32_t frames) {
    if (ownWorker_ != nullptr) ownWorker_->DeliverResponses();
    // The host's values hold at the block's start; each moves on along its slope since the
    // block before, so a ramp is followed on time and without a staircase.
    SliderValues start = held_;
    for (size_t k = 0; k < sliders_.size(); ++k) {
        if (controls_[k] != nullptr) start[k] = ClampToSlider(sliders_[k], *controls_[k]);
    }
    const bool continued = !firstRun_ && previousFrames_ > 0;
    const double ahead = continued ? 1.0 / previousFrames_ : 0.0;
    const auto along = [&](uint32_t frame) {
        SliderValues line = start;
        for (size_t k = 0; k < sliders_.size(); ++k) {
            if (newPass_[k]) continue;
            const double slope = (start[k] - previous_[k]) * ahead;
            line[k] = ClampToSlider(sliders_[k], start[k] + slope * frame);
        }
        return line;
    };
    // Where a ramp turned, the last block ended off the host's value: reach it over a
    // millisecond rather than in one step (longer would reach past two blocks after a turn).
    bool offLine = false;
    for (size_t k = 0; continued && k < sliders_.size(); ++k) {
        const double tolerance = 1e-4 * (sliders_[k].maximum - sliders_[k].minimum);
        offLine = offLine || (!newPass_[k] && std::abs(values_[k] - start[k]) > tolerance);
    }
    if (!offLine) values_ = start;
    // The effect takes some of a slider's meaning from a pass's first block only (the reverb
    // its low-pass coefficient from Brightness), so the values a host sets after activating
    // get a pass of their own, as a render that starts at them.
    bool unlike = false;
    for (size_t k = 0; firstRun_ && k < sliders_.size(); ++k) {
        unlike = unlike || start[k] != passes_[live_]->OpenedValues()[k];
    }
    firstRun_ = false;
    if (schedule_ != nullptr && !passRequested_ && incoming_ < 0 &&
        (unlike || NeedsNewPass(start, requested_))) {
        RequestPass(start);
    }
    const uint32_t declick = offLine ? std::min(frames, declickFrames_) : 0;
    if (declick > 0) RenderLine(0, declick, along(declick));
    RenderLine(declick, frames - declick, along(frames));
    if (frames > 0) {
        previous_ = start;
        previousFrames_ = frames;
    }
    for (size_t k = 0; k < sliders_.size(); ++k) {
        published_[k].store(static_cast<float>(start[k]), std::memory_order_relaxed);
    }
}

void BridgePlugin::RenderLine(uint32_t offset, uint32_t frames, const SliderValues& to) {
    const SliderValues from = values_;
    for (uint32_t done = 0; done < frames;) {
        const uint32_t count = std::min(frames - done, kMaxRenderFrames);
        SliderValues endValues = to;
        // Pieces of a long block end on the straight line from its start to its end.
        if (done + count < frames) {
            const double t = static_cast<double>(done + count) / frames;
            for (size_t k = 0; k < sliders_.size(); ++k) {
                endValues[k] = from[k] + (to[k] - from[k]) * t;
            }
        }
        RenderPiece(offset + done, count, endValues);
        done += count;
    }
}

void BridgePlugin::RenderPiece(uint32_t offset, uint32_t frames, const SliderValues& endValues) {
    const auto channels = static_cast<size_t>(channels_);
    for (size_t ch = 0; ch < channels; ++ch) {
        const float* input = inputs_[ch];
        for (uint32_t i = 0; i < frames; ++i) {
            interleavedIn_[i * channels + ch] = input != nullptr ? input[offset + i] : 0.0f;
        }
    }
    if (history_ != nullptr) history_->Write(interleavedIn_.data(), frames);
    // A pass that failed to open has nothing to fade from.
    if (!passes_[live_]->IsOpen() && incoming_ >= 0) FinishCrossfade();
    EffectPass& live = *passes_[live_];
    if (!live.IsOpen()) {
        Silence(offset, frames);
        values_ = endValues;
        return;
    }
    const QvxErrorCode code =
        live.Render(interleavedIn_.data(), interleavedOut_.data(), frames, values_, endValues);
    if (code != 0) NoteFailure(code, live.Message());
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
    values_ = endValues;
    if (incoming_ >= 0 && crossfadeDone_ >= crossfadeFrames_) FinishCrossfade();
}

void BridgePlugin::Crossfade(uint32_t frames, const SliderValues& endValues) {
    EffectPass& next = *passes_[static_cast<size_t>(incoming_)];
    const auto channels = static_cast<size_t>(channels_);
    const QvxErrorCode code =
        next.Render(interleavedIn_.data(), incomingOut_.data(), frames, values_, endValues);
    if (code != 0) {
        NoteFailure(code, next.Message());
        std::fill(incomingOut_.begin(), incomingOut_.begin() + frames * channels, 0.0f);
    }
    // A straight line from the old pass to the new: the dry sound both carry stays as it is,
    // and at its end the new pass's samples are exact (the difference is taken in double).
    for (uint32_t i = 0; i < frames; ++i) {
        const double gain =
            std::min(1.0, static_cast<double>(crossfadeDone_ + i + 1) / crossfadeFrames_);
        for (size_t ch = 0; ch < channels; ++ch) {
            float& out = interleavedOut_[i * channels + ch];
            const double from = out;
            out = static_cast<float>(from + (incomingOut_[i * channels + ch] - from) * gain);
        }
    }
    crossfadeDone_ += frames;
}

void BridgePlugin::FinishCrossfade() {
    const uint32_t old = live_;
    live_ = static_cast<uint32_t>(incoming_);
    incoming_ = -1;
    // The old pass's state goes on the worker; if the host has no room for the message, the
    // next preparation on it closes it first.
    const WorkMessage message{WorkMessage::kClose, activation_, old, {}, 0};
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
    uint64_t handles = 0;
    for (const auto& pass : passes_) {
        if (pass != nullptr) handles += pass->Heap().LiveHandles();
    }
    return handles;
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
        if (type != floatType_ || size != sizeof(float)) {
            status = LV2_STATE_ERR_BAD_TYPE;
            continue;
        }
        float stored = 0.0f;
        std::memcpy(&stored, value, sizeof stored);
        held_[k] = ClampToSlider(sliders_[k], stored);
        published_[k] = static_cast<float>(held_[k]);
    }
    return status;
}

}  // namespace qvlv2
