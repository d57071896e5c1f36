/*
 * Gives a reverb state an independent duplicate in a new handle. The state block is first cloned
 * byte for byte, so at that point the copy still names the source's handles; the filter's are
 * cleared at once, and each line's are replaced in turn before the filter gets its own block.
 * FailCopy therefore needs the number of lines already replaced, so that it releases nothing the
 * source still owns.
 */
#include "../entry/Texts.h"
#include "../host/Commands.h"
#include "LockedBlock.h"
#include "ReverbState.h"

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
    // Tested before anything is allocated, so a rejected source leaves *slot as the caller had it.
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
    // With filterMemory null, FailCopy disposes of the new filter handle without unlocking it.
    if (copy->filterMemory == nullptr) return FailCopy(in, kLineCount, slot, kErrOutOfMemory);
    return kErrNone;
}
