// One host: its memory heap, the utility table, the string service and the suite broker, with
// the books tests read; and the version of the host library a program is linked with. The switches that make them misbehave on purpose are apart, in
// testing/FaultInjection.h.
//
// The C callbacks NewHandle, LoadStrings, AcquireSuite, ... carry no context, so they are served
// by the host made current on the calling thread with Host::Scope. Callbacks that carry a
// QvxEffectRef (AddParam, ReportProgress, CaptureParamState, CompareParamStates) go to that
// instance. A host keeps no locks: it and its instances are used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <qvhost/CommandResult.h>
#include <qvhost/HandleHeap.h>
#include <quorvane/qvx.h>

namespace qvhost {

// "major.minor", as the project defines it.
const char* LibraryVersion();
// The effect ABI version of qvx.h this library hosts, "major.minor".
const char* AbiVersion();

class StringService;
class SuiteService;

enum class SuiteOp { Acquire, Release, Capture, Compare };

struct SuiteCall {
    SuiteOp op;
    std::string name;     // suite name for Acquire/Release, empty otherwise
    int32_t version = 0;  // likewise
    bool operator==(const SuiteCall&) const = default;
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Makes `host` the one that serves the context-free callbacks on this thread for the scope's
    // lifetime; scopes nest and restore the previous host.
    class Scope {
    public:
        explicit Scope(Host& host);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Host* previous_;
    };
    // The host current on this thread, or null.
    static Host* Current();

    HandleHeap& Heap() { return heap_; }
    const HandleHeap& Heap() const { return heap_; }

    // The utility table (NewHandle .. CopyString); the same for every host.
    static const QvxHostUtilities* Utilities();
    // The suite broker, or null when a test has taken it away (testing/FaultInjection.h).
    const QvxSuiteBroker* Broker() const;

    // Fills the callbacks (AddParam .. ReleaseStrings), utilities, basicSuite and effectRef of
    // `in`, so a test can call the effect's operations directly. Other fields are left alone.
    void FillInRecord(QvxHostInRecord& in, QvxEffectRef effect) const;

    // --- Strings -------------------------------------------------------------------------------
    // Serves `text` instead of the default for the key (the part before '=') or for the index.
    void SetLocalisedText(const std::string& key, const std::string& text);
    void SetLocalisedText(int32_t index, const std::string& text);
    // String tables loaded and not yet released.
    size_t LiveStringTables() const;
    // Releases of a string table that was not live.
    const std::vector<std::string>& StringFaults() const;

    // --- Suites --------------------------------------------------------------------------------
    void SetRecordSuiteCalls(bool on);
    const std::vector<SuiteCall>& SuiteCalls() const;
    void ClearSuiteCalls();
    // Successful acquisitions not yet released.
    int32_t OutstandingSuites() const;

    StringService& Strings() { return *strings_; }
    SuiteService& Suites() { return *suites_; }

private:
    HandleHeap heap_;
    std::unique_ptr<StringService> strings_;
    std::unique_ptr<SuiteService> suites_;
};

}  // namespace qvhost
