// Copying and disposing of a whole reverb state, the pair the feedback cache is handed, and the
// byte copy of a handle that every copy is built on.
#include <cstdint>
#include <cstring>

#include "../entry/Texts.h"
#include "../host/HostAbi.h"
#include "ReverbState.h"

QvxErrorCode CloneMemHandle(QvxHostInRecord* in, QvxHostOutRecord* out, const char* failureText,
                            QvxMemHandle source, QvxMemHandle* slot) {
    const QvxHostUtilities* utilities = in->utilities;
    const uint64_t size = utilities->GetHandleSize(source);
    *slot = utilities->NewHandle(size);
    // A block of some size without an address cannot take the copy; that is out of memory too.
    if (*slot != nullptr && size != 0 && (**slot == nullptr || *source == nullptr)) {
        utilities->DisposeHandle(*slot);
        *slot = nullptr;
    }
    if (*slot == nullptr) return ReportError(in, out, QVX_ERR_OUT_OF_MEMORY, failureText);
    if (size != 0) std::memcpy(**slot, *source, size);
    return QVX_ERR_NONE;
}

namespace {

ReverbState* StateOf(QvxMemHandle handle) {
    return handle == nullptr ? nullptr : static_cast<ReverbState*>(*handle);
}

// Releases what a failed copy obtained: the lines copied completely (last first), its filter
// block, then the copy's own handle. Lines not yet copied still name the source's handles.
QvxErrorCode FailCopy(QvxHostInRecord* in, int completeLines, QvxMemHandle* slot,
                      QvxErrorCode result) {
    ReverbState* copy = StateOf(*slot);
    if (copy != nullptr) {
        for (int k = completeLines - 1; k >= 0; --k) FreeDelayLine(in, &copy->lines[k]);
        ReleaseLockedBlock(in->utilities, copy->filterHandle, copy->filterMemory);
    }
    in->utilities->DisposeHandle(*slot);
    *slot = nullptr;
    return result;
}

}  // namespace

QvxErrorCode CopyReverbState(QvxHostInRecord* in, QvxHostOutRecord* out, QvxMemHandle source,
                             QvxMemHandle* slot) {
    const ReverbState* original = StateOf(source);
    if (original == nullptr || original->magic != kReverbStateMagic) {
        return ReportBadCache(in, out);
    }

    QvxErrorCode result = CloneMemHandle(in, out, GetText(in, kTextOutOfMemory), source, slot);
    if (result != QVX_ERR_NONE) return result;
    ReverbState* copy = StateOf(*slot);
    if (copy == nullptr) return FailCopy(in, 0, slot, ReportOutOfMemory(in, out));
    copy->magic = original->magic;
    copy->linesReady = original->linesReady;
    // Until its own filter block exists the copy must not name the source's.
    copy->filterHandle = nullptr;
    copy->filterMemory = nullptr;

    for (int k = 0; k < kLineCount; ++k) {
        result = CopyDelayLine(in, out, GetText(in, kTextOutOfMemory), &original->lines[k],
                               &copy->lines[k]);
        if (result != QVX_ERR_NONE) return FailCopy(in, k, slot, result);
    }

    copy->filterReady = original->filterReady;
    copy->channels = original->channels;
    copy->brightnessCoef = original->brightnessCoef;
    result = CloneMemHandle(in, out, GetText(in, kTextOutOfMemory), original->filterHandle,
                            &copy->filterHandle);
    if (result != QVX_ERR_NONE) return FailCopy(in, kLineCount, slot, result);
    copy->filterMemory = static_cast<double*>(in->utilities->LockHandle(copy->filterHandle));
    if (copy->filterMemory == nullptr) return FailCopy(in, kLineCount, slot, QVX_ERR_OUT_OF_MEMORY);
    return QVX_ERR_NONE;
}

QvxErrorCode DisposeReverbState(QvxHostInRecord* in, QvxHostOutRecord*, QvxMemHandle handle) {
    if (handle == nullptr || *handle == nullptr) return QVX_ERR_NONE;
    auto* state = static_cast<ReverbState*>(*handle);
    if (state->filterReady != 0 && state->filterHandle != nullptr) {
        in->utilities->UnlockHandle(state->filterHandle);
        in->utilities->DisposeHandle(state->filterHandle);
    }
    if (state->linesReady != 0) {
        for (DelayLine& line : state->lines) FreeDelayLine(in, &line);
    }
    in->utilities->DisposeHandle(handle);
    return QVX_ERR_NONE;
}
