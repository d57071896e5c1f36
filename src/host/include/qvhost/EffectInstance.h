// One instance of an effect, the object a QvxEffectRef points to: its records, its QvxParamList,
// the slider definitions it gave through AddParam, each slider's value and keyframes, and the
// sequence data the effect keeps in it. Commands run through Run, which returns what the effect
// reported.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <qvhost/CommandResult.h>
#include <quorvane/qvx.h>
#include <qvhost/Effect.h>
#include <qvhost/Host.h>
#include <qvhost/Keyframes.h>
#include <qvhost/PassRecords.h>

namespace qvhost {

namespace testing {
class FaultInjection;
}

class EffectInstance {
public:
    // Sliders sit at positions 1..6 of the QvxParamList; in the audio commands their values at the
    // end of the span sit 7 further on. Entries 0 and 7 are the host's own.
    static constexpr int32_t kSliderCount = QVX_PARAM_MAX_SLIDERS;
    static constexpr int32_t kEndOffset = QVX_PARAM_END_OFFSET;
    static constexpr int32_t kParamEntries = QVX_PARAM_LIST_LENGTH;
    static constexpr std::array<int32_t, kSliderCount> kSliderPositions{1, 2, 3, 4, 5, 6};

    // Every slider's value at both ends of a span.
    struct SpanValues {
        std::array<double, kSliderCount> atBegin{};
        std::array<double, kSliderCount> atEnd{};
        SliderEnds Ends() const { return {kSliderPositions, atBegin, atEnd}; }
    };

    explicit EffectInstance(Effect& effect);
    // An instance with no effect behind it: Run fails with kHostErrNoEntry, but the callbacks and
    // the records work, so a test can call the effect's handlers directly with Ref().
    explicit EffectInstance(Host& host);
    // Closes an open pass (QVX_CMD_AUDIO_SETDOWN) and releases the sequence data
    // (QVX_CMD_SEQUENCE_SETDOWN) if the effect still holds either.
    ~EffectInstance();
    EffectInstance(const EffectInstance&) = delete;
    EffectInstance& operator=(const EffectInstance&) = delete;

    QvxEffectRef Ref() { return reinterpret_cast<QvxEffectRef>(this); }
    // The live instance behind `ref`, or null.
    static EffectInstance* FromRef(QvxEffectRef ref);

    Host& GetHost() const { return host_; }
    Effect* GetEffect() const { return effect_; }

    // The records handed to every command. Run keeps the handles (global, sequence, frame data)
    // in step; other fields are the caller's to set.
    QvxHostInRecord& In() { return in_; }
    QvxHostOutRecord& Out() { return out_; }
    // The list points at this instance's entries whatever a command left in it, so writing
    // through it never reaches another's memory.
    QvxParamList Params() {
        for (size_t i = 0; i < entries_.size(); ++i) list_[i] = &entries_[i];
        return list_.data();
    }
    QvxParamDef& Entry(int32_t index) { return entries_.at(static_cast<size_t>(index)); }

    // Runs `command` under this instance's host: refreshes the callbacks and the global data in
    // the in record, moves unlocked blocks when the heap is set to, clears outFlags and message,
    // and afterwards adopts every handle the effect changed in either record (the out record's
    // when both changed). QVX_CMD_PARAMS_SETUP first forgets earlier definitions.
    CommandResult Run(int32_t command);
    CommandResult ParamsSetup() { return Run(QVX_CMD_PARAMS_SETUP); }
    CommandResult SequenceSetup() { return Run(QVX_CMD_SEQUENCE_SETUP); }
    CommandResult SequenceSetdown() { return Run(QVX_CMD_SEQUENCE_SETDOWN); }

    // --- Sliders -------------------------------------------------------------------------------
    // Every QvxParamDef given to AddParam, in call order (slider k is definition k - 1).
    const std::vector<QvxParamDef>& Definitions() const { return definitions_; }
    // A slider's current value; defined sliders start at their definition's value.
    void SetSliderValue(int32_t position, double value);
    double SliderValue(int32_t position) const;
    // Keyframes are sorted by time here.
    void SetKeyframes(int32_t position, std::vector<Keyframe> keys);
    const std::vector<Keyframe>& Keyframes(int32_t position) const;
    double SliderValueAt(int32_t position, double seconds) const;
    // Each slider's value at frames `startFrame` and `endFrame`, with t = frame / rate.
    SpanValues SliderValuesAt(int64_t startFrame, int64_t endFrame, double rate) const;
    // Entries 1..6 get each slider's value at frame `startFrame`, entries 8..13 at `endFrame`,
    // with t = frame / rate.
    void LoadSpanParams(int64_t startFrame, int64_t endFrame, double rate);
    // Entries 1..6 and 8..13 get the current values.
    void LoadCurrentParams();

    void SetQuality(int32_t quality) { in_.quality = quality; }

    // 128-bit digest of the slider values and keyframes: every slider or one.
    QvxParamStateStamp Stamp(int32_t index = QVX_PARAM_INDEX_ALL) const;

    // --- AddParam and ReportProgress -----------------------------------------------------------
    uint32_t AddParamCalls() const { return addParamCalls_; }
    // Called with every progress report; a non-zero return tells the effect to stop.
    using ProgressCallback = std::function<int32_t(int32_t done, int32_t total)>;
    void SetProgressCallback(ProgressCallback callback) { progress_ = std::move(callback); }
    void SetRecordProgress(bool on) { recordProgress_ = on; }
    const std::vector<std::pair<int32_t, int32_t>>& ProgressReports() const { return reports_; }

    // The callbacks' bodies.
    int32_t OnAddParam(int32_t index, const QvxParamDef* def);
    int32_t OnReportProgress(int32_t done, int32_t total);

private:
    struct Slider {
        double value = 0.0;
        std::vector<Keyframe> keys;
    };

    const Slider& SliderAt(int32_t position) const;
    Slider& SliderAt(int32_t position);

    Host& host_;
    Effect* effect_;
    QvxHostInRecord in_{};
    QvxHostOutRecord out_{};
    std::array<QvxParamDef, kParamEntries> entries_{};
    std::array<QvxParamDef*, kParamEntries> list_{};
    std::array<Slider, kSliderCount> sliders_{};
    std::vector<QvxParamDef> definitions_;
    uint32_t addParamCalls_ = 0;
    friend class testing::FaultInjection;
    uint32_t failAddParamAt_ = 0;
    int32_t failAddParamCode_ = 0;
    ProgressCallback progress_;
    bool recordProgress_ = false;
    std::vector<std::pair<int32_t, int32_t>> reports_;
};

}  // namespace qvhost
