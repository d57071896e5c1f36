// The effect's view of the host ABI: the contract's records under the short names the effect's
// code uses, and two rules for what the host hands over: which rates are usable and how locked
// memory goes back. The layout itself, and every check of it, is the contract's own header.
#pragma once

#include <cmath>

#include <quorvane/qvx.h>

using ErrorCode = QvxErrorCode;
using MemHandle = QvxMemHandle;
using EffectRef = QvxEffectRef;
using ParamStateStamp = QvxParamStateStamp;
using SoundBuffer = QvxSoundBuffer;
using HostUtilities = QvxHostUtilities;
using SuiteBroker = QvxSuiteBroker;
using ParamUtilsSuite3 = QvxParamUtilsSuite3;
using StringKeyEntry = QvxStringKeyEntry;
using StringKeyList = QvxStringKeyList;
using ParamDef = QvxParamDef;
using ParamList = QvxParamList;
using AddParamFn = QvxAddParamFn;
using ReportProgressFn = QvxReportProgressFn;
using LoadStringsFn = QvxLoadStringsFn;
using GetStringFn = QvxGetStringFn;
using ReleaseStringsFn = QvxReleaseStringsFn;
using HostInRecord = QvxHostInRecord;
using HostOutRecord = QvxHostOutRecord;
using RegisterEffectFn = QvxRegisterEffectFn;
using FilterMainFn = QvxFilterMainFn;
using PluginDataEntryFn = QvxPluginDataEntryFn;

// Only a positive, finite rate turns a reverb time into a frame count.
inline bool IsUsableRate(double rate) { return rate > 0.0 && std::isfinite(rate); }

// Sample memory stays locked from allocation to release; this is its one way out. Unlocks the
// block only if it was locked (a lock that gave no address left nothing to undo), then disposes
// of it. A null handle is nothing to release.
inline void ReleaseLockedBlock(const HostUtilities* utilities, MemHandle handle,
                               const void* lockedAddress) {
    if (handle == nullptr) return;
    if (lockedAddress != nullptr) utilities->UnlockHandle(handle);
    utilities->DisposeHandle(handle);
}
