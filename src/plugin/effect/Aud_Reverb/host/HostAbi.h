// The effect's view of the host ABI: the contract's records under the short names the effect's
// code uses. The layout itself, and every check of it, is the contract's own header.
#pragma once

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
