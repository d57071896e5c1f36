// Copying and disposing of a whole reverb state, the pair the feedback cache is handed, and the
// byte copy of a handle that every copy is built on.
#include <cstdint>
#include <cstring>

#include "../entry/Texts.h"
#include "../host/Commands.h"
#include "ReverbState.h"

ErrorCode CloneMemHandle(HostInRecord* in, HostOutRecord* out, const char* failureText,
                         MemHandle source, MemHandle* slot) {
    const HostUtilities* utilities = in->utilities;
    const uint64_t size = utilities->GetHandleSize(source);
    *slot = utilities->NewHandle(size);
    // A block of some size without an address cannot take the copy; that is out of memory too.
    if (*slot != nullptr && size != 0 && (**slot == nullptr || *source == nullptr)) {
        utilities->DisposeHandle(*slot);
        *slot = nullptr;
    }
    if (*slot == nullptr) return ReportError(in, out, kErrOutOfMemory, failureText);
    if (size != 0) std::memcpy(**slot, *source, size);
    return kErrNone;
}

namespace {

ReverbState* StateOf(MemHandle handle) {
    return handle == nullptr ? nullptr : static_cast<ReverbState*>(*handle);
}

// Releases what a failed copy obtained: the lines copied completely (last first), its filter
// block, then the copy's own handle. Lines not yet copied still name the source's handles.
ErrorCode FailCopy(HostInRecord* in, int completeLines, MemHandle* slot, ErrorCode result) {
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

ErrorCode CopyReverbState(HostInRecord* in, HostOutRecord* out, MemHandle source, MemHandle* slot) {
    const ReverbState* original = StateOf(source);
    if (original == nullptr || original->magic != kReverbStateMagic) {
        return ReportBadCache(in, out);
    }

    ErrorCode result = CloneMemHandle(in, out, GetText(in, kTextOutOfMemory), source, slot);
    if (result != kErrNone) return result;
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
        if (result != kErrNone) return FailCopy(in, k, slot, result);
    }

    copy->filterReady = original->filterReady;
    copy->channels = original->channels;
    copy->brightnessCoef = original->brightnessCoef;
    result = CloneMemHandle(in, out, GetText(in, kTextOutOfMemory), original->filterHandle,
                            &copy->filterHandle);
    if (result != kErrNone) return FailCopy(in, kLineCount, slot, result);
    copy->filterMemory = static_cast<double*>(in->utilities->LockHandle(copy->filterHandle));
    if (copy->filterMemory == nullptr) return FailCopy(in, kLineCount, slot, kErrOutOfMemory);
    return kErrNone;
}

ErrorCode DisposeReverbState(HostInRecord* in, HostOutRecord*, MemHandle handle) {
    if (handle == nullptr || *handle == nullptr) return kErrNone;
    auto* state = static_cast<ReverbState*>(*handle);
    if (state->filterReady != 0 && state->filterHandle != nullptr) {
        in->utilities->UnlockHandle(state->filterHandle);
        in->utilities->DisposeHandle(state->filterHandle);
    }
    if (state->linesReady != 0) {
        for (DelayLine& line : state->lines) FreeDelayLine(in, &line);
    }
    in->utilities->DisposeHandle(handle);
    return kErrNone;
}
