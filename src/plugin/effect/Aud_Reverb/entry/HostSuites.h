// The acquire/release pair that reaches a host suite through the host's broker; each failure is
// reported with failureText, or a general text when it is null.
#pragma once

#include "../host/HostAbi.h"

QvxErrorCode AcquireHostSuite(QvxHostInRecord* in, QvxHostOutRecord* out, const char* name,
                              int32_t version, const char* failureText, const void** suite);
QvxErrorCode ReleaseHostSuite(QvxHostInRecord* in, QvxHostOutRecord* out, const char* name,
                              int32_t version, const char* failureText);
