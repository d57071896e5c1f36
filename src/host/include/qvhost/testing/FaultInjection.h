// Switches that make a host misbehave on purpose, for tests that prove an effect (or the host
// library itself) survives its host's failures. Not part of the everyday host API: a host
// that renders sound never needs them.
#pragma once

#include <cstdint>

#include <qvhost/EffectInstance.h>
#include <qvhost/HandleHeap.h>
#include <qvhost/Host.h>
#include <quorvane/qvx.h>

namespace qvhost::testing {

class FaultInjection {
public:
    // The n-th NewHandle or LockHandle call from now fails (1 = the next one); 0 disarms.
    // One shot.
    static void FailNewHandleAt(HandleHeap& heap, uint64_t n);
    static void FailLockHandleAt(HandleHeap& heap, uint64_t n);

    // LoadStrings fails with `code` (0: succeeds again). With `leavePartialTable` the slot holds
    // a table that ReleaseStrings must still release; otherwise it is null.
    static void FailLoadStringsWith(Host& host, QvxErrorCode code, bool leavePartialTable = false);

    // Without the broker the in record's basicSuite is null.
    static void SetBrokerEnabled(Host& host, bool enabled);
    // AcquireSuite returns 0 but leaves the suite pointer as it was (null).
    static void SetAcquireLeavesSuiteNull(Host& host, bool on);
    // CaptureParamState / CompareParamStates return `code` without writing (0: normal).
    static void SetCaptureResult(Host& host, int32_t code);
    static void SetCompareResult(Host& host, int32_t code);

    // The n-th AddParam call of `instance` from now (1 = next) returns `code` and defines
    // nothing; 0 disarms.
    static void FailAddParamAt(EffectInstance& instance, uint32_t n, int32_t code);
};

}  // namespace qvhost::testing
