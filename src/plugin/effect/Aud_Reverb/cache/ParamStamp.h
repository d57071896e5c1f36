// The parameter-state stamp, made and compared by the host's parameter-utility suite, and the
// acquire/release pair that reaches a suite through the host's broker.
#pragma once

#include "../host/HostAbi.h"

inline constexpr const char* kParamUtilsSuiteName = "QV Param Utils Suite";
inline constexpr int32_t kParamUtilsSuiteVersion = 3;

ErrorCode AcquireHostSuite(HostInRecord* in, HostOutRecord* out, const char* name,
                           int32_t version, const char* failureText, const void** suite);
ErrorCode ReleaseHostSuite(HostInRecord* in, HostOutRecord* out, const char* name,
                           int32_t version, const char* failureText);
ErrorCode StoreParamState(HostInRecord* in, HostOutRecord* out, ParamStateStamp* stamp);
ErrorCode ParamStateChanged(HostInRecord* in, HostOutRecord* out, const ParamStateStamp* stored,
                            bool* changed);
