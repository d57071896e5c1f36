// The effect's view of the host ABI: the contract's own header, whose names the effect uses as
// they are, and two rules for what the host hands over: which rates are usable and how locked
// memory goes back.
#pragma once

#include <cmath>

#include <quorvane/qvx.h>

// Only a positive, finite rate turns a reverb time into a frame count.
inline bool IsUsableRate(double rate) { return rate > 0.0 && std::isfinite(rate); }

// Sample memory stays locked from allocation to release; this is its one way out. Unlocks the
// block only if it was locked (a lock that gave no address left nothing to undo), then disposes
// of it. A null handle is nothing to release.
inline void ReleaseLockedBlock(const QvxHostUtilities* utilities, QvxMemHandle handle,
                               const void* lockedAddress) {
    if (handle == nullptr) return;
    if (lockedAddress != nullptr) utilities->UnlockHandle(handle);
    utilities->DisposeHandle(handle);
}
