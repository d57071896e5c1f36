// Sample memory stays locked from allocation to release; this is its one way out.
#pragma once

#include "../host/HostAbi.h"

// Unlocks the block only if it was locked (a lock that gave no address left nothing to undo),
// then disposes of it. A null handle is nothing to release.
inline void ReleaseLockedBlock(const HostUtilities* utilities, MemHandle handle,
                               const void* lockedAddress) {
    if (handle == nullptr) return;
    if (lockedAddress != nullptr) utilities->UnlockHandle(handle);
    utilities->DisposeHandle(handle);
}
