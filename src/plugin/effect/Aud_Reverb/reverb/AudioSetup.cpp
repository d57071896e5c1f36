#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "../cache/ParamStamp.h"
#include "../cache/StoreRestore.h"
#include "../entry/CommandHandlers.h"
#include "../entry/SequenceData.h"
#include "../host/HostAbi.h"
#include "BlockControls.h"
#include "ReverbState.h"

namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();

// The sample just past the requested span. A negative duration asks for no frames, and a span
// that would run past the 32-bit range ends at its top.
int32_t RequestedEnd(const QvxHostInRecord* in) {
    const int64_t end = int64_t{in->startSample} + std::max<int64_t>(0, in->durationSamples);
    return static_cast<int32_t>(std::clamp(end, kInt32Min, kInt32Max));
}

// Drops every saved state when the parameters no longer match the stamp, and stamps anew.
QvxErrorCode DropStatesIfParamsChanged(QvxHostInRecord* in, QvxHostOutRecord* out,
                                       SequenceData* sequence) {
    bool changed = true;
    QvxErrorCode code = ParamStateChanged(in, out, &sequence->paramState, &changed);
    if (code != QVX_ERR_NONE || !changed) return code;
    code = ClearFeedbackCache(in, out, kReverbStateCallbacks, &sequence->cache);
    if (code != QVX_ERR_NONE) return code;
    return StoreParamState(in, out, &sequence->paramState);
}

// A new, empty state in frameData; its lines come with the pass's first block.
QvxErrorCode CreateFreshState(QvxHostInRecord* in, QvxHostOutRecord* out) {
    const QvxHostUtilities* host = in->utilities;
    QvxMemHandle handle = host->NewHandle(sizeof(ReverbState));
    in->frameData = handle;
    if (handle == nullptr) return QVX_ERR_OUT_OF_MEMORY;
    auto* state = static_cast<ReverbState*>(host->LockHandle(handle));
    if (state == nullptr) {
        host->DisposeHandle(handle);
        in->frameData = nullptr;
        return QVX_ERR_OUT_OF_MEMORY;
    }
    state->magic = kReverbStateMagic;
    state->linesReady = 0;
    state->filterReady = 0;
    state->filterHandle = nullptr;
    state->filterMemory = nullptr;
    state->brightnessCoef = 0.0;
    for (WalkShape& shape : state->walkShapes) shape.lengths[0] = 0;
    out->frameData = handle;
    host->UnlockHandle(handle);
    return QVX_ERR_NONE;
}

// One longest Reverb Time before the requested start, and never before sample 0. Worked in
// double: a lead longer than the start (however long) simply starts the pass at 0.
int32_t LeadInStart(const QvxHostInRecord* in, const QvxParamList params) {
    const double lead =
        std::trunc(in->utilities->Ceil(LongestReverbSeconds(params) * in->sourceSound.rate));
    const double start = static_cast<double>(in->startSample) - lead;
    if (!(start > 0.0)) return 0;
    return static_cast<int32_t>(std::min(start, static_cast<double>(kInt32Max)));
}

void AnswerSpan(QvxHostOutRecord* out, int32_t start, int32_t end) {
    out->startSample = std::max(start, 0);
    out->durationSamples =
        static_cast<int32_t>(std::max<int64_t>(0, int64_t{end} - out->startSample));
}

}  // namespace

// Opens a render pass: checks the parameter stamp, records where the pass ends, gives the pass
// its state in frameData (a restored copy at high quality when one lies before the start, else
// a fresh one) and answers the span to run, which always ends where the request ends.
QvxErrorCode AudioSetup(QvxHostInRecord* in, QvxHostOutRecord* out, QvxParamList params, void*) {
    const int32_t end = RequestedEnd(in);
    SequenceData* sequence = InstanceSequence(in);
    if (sequence == nullptr) return QVX_ERR_BAD_STATE;

    const QvxErrorCode code = DropStatesIfParamsChanged(in, out, sequence);
    if (code != QVX_ERR_NONE) return code;
    sequence->passEnd = end;
    if (in->frameData != nullptr) return QVX_ERR_NONE;
    if (!IsUsableRate(in->sourceSound.rate)) return QVX_ERR_UNSUPPORTED_FORMAT;

    if (in->quality == QVX_QUALITY_HIGH) {
        CacheEntry restoredEntry{};
        bool restored = false;
        const QvxErrorCode restoreCode =
            RestoreFeedbackState(in, out, kReverbStateCallbacks, in->sourceSound, in->startSample,
                                 &sequence->cache, &restoredEntry, &restored);
        if (restoreCode != QVX_ERR_NONE) return restoreCode;
        if (restored) {
            in->frameData = restoredEntry.state;
            out->frameData = restoredEntry.state;
            AnswerSpan(out, restoredEntry.position, end);
            return QVX_ERR_NONE;
        }
    }

    const QvxErrorCode freshCode = CreateFreshState(in, out);
    if (freshCode != QVX_ERR_NONE) return freshCode;
    AnswerSpan(out, in->quality == QVX_QUALITY_HIGH ? 0 : LeadInStart(in, params), end);
    return QVX_ERR_NONE;
}

// Closes the pass: disposes of its state and clears frameData whatever the dispose gives. The
// out record is cleared too where it still names the state, so no record holds a dead handle.
QvxErrorCode AudioSetdown(QvxHostInRecord* in, QvxHostOutRecord* out, QvxParamList, void*) {
    if (in->frameData == nullptr) return QVX_ERR_NONE;
    if (SequenceData* sequence = InstanceSequence(in)) sequence->passEnd = 0;
    const QvxMemHandle state = in->frameData;
    const QvxErrorCode code = DisposeReverbState(in, out, state);
    in->frameData = nullptr;
    if (out->frameData == state) out->frameData = nullptr;
    return code;
}
