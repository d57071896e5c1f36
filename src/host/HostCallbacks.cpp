/*
 * Forwards the plain C calls an effect makes to the C++ services of a host: its heap, suites and
 * strings, or the effect instance itself. The functions keep no state, and those without an effect
 * reference look up Host::Current() afresh on each call, so a host has to be current while they
 * run. Without one they answer null, zero or an error code, or do nothing. The tables are
 * constants with static storage, so their addresses stay valid for the whole run and are shared by
 * all hosts.
 */
#include "HostCallbacks.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include <qvhost/CommandResult.h>
#include <qvhost/EffectInstance.h>
#include "FormatString.h"
#include "PortableCosine.h"
#include <qvhost/Host.h>
#include "StringService.h"
#include "SuiteService.h"

namespace qvhost {

namespace {

QvxMemHandle NewHandle(uint64_t bytes) {
    Host* host = Host::Current();
    return host == nullptr ? nullptr : host->Heap().New(bytes);
}

void* LockHandle(QvxMemHandle handle) {
    Host* host = Host::Current();
    return host == nullptr ? nullptr : host->Heap().Lock(handle);
}

void UnlockHandle(QvxMemHandle handle) {
    if (Host* host = Host::Current()) host->Heap().Unlock(handle);
}

void DisposeHandle(QvxMemHandle handle) {
    if (Host* host = Host::Current()) host->Heap().Dispose(handle);
}

// Zero also stands for "no current host", so it does not prove that the handle is empty.
uint64_t GetHandleSize(QvxMemHandle handle) {
    Host* host = Host::Current();
    return host == nullptr ? 0 : host->Heap().Size(handle);
}

double Ceil(double value) { return std::ceil(value); }
// Not the C library's cos, which differs between C libraries in the last bit.
double Cos(double value) { return PortableCos(value); }
// IEEE 754 requires a correctly rounded square root, so unlike the cosine this needs no
// implementation of its own.
double Sqrt(double value) { return std::sqrt(value); }

void FormatString(char* message, const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatMessage(message, format, args);
    va_end(args);
}

// With either pointer null nothing is copied and dest keeps its contents.
void CopyString(char* dest, const char* src) {
    if (dest != nullptr && src != nullptr) std::strcpy(dest, src);
}

// Without a current host `suite` is not written, so the caller must check the code before using
// the pointer.
int32_t AcquireSuite(const char* name, int32_t version, const void** suite) {
    Host* host = Host::Current();
    return host == nullptr ? kHostErrNoSuite : host->Suites().Acquire(name, version, suite);
}

int32_t ReleaseSuite(const char* name, int32_t version) {
    Host* host = Host::Current();
    return host == nullptr ? kHostErrNoSuite : host->Suites().Release(name, version);
}

// Fills the first slot of kParamUtils, so that a call through it returns 0 instead of jumping to a
// null address.
int32_t ReservedSuiteFunction() { return 0; }

// The host whose options answer a call about `instance`: its own, or the current one.
Host* HostFor(const EffectInstance* instance) {
    // Still null when there is neither an instance nor a current host, which is why both callers
    // test it.
    return instance != nullptr ? &instance->GetHost() : Host::Current();
}

// The two unnamed arguments are ignored. When the current host stands in for a missing instance,
// Capture receives a null instance.
int32_t CaptureParamState(QvxEffectRef effect, int32_t index, int32_t, int32_t,
                          QvxParamStateStamp* stamp) {
    const EffectInstance* instance = EffectInstance::FromRef(effect);
    Host* host = HostFor(instance);
    return host == nullptr ? kHostErrBadArgument : host->Suites().Capture(instance, index, stamp);
}

// The effect only selects the host; the comparison itself gets nothing but the two stamps.
int32_t CompareParamStates(QvxEffectRef effect, const QvxParamStateStamp* a, const QvxParamStateStamp* b,
                           uint8_t* identical) {
    Host* host = HostFor(EffectInstance::FromRef(effect));
    return host == nullptr ? kHostErrBadArgument : host->Suites().Compare(a, b, identical);
}

// There is no fallback to the current host here, because a parameter is added to one particular
// instance.
int32_t AddParam(QvxEffectRef effect, int32_t index, const QvxParamDef* def) {
    EffectInstance* instance = EffectInstance::FromRef(effect);
    return instance == nullptr ? kHostErrBadArgument : instance->OnAddParam(index, def);
}

// A reference without an instance is answered with 0, where AddParam refuses it.
int32_t ReportProgress(QvxEffectRef effect, int32_t done, int32_t total) {
    EffectInstance* instance = EffectInstance::FromRef(effect);
    return instance == nullptr ? 0 : instance->OnReportProgress(done, total);
}

int32_t LoadStrings(void** slot, int32_t flags) {
    Host* host = Host::Current();
    if (host == nullptr) {
        // Cleared so that a caller who ignores the code does not go on with a leftover pointer.
        if (slot != nullptr) *slot = nullptr;
        return kHostErrBadArgument;
    }
    return host->Strings().Load(slot, flags);
}

const char* GetString(void* table, int32_t index, int32_t, int32_t) {
    Host* host = Host::Current();
    return host == nullptr ? nullptr : host->Strings().Get(table, index);
}

void ReleaseStrings(void** slot) {
    if (Host* host = Host::Current()) host->Strings().Release(slot);
}

// The initialisers go by position and must follow the member order of QvxHostUtilities. Ceil, Cos
// and Sqrt share one signature, so swapping them would still compile.
constexpr QvxHostUtilities kUtilities = {NewHandle,     LockHandle, UnlockHandle, DisposeHandle,
                                      GetHandleSize, Ceil,       Cos,          Sqrt,
                                      FormatString,  CopyString};
constexpr QvxSuiteBroker kBroker = {AcquireSuite, ReleaseSuite};
constexpr QvxParamUtilsSuite3 kParamUtils = {ReservedSuiteFunction, CaptureParamState,
                                          CompareParamStates};

}  // namespace

const QvxHostUtilities* UtilitiesTable() { return &kUtilities; }
const QvxSuiteBroker* BrokerTable() { return &kBroker; }
const QvxParamUtilsSuite3* ParamUtilsTable() { return &kParamUtils; }

// Sets these five members alone; the rest of `in` stays as the caller filled it.
void FillCallbacks(QvxHostInRecord& in) {
    in.AddParam = AddParam;
    in.ReportProgress = ReportProgress;
    in.LoadStrings = LoadStrings;
    in.GetString = GetString;
    in.ReleaseStrings = ReleaseStrings;
}

}  // namespace qvhost
