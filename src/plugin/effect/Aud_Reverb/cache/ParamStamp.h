// The parameter-state stamp, made and compared by the host's parameter-utility suite.
#pragma once

#include "../host/HostAbi.h"

inline constexpr const char* kParamUtilsSuiteName = "QV Param Utils Suite";
inline constexpr int32_t kParamUtilsSuiteVersion = 3;

ErrorCode StoreParamState(HostInRecord* in, HostOutRecord* out, ParamStateStamp* stamp);
ErrorCode ParamStateChanged(HostInRecord* in, HostOutRecord* out, const ParamStateStamp* stored,
                            bool* changed);
