/*
 * Hands out a single suite table and carries out its stamp operations, with switches that force
 * failures. When recording is on, a call is logged before its checks, so refused calls appear in
 * the log too.
 */
#include "SuiteService.h"

#include <cstring>

#include <qvhost/CommandResult.h>
#include <qvhost/EffectInstance.h>
#include "HostCallbacks.h"

namespace qvhost {

namespace {

bool IsParamUtils(const char* name, int32_t version) {
    return name != nullptr && std::strcmp(name, QVX_PARAM_UTILS_SUITE_NAME) == 0 &&
           version == QVX_PARAM_UTILS_SUITE_VERSION;
}

}  // namespace

void SuiteService::Log(SuiteOp op, const char* name, int32_t version) {
    // A null name is stored as empty, since a std::string cannot be built from null.
    if (recordCalls) calls.push_back({op, name == nullptr ? "" : name, version});
}

int32_t SuiteService::Acquire(const char* name, int32_t version, const void** suite) {
    Log(SuiteOp::Acquire, name, version);
    if (suite == nullptr) return kHostErrBadArgument;
    if (!IsParamUtils(name, version)) return kHostErrNoSuite;
    ++outstanding;
    // With acquireLeavesNull set the call still counts and returns 0, but *suite keeps whatever
    // the caller had put there.
    if (!acquireLeavesNull) *suite = ParamUtilsTable();
    return 0;
}

int32_t SuiteService::Release(const char* name, int32_t version) {
    Log(SuiteOp::Release, name, version);
    if (!IsParamUtils(name, version)) return kHostErrNoSuite;
    --outstanding;
    return 0;
}

int32_t SuiteService::Capture(const EffectInstance* instance, int32_t index,
                              QvxParamStateStamp* stamp) {
    Log(SuiteOp::Capture);
    // A forced result comes ahead of the argument checks and leaves the stamp unwritten.
    if (captureResult != 0) return captureResult;
    if (instance == nullptr || stamp == nullptr) return kHostErrBadArgument;
    *stamp = instance->Stamp(index);
    return 0;
}

// The answer goes to `identical`, 1 or 0; differing stamps are still a successful call returning
// 0.
int32_t SuiteService::Compare(const QvxParamStateStamp* a, const QvxParamStateStamp* b,
                              uint8_t* identical) {
    Log(SuiteOp::Compare);
    if (compareResult != 0) return compareResult;
    if (a == nullptr || b == nullptr || identical == nullptr) return kHostErrBadArgument;
    *identical = std::memcmp(a->bytes, b->bytes, sizeof a->bytes) == 0 ? 1 : 0;
    return 0;
}

}  // namespace qvhost
