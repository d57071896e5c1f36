/*
 * Releases the filter block and the lines that the state's ready flags mark as built, then the
 * state's handle, which goes last because the others are named inside its block.
 */
#include "../host/Commands.h"
#include "ReverbState.h"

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
