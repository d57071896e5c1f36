#include "BridgePlugin.h"

#include <lv2/atom/atom.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <qvhost/CommandCall.h>

namespace qvlv2 {

namespace {

// A stream's pass ends here, far enough below the 32-bit limit that an effect's own span
// arithmetic around the end (a lead-in added to the duration, say) cannot overflow.
constexpr int32_t kPassEnd = int32_t{1} << 30;
// Frames near the end move back by this much, so an activation can run for ever; the low
// bits, and so any frame-aligned rhythm, stay.
constexpr int64_t kFrameRebase = int64_t{1} << 29;
constexpr const char* kStateKeyPrefix = "urn:qvhost:lv2:slider:";

// The bridge takes no progress reports; the host library's callback looks the instance up
// under a lock, which run may not take.
int32_t IgnoreProgress(QvxEffectRef, int32_t, int32_t) { return 0; }

QvxSoundBuffer FloatBuffer(double rate, int channels, int32_t frames, void* data) {
    return {rate, static_cast<int16_t>(channels), QVX_FORMAT_FLOAT, 4, frames, data};
}

std::string JoinPath(const std::string& folder, const std::string& file) {
    if (folder.empty() || folder.back() == '/') return folder + file;
    return folder + "/" + file;
}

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
    std::unique_ptr<BridgePlugin> plugin(new BridgePlugin(channels, rate, features));
    if (!plugin->Load(config, bundlePath)) return nullptr;
    plugin->MapStateKeys(features);
    return plugin;
}

BridgePlugin::BridgePlugin(int channels, double rate, const LV2_Feature* const* features)
    : channels_(channels),
      rate_(rate),
      log_(features),
      inputs_(static_cast<size_t>(channels), nullptr),
      outputs_(static_cast<size_t>(channels), nullptr),
      interleavedIn_(static_cast<size_t>(kMaxRenderFrames) * static_cast<size_t>(channels)),
      interleavedOut_(interleavedIn_.size()) {}

bool BridgePlugin::Load(const BundleConfig& config, const std::string& bundlePath) {
    const std::string path = JoinPath(bundlePath, config.effectFile);
    std::string error;
    effect_ = qvhost::Effect::Load(host_, path, error, config.matchName);
    if (effect_ == nullptr) {
        log_.Error("%s\n", error.c_str());
        return false;
    }
    const auto failed = [&](const char* step, const qvhost::CommandResult& result) {
        log_.Error("%s: the effect failed at %s with code %d: %s\n", path.c_str(), step,
                   result.code, result.message.c_str());
        return false;
    };
    if (const auto setup = effect_->GlobalSetup(); !setup.Ok())
        return failed("global set-up", setup);
    instance_ = std::make_unique<qvhost::EffectInstance>(*effect_);
    if (const auto params = instance_->ParamsSetup(); !params.Ok()) {
        return failed("parameter set-up", params);
    }
    sliders_ = DescribeSliderPorts(instance_->Definitions(), channels_, error);
    if (!error.empty() || static_cast<int>(sliders_.size()) != config.sliders) {
        log_.Error(
            "%s: the effect's sliders no longer match the bundle (%s); write it again "
            "with qvhost lv2\n",
            path.c_str(), error.empty() ? "another count" : error.c_str());
        return false;
    }
    for (size_t k = 0; k < sliders_.size(); ++k) {
        values_[k] = sliders_[k].defaultValue;
        published_[k] = sliders_[k].defaultValue;
    }
    if (const auto sequence = instance_->SequenceSetup(); !sequence.Ok()) {
        return failed("sequence set-up", sequence);
    }
    return true;
}

void BridgePlugin::MapStateKeys(const LV2_Feature* const* features) {
    map_ = static_cast<const LV2_URID_Map*>(FindFeature(features, LV2_URID__map));
    if (map_ == nullptr || map_->map == nullptr) {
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
    if (passOpen_) ClosePass();
    ReportFailure();
    // Sequence set-down, then global set-down, before the host and its heap go.
    instance_.reset();
    effect_.reset();
    if (const size_t left = host_.Heap().LiveHandles(); left != 0) {
        log_.Error("the effect left %zu memory handles behind; they are freed now\n", left);
    }
}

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
    // A host that activates twice gets a new pass rather than two.
    if (passOpen_) ClosePass();
    failed_ = false;
    failureReported_ = false;
    // Hosts set the control ports before they activate (lv2apply does): the pass starts with
    // those values, since the effect sizes its state from them.
    for (size_t k = 0; k < sliders_.size(); ++k) {
        if (controls_[k] != nullptr) values_[k] = ClampToSlider(sliders_[k], *controls_[k]);
        published_[k] = static_cast<float>(values_[k]);
    }
    OpenPass();
}

void BridgePlugin::OpenPass() {
    qvhost::EffectInstance& instance = *instance_;
    for (size_t k = 0; k < sliders_.size(); ++k) {
        instance.SetSliderValue(sliders_[k].position, values_[k]);
    }
    instance.SetQuality(QVX_QUALITY_DRAFT);
    QvxHostInRecord& in = instance.In();
    QvxHostOutRecord& out = instance.Out();
    // A stream has no end the host tells: the pass runs to the last frame it can address.
    in.startSample = 0;
    in.durationSamples = kPassEnd;
    in.sourceSound = FloatBuffer(rate_, channels_, 0, nullptr);
    out.startSample = 0;
    out.durationSamples = kPassEnd;
    out.destSound = in.sourceSound;
    const qvhost::CommandResult setup = instance.Run(QVX_CMD_AUDIO_SETUP);
    if (!setup.Ok()) {
        log_.Error("the effect failed at audio set-up with code %d: %s\n", setup.code,
                   setup.message.c_str());
        if (in.frameData != nullptr) instance.Run(QVX_CMD_AUDIO_SETDOWN);
        return;
    }
    passOpen_ = true;
    position_ = 0;
    runStart_ = std::min(out.startSample, kPassEnd);
    // Frame 0 is the stream's first: a lead-in the effect asks for before it runs on silence,
    // and the first block of the pass (no frames) lets the effect allocate what it needs.
    std::fill(interleavedIn_.begin(), interleavedIn_.end(), 0.0f);
    QvxErrorCode code = 0;
    for (int64_t b0 = runStart_; b0 < 0 && code == 0;) {
        const int64_t b1 = std::min<int64_t>(0, b0 + kMaxRenderFrames);
        code = RenderCommand(static_cast<int32_t>(b0), static_cast<int32_t>(b1 - b0),
                             static_cast<int32_t>(b1));
        b0 = b1;
    }
    const auto first = static_cast<int32_t>(std::max<int64_t>(runStart_, 0));
    if (code == 0) code = RenderCommand(first, 0, first);
    if (code != 0) {
        log_.Error("the effect failed at its first audio block with code %d: %s\n", code,
                   instance.Out().message);
        ClosePass();
    }
}

void BridgePlugin::ClosePass() {
    passOpen_ = false;
    const qvhost::CommandResult setdown = instance_->Run(QVX_CMD_AUDIO_SETDOWN);
    if (!setdown.Ok()) {
        log_.Error("the effect failed at audio set-down with code %d: %s\n", setdown.code,
                   setdown.message.c_str());
    }
}

void BridgePlugin::Deactivate() {
    if (passOpen_) ClosePass();
    ReportFailure();
}

QvxErrorCode BridgePlugin::RenderCommand(int32_t start, int32_t frames, int32_t outStart) {
    qvhost::EffectInstance& instance = *instance_;
    QvxHostInRecord& in = instance.In();
    QvxHostOutRecord& out = instance.Out();
    in.ReportProgress = IgnoreProgress;
    in.startSample = start;
    in.durationSamples = frames;
    in.sourceSound = FloatBuffer(rate_, channels_, frames, interleavedIn_.data());
    out.startSample = outStart;
    out.durationSamples = start + frames - outStart;
    out.destSound = FloatBuffer(rate_, channels_, out.durationSamples, interleavedOut_.data());
    return qvhost::CallCommandInPlace(host_, effect_->Entry(), QVX_CMD_AUDIO_RENDER, in, out,
                                      instance.Params());
}

void BridgePlugin::Run(uint32_t frames) {
    std::array<double, kMaxSliders> target = values_;
    for (size_t k = 0; k < sliders_.size(); ++k) {
        if (controls_[k] != nullptr) target[k] = ClampToSlider(sliders_[k], *controls_[k]);
    }
    const std::array<double, kMaxSliders> start = values_;
    for (uint32_t done = 0; done < frames;) {
        const uint32_t count = std::min(frames - done, kMaxRenderFrames);
        std::array<double, kMaxSliders> end = target;
        // Pieces of a long block end on the straight line from its start to its end.
        if (done + count < frames) {
            const double t = static_cast<double>(done + count) / frames;
            for (size_t k = 0; k < sliders_.size(); ++k) {
                end[k] = start[k] + (target[k] - start[k]) * t;
            }
        }
        RenderPiece(done, count, end);
        done += count;
    }
    for (size_t k = 0; k < sliders_.size(); ++k) {
        published_[k].store(static_cast<float>(values_[k]), std::memory_order_relaxed);
    }
}

void BridgePlugin::RenderPiece(uint32_t offset, uint32_t frames,
                               const std::array<double, kMaxSliders>& endValues) {
    if (!passOpen_) {
        Silence(offset, frames);
        values_ = endValues;
        return;
    }
    if (position_ + frames > kPassEnd) {
        position_ -= kFrameRebase;
        runStart_ -= kFrameRebase;
    }
    // Frames before the start the effect answered are silence, as in a pass of the host's.
    const auto skipped =
        static_cast<uint32_t>(std::clamp<int64_t>(runStart_ - position_, 0, frames));
    Silence(offset, skipped);
    position_ += skipped;
    offset += skipped;
    frames -= skipped;
    if (frames == 0) {
        values_ = endValues;
        return;
    }

    const auto channels = static_cast<size_t>(channels_);
    for (size_t ch = 0; ch < channels; ++ch) {
        const float* input = inputs_[ch];
        for (uint32_t i = 0; i < frames; ++i) {
            interleavedIn_[i * channels + ch] = input != nullptr ? input[offset + i] : 0.0f;
        }
    }
    for (size_t k = 0; k < sliders_.size(); ++k) {
        const int32_t position = sliders_[k].position;
        instance_->Entry(position).value = values_[k];
        instance_->Entry(position + QVX_PARAM_END_OFFSET).value = endValues[k];
    }
    const auto start = static_cast<int32_t>(position_);
    const QvxErrorCode code = RenderCommand(start, static_cast<int32_t>(frames), start);
    if (code != 0) {
        NoteFailure(code, instance_->Out().message);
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
    position_ += frames;
    values_ = endValues;
}

void BridgePlugin::Silence(uint32_t offset, uint32_t frames) {
    for (float* output : outputs_) {
        if (output != nullptr) std::fill(output + offset, output + offset + frames, 0.0f);
    }
}

void BridgePlugin::NoteFailure(QvxErrorCode code, const char (&message)[256]) {
    if (failed_) return;
    failed_ = true;
    failureCode_ = code;
    // The message is the out record's, cut and terminated by the host library.
    std::memcpy(failureMessage_, message, sizeof failureMessage_);
}

void BridgePlugin::ReportFailure() {
    if (!failed_ || failureReported_) return;
    failureReported_ = true;
    log_.Error("the effect failed in run with code %d: %s (those blocks are silent)\n",
               failureCode_, failureMessage_);
}

LV2_State_Status BridgePlugin::Save(LV2_State_Store_Function store, LV2_State_Handle handle) {
    if (map_ == nullptr) return LV2_STATE_ERR_NO_FEATURE;
    for (size_t k = 0; k < sliders_.size(); ++k) {
        const float value = published_[k].load(std::memory_order_relaxed);
        const LV2_State_Status status = store(handle, stateKeys_[k], &value, sizeof value,
                                              floatType_, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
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
        values_[k] = ClampToSlider(sliders_[k], stored);
        published_[k] = static_cast<float>(values_[k]);
    }
    return status;
}

}  // namespace qvlv2
