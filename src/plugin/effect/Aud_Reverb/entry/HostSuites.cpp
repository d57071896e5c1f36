#include "HostSuites.h"

#include "../host/Commands.h"
#include "Texts.h"

ErrorCode AcquireHostSuite(HostInRecord* in, HostOutRecord* out, const char* name,
                           int32_t version, const char* failureText, const void** suite) {
    if (in->basicSuite != nullptr) {
        // The broker's result is not trusted: only a suite pointer it filled in counts.
        in->basicSuite->AcquireSuite(name, version, suite);
        if (*suite != nullptr) return kErrNone;
    }
    return ReportError(in, out, kErrNoSuite,
                       failureText != nullptr ? failureText : "Not able to acquire QVFX Suite.");
}

ErrorCode ReleaseHostSuite(HostInRecord* in, HostOutRecord* out, const char* name,
                           int32_t version, const char* failureText) {
    if (in->basicSuite == nullptr) {
        return ReportError(in, out, kErrNoSuite,
                           failureText != nullptr ? failureText
                                                  : "Not able to release QVFX Suite.");
    }
    in->basicSuite->ReleaseSuite(name, version);
    return kErrNone;
}
