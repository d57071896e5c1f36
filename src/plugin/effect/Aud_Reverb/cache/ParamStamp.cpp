/*
 * Asks the host to stamp the state of all parameters, and later whether a stored stamp still
 * matches the present state. Each acquisition of the host's suite is paired with one release on
 * every path after it succeeds, and the first error met is the one returned.
 */
#include "ParamStamp.h"

#include "../entry/Texts.h"
#include "../host/HostAbi.h"
#include "../entry/HostSuites.h"

namespace {

constexpr const char* kLoadFailure = "Couldn't load suite.";
constexpr const char* kReleaseFailure = "Couldn't release suite.";
// Index -2 with the range 0..0 stamps every parameter over the whole time line.
constexpr int32_t kAllParams = -2;

const QvxParamUtilsSuite3* AsParamUtils(const void* suite) {
    return static_cast<const QvxParamUtilsSuite3*>(suite);
}

// A failed release matters only when nothing failed before it.
QvxErrorCode ReleaseParamUtils(QvxHostInRecord* in, QvxHostOutRecord* out, QvxErrorCode code) {
    const QvxErrorCode released = ReleaseHostSuite(in, out, QVX_PARAM_UTILS_SUITE_NAME,
                                                   QVX_PARAM_UTILS_SUITE_VERSION, kReleaseFailure);
    // A failed release turns success into QVX_ERR_NO_SUITE, while an earlier error passes through
    // unchanged.
    return code == QVX_ERR_NONE && released != QVX_ERR_NONE ? QVX_ERR_NO_SUITE : code;
}

}  // namespace

QvxErrorCode StoreParamState(QvxHostInRecord* in, QvxHostOutRecord* out,
                             QvxParamStateStamp* stamp) {
    const void* suite = nullptr;
    const QvxErrorCode acquired = AcquireHostSuite(
        in, out, QVX_PARAM_UTILS_SUITE_NAME, QVX_PARAM_UTILS_SUITE_VERSION, kLoadFailure, &suite);
    if (acquired != QVX_ERR_NONE) return acquired;
    const QvxErrorCode code =
        AsParamUtils(suite)->CaptureParamState(in->effectRef, kAllParams, 0, 0, stamp);
    return ReleaseParamUtils(in, out, code);
}

// Takes a fresh stamp and has the host compare it with `stored`. `*changed` is written only when
// the comparison succeeds, so the caller must check the returned code before reading it.
QvxErrorCode ParamStateChanged(QvxHostInRecord* in, QvxHostOutRecord* out,
                               const QvxParamStateStamp* stored, bool* changed) {
    const void* compareSuite = nullptr;
    const QvxErrorCode acquired =
        AcquireHostSuite(in, out, QVX_PARAM_UTILS_SUITE_NAME, QVX_PARAM_UTILS_SUITE_VERSION,
                         kLoadFailure, &compareSuite);
    if (acquired != QVX_ERR_NONE) return acquired;

    // The suite is acquired a second time for the capture and released right after it; the first
    // acquisition stays held for the comparison.
    const void* captureSuite = nullptr;
    QvxParamStateStamp current{};
    QvxErrorCode code =
        AcquireHostSuite(in, out, QVX_PARAM_UTILS_SUITE_NAME, QVX_PARAM_UTILS_SUITE_VERSION,
                         kLoadFailure, &captureSuite);
    if (code == QVX_ERR_NONE) {
        code = AsParamUtils(captureSuite)->CaptureParamState(in->effectRef, kAllParams, 0, 0,
                                                             &current);
        code = ReleaseParamUtils(in, out, code);
    }

    if (code == QVX_ERR_NONE) {
        // Zero until the host answers: a compare that writes nothing reads as "changed",
        // which only costs the saved states.
        uint8_t identical = 0;
        code = AsParamUtils(compareSuite)->CompareParamStates(in->effectRef, stored, &current,
                                                              &identical);
        if (code == QVX_ERR_NONE) *changed = identical == 0;
    }
    // Balances the first acquisition, and is reached also when the second one, the capture or the
    // comparison failed.
    return ReleaseParamUtils(in, out, code);
}
