#include "ParamStamp.h"

#include "../entry/Texts.h"
#include "../host/Commands.h"
#include "../entry/HostSuites.h"

namespace {

constexpr const char* kLoadFailure = "Couldn't load suite.";
constexpr const char* kReleaseFailure = "Couldn't release suite.";
// Index -2 with the range 0..0 stamps every parameter over the whole time line.
constexpr int32_t kAllParams = -2;

const ParamUtilsSuite3* AsParamUtils(const void* suite) {
    return static_cast<const ParamUtilsSuite3*>(suite);
}

// A failed release matters only when nothing failed before it.
ErrorCode ReleaseParamUtils(HostInRecord* in, HostOutRecord* out, ErrorCode code) {
    const ErrorCode released = ReleaseHostSuite(in, out, QVX_PARAM_UTILS_SUITE_NAME,
                                                QVX_PARAM_UTILS_SUITE_VERSION, kReleaseFailure);
    return code == kErrNone && released != kErrNone ? kErrNoSuite : code;
}

}  // namespace

ErrorCode StoreParamState(HostInRecord* in, HostOutRecord* out, ParamStateStamp* stamp) {
    const void* suite = nullptr;
    const ErrorCode acquired =
        AcquireHostSuite(in, out, QVX_PARAM_UTILS_SUITE_NAME, QVX_PARAM_UTILS_SUITE_VERSION,
                         kLoadFailure, &suite);
    if (acquired != kErrNone) return acquired;
    const ErrorCode code = AsParamUtils(suite)->CaptureParamState(in->effectRef, kAllParams, 0, 0,
                                                                 stamp);
    return ReleaseParamUtils(in, out, code);
}

ErrorCode ParamStateChanged(HostInRecord* in, HostOutRecord* out, const ParamStateStamp* stored,
                            bool* changed) {
    const void* compareSuite = nullptr;
    const ErrorCode acquired =
        AcquireHostSuite(in, out, QVX_PARAM_UTILS_SUITE_NAME, QVX_PARAM_UTILS_SUITE_VERSION,
                         kLoadFailure, &compareSuite);
    if (acquired != kErrNone) return acquired;

    const void* captureSuite = nullptr;
    ParamStateStamp current{};
    ErrorCode code =
        AcquireHostSuite(in, out, QVX_PARAM_UTILS_SUITE_NAME, QVX_PARAM_UTILS_SUITE_VERSION,
                         kLoadFailure, &captureSuite);
    if (code == kErrNone) {
        code = AsParamUtils(captureSuite)->CaptureParamState(in->effectRef, kAllParams, 0, 0,
                                                             &current);
        code = ReleaseParamUtils(in, out, code);
    }

    if (code == kErrNone) {
        // Zero until the host answers: a compare that writes nothing reads as "changed",
        // which only costs the saved states.
        uint8_t identical = 0;
        code = AsParamUtils(compareSuite)->CompareParamStates(in->effectRef, stored, &current,
                                                              &identical);
        if (code == kErrNone) *changed = identical == 0;
    }
    return ReleaseParamUtils(in, out, code);
}
