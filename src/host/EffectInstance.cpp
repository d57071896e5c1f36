/*
 * Keeps the slider values, keyframes and data handles of one instance and sends its commands to
 * the effect. Slider positions count from 1, and a value is held both in its Slider and in two
 * parameter entries, one for the start and one for the end of a span. Run refreshes the input
 * record and takes the global handle from the Effect, while the sequence and frame handles stay
 * with the instance. OnAddParam fills the definitions when the effect describes its parameters,
 * and FromRef leads from an effect's reference back to the live instance.
 */
#include <qvhost/EffectInstance.h>

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include <qvhost/CommandCall.h>
#include <quorvane/qvx.h>
#include <qvhost/Digest128.h>

namespace qvhost {

namespace {

// Live instances, so a QvxEffectRef from an effect is checked before it is followed.
std::mutex registryMutex;
std::unordered_set<const EffectInstance*>& Registry() {
    static std::unordered_set<const EffectInstance*> registry;
    return registry;
}

}  // namespace

EffectInstance::EffectInstance(Effect& effect) : EffectInstance(effect.GetHost()) {
    effect_ = &effect;
}

// An instance made from a Host alone has no effect: Run answers with an error and the destructor
// sends no commands.
EffectInstance::EffectInstance(Host& host) : host_(host), effect_(nullptr) {
    host_.FillInRecord(in_, Ref());
    std::lock_guard lock(registryMutex);
    Registry().insert(this);
}

EffectInstance::~EffectInstance() {
    if (effect_ != nullptr) {
        // Frame data is set down before sequence data, and both while the instance is still
        // registered, so FromRef can find it if the effect calls back.
        if (in_.frameData != nullptr) Run(QVX_CMD_AUDIO_SETDOWN);
        if (in_.sequenceData != nullptr) Run(QVX_CMD_SEQUENCE_SETDOWN);
    }
    std::lock_guard lock(registryMutex);
    Registry().erase(this);
}

EffectInstance* EffectInstance::FromRef(QvxEffectRef ref) {
    auto* instance = reinterpret_cast<EffectInstance*>(ref);
    std::lock_guard lock(registryMutex);
    // The pointer is only looked up, not followed, so a stale or invented reference gives null.
    // The lock ends with this call, so it does not keep the instance alive afterwards.
    return Registry().count(instance) != 0 ? instance : nullptr;
}

CommandResult EffectInstance::Run(int32_t command) {
    if (effect_ == nullptr || effect_->Entry() == nullptr) {
        return {kHostErrNoEntry, 0, "the instance has no effect entry point"};
    }
    // A new parameter setup starts from an empty list; otherwise its definitions would be added
    // behind the old ones and get the wrong positions.
    if (command == QVX_CMD_PARAMS_SETUP) definitions_.clear();
    host_.FillInRecord(in_, Ref());
    in_.globalData = effect_->GlobalData();
    return CallCommand(host_, effect_->Entry(), command, in_, out_, Params());
}

const EffectInstance::Slider& EffectInstance::SliderAt(int32_t position) const {
    // Position 1 is element 0. Position 0 becomes a huge index once converted, so at() throws for
    // it as it does for one past the end.
    return sliders_.at(static_cast<size_t>(position - 1));
}

EffectInstance::Slider& EffectInstance::SliderAt(int32_t position) {
    return sliders_.at(static_cast<size_t>(position - 1));
}

void EffectInstance::SetSliderValue(int32_t position, double value) {
    // SliderAt comes first because it checks the position; the two entry writes below index
    // without a check of their own.
    SliderAt(position).value = value;
    entries_[static_cast<size_t>(position)].value = value;
    entries_[static_cast<size_t>(position + kEndOffset)].value = value;
}

double EffectInstance::SliderValue(int32_t position) const { return SliderAt(position).value; }

void EffectInstance::SetKeyframes(int32_t position, std::vector<Keyframe> keys) {
    // The sort is stable, so keys with the same time keep the order in which they were given.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    SliderAt(position).keys = std::move(keys);
}

const std::vector<Keyframe>& EffectInstance::Keyframes(int32_t position) const {
    return SliderAt(position).keys;
}

double EffectInstance::SliderValueAt(int32_t position, double seconds) const {
    const Slider& slider = SliderAt(position);
    return InterpolateKeyframes(slider.keys, slider.value, seconds);
}

EffectInstance::SpanValues EffectInstance::SliderValuesAt(int64_t startFrame, int64_t endFrame,
                                                          double rate) const {
    // Frames 22050 to 44100 at a rate of 44100 give the times 0.5 and 1.0 seconds. The rate must
    // not be zero.
    const double start = static_cast<double>(startFrame) / rate;
    const double end = static_cast<double>(endFrame) / rate;
    SpanValues values;
    for (size_t k = 0; k < kSliderPositions.size(); ++k) {
        values.atBegin[k] = SliderValueAt(kSliderPositions[k], start);
        values.atEnd[k] = SliderValueAt(kSliderPositions[k], end);
    }
    return values;
}

void EffectInstance::LoadSpanParams(int64_t startFrame, int64_t endFrame, double rate) {
    LoadSliderEnds(Params(), SliderValuesAt(startFrame, endFrame, rate).Ends());
}

// Setting a slider to its own value writes it into both parameter entries again, so start and end
// agree and keyframes play no part.
void EffectInstance::LoadCurrentParams() {
    for (int32_t k = QVX_PARAM_FIRST_SLIDER; k <= kSliderCount; ++k) {
        SetSliderValue(k, SliderValue(k));
    }
}

QvxParamStateStamp EffectInstance::Stamp(int32_t index) const {
    Digest128 digest;
    // The index goes in first, so stamps asked for different indexes are built from different
    // input even when the values match. The number of keys goes in before the keys to mark where
    // one slider's data ends.
    digest.AddValue(index);
    for (int32_t k = QVX_PARAM_FIRST_SLIDER; k <= kSliderCount; ++k) {
        if (index != QVX_PARAM_INDEX_ALL && index != k) continue;
        const Slider& slider = SliderAt(k);
        digest.AddValue(slider.value);
        digest.AddValue(slider.keys.size());
        for (const Keyframe& key : slider.keys) {
            digest.AddValue(key.time);
            digest.AddValue(key.value);
        }
    }
    QvxParamStateStamp stamp;
    digest.Write(stamp.bytes);
    return stamp;
}

int32_t EffectInstance::OnAddParam(int32_t index, const QvxParamDef* def) {
    ++addParamCalls_;
    // Counts refused calls too. With failAddParamAt_ at 3, the third call returns the set code and
    // clears the trigger, so the fourth goes through.
    if (failAddParamAt_ != 0 && addParamCalls_ == failAddParamAt_) {
        failAddParamAt_ = 0;
        return failAddParamCode_;
    }
    // Only "the next position" is offered to effects.
    if (def == nullptr || index != QVX_PARAM_INDEX_NEXT) return kHostErrBadArgument;
    definitions_.push_back(*def);
    const auto position = static_cast<int32_t>(definitions_.size());
    // A definition beyond the last slider is still recorded and accepted, but gets no slider or
    // entry, which keeps the arrays within bounds.
    if (position <= kSliderCount) {
        entries_[static_cast<size_t>(position)] = *def;
        entries_[static_cast<size_t>(position + kEndOffset)] = *def;
        SliderAt(position).value = def->value;
    }
    return 0;
}

int32_t EffectInstance::OnReportProgress(int32_t done, int32_t total) {
    // The report is stored before the callback runs, so it is kept whatever the callback answers.
    // Without a callback the effect gets 0.
    if (recordProgress_) reports_.emplace_back(done, total);
    return progress_ ? progress_(done, total) : 0;
}

}  // namespace qvhost
