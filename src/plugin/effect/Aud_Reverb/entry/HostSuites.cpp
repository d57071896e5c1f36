/*
 * Reaches host suites by name and version through the broker in basicSuite. A missing broker is
 * reported through ReportError; with a broker present, the release side returns success whatever
 * ReleaseSuite answers.
 */
#include "HostSuites.h"

#include "../host/HostAbi.h"
#include "Texts.h"

// Callers must set *suite to null first: a broker that refuses without writing leaves the old
// value, which the test below would take for success.
QvxErrorCode AcquireHostSuite(QvxHostInRecord* in, QvxHostOutRecord* out, const char* name,
                              int32_t version, const char* failureText, const void** suite) {
    if (in->basicSuite != nullptr) {
        // The broker's result is not trusted: only a suite pointer it filled in counts.
        in->basicSuite->AcquireSuite(name, version, suite);
        if (*suite != nullptr) return QVX_ERR_NONE;
    }
    return ReportError(in, out, QVX_ERR_NO_SUITE,
                       failureText != nullptr ? failureText : "Not able to acquire QVFX Suite.");
}

QvxErrorCode ReleaseHostSuite(QvxHostInRecord* in, QvxHostOutRecord* out, const char* name,
                              int32_t version, const char* failureText) {
    if (in->basicSuite == nullptr) {
        return ReportError(
            in, out, QVX_ERR_NO_SUITE,
            failureText != nullptr ? failureText : "Not able to release QVFX Suite.");
    }
    in->basicSuite->ReleaseSuite(name, version);
    return QVX_ERR_NONE;
}
