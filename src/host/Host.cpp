/*
 * Ties a host together: it owns the string and suite services, keeps a pointer to the current host
 * for each thread, and fills the record handed to an effect. Callbacks that carry no effect
 * reference find their host through that pointer, so a Scope must be alive on the calling thread
 * around them.
 */
#include <qvhost/Host.h>

#include <ReverbVersion.h>

#include "HostCallbacks.h"
#include "StringService.h"
#include "SuiteService.h"

namespace qvhost {

namespace {

// Initial-exec: in a library loaded with dlopen (the LV2 bridge) the default model would
// allocate this thread's copy with malloc on first use, on whatever audio thread that is.
__attribute__((tls_model("initial-exec"))) thread_local Host* currentHost = nullptr;

// Two steps, so that the argument is expanded before # turns it into text; one step would give the
// macro's name instead of its number.
#define QVHOST_TEXT(x) #x
#define QVHOST_NUMBER_TEXT(x) QVHOST_TEXT(x)

}  // namespace

const char* LibraryVersion() { return REVERB_VERSION_TEXT; }

const char* AbiVersion() {
    return QVHOST_NUMBER_TEXT(QVX_ABI_VERSION_MAJOR) "." QVHOST_NUMBER_TEXT(QVX_ABI_VERSION_MINOR);
}

Host::Host()
    : strings_(std::make_unique<StringService>()), suites_(std::make_unique<SuiteService>()) {}

// Defined where the service headers are included, since unique_ptr needs the complete types to
// delete them.
Host::~Host() = default;

// Scopes nest: each one restores the host it replaced, so they must end in reverse order and on
// the thread that began them.
Host::Scope::Scope(Host& host) : previous_(currentHost) { currentHost = &host; }

Host::Scope::~Scope() { currentHost = previous_; }

Host* Host::Current() { return currentHost; }

const QvxHostUtilities* Host::Utilities() { return UtilitiesTable(); }

// Looked up on each call, so a record filled earlier keeps the basicSuite it was given.
const QvxSuiteBroker* Host::Broker() const { return suites_->brokerEnabled ? BrokerTable() : nullptr; }

void Host::FillInRecord(QvxHostInRecord& in, QvxEffectRef effect) const {
    FillCallbacks(in);
    in.utilities = Utilities();
    in.basicSuite = Broker();
    in.effectRef = effect;
}

void Host::SetLocalisedText(const std::string& key, const std::string& text) {
    strings_->SetLocalisedText(key, text);
}

void Host::SetLocalisedText(int32_t index, const std::string& text) {
    strings_->SetLocalisedText(index, text);
}

size_t Host::LiveStringTables() const { return strings_->LiveTables(); }

const std::vector<std::string>& Host::StringFaults() const { return strings_->Faults(); }

void Host::SetRecordSuiteCalls(bool on) { suites_->recordCalls = on; }

const std::vector<SuiteCall>& Host::SuiteCalls() const { return suites_->calls; }

void Host::ClearSuiteCalls() { suites_->calls.clear(); }

int32_t Host::OutstandingSuites() const { return suites_->outstanding; }

}  // namespace qvhost
