/*
 * Arms failures in a host by writing straight into the heap, services and instance that later act
 * on them. Setters taking a count turn "the n-th call from now" into an absolute call number,
 * while the others store the flag or code as given.
 */
#include <qvhost/testing/FaultInjection.h>

#include "StringService.h"
#include "SuiteService.h"

namespace qvhost::testing {

void FaultInjection::FailNewHandleAt(HandleHeap& heap, uint64_t n) {
    // With 7 calls counted so far and n = 2 this stores 9, so the second call from here fails; 0
    // disarms it.
    heap.failNewAt_ = n == 0 ? 0 : heap.newCalls_ + n;
}

void FaultInjection::FailLockHandleAt(HandleHeap& heap, uint64_t n) {
    heap.failLockAt_ = n == 0 ? 0 : heap.lockCalls_ + n;
}

void FaultInjection::FailLoadStringsWith(Host& host, QvxErrorCode code, bool leavePartialTable) {
    host.Strings().FailWith(code, leavePartialTable);
}

void FaultInjection::SetBrokerEnabled(Host& host, bool enabled) {
    host.Suites().brokerEnabled = enabled;
}

void FaultInjection::SetAcquireLeavesSuiteNull(Host& host, bool on) {
    host.Suites().acquireLeavesNull = on;
}

void FaultInjection::SetCaptureResult(Host& host, int32_t code) {
    host.Suites().captureResult = code;
}

void FaultInjection::SetCompareResult(Host& host, int32_t code) {
    host.Suites().compareResult = code;
}

void FaultInjection::FailAddParamAt(EffectInstance& instance, uint32_t n, int32_t code) {
    instance.failAddParamAt_ = n == 0 ? 0 : instance.addParamCalls_ + n;
    instance.failAddParamCode_ = code;
}

}  // namespace qvhost::testing
