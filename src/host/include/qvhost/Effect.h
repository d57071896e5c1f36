// One effect of a loaded library: its entry point and its global data. Global set-up runs once
// and its data is shared by every instance; global set-down runs at the end. Every instance of
// the effect must be destroyed before the effect.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <qvhost/CommandResult.h>
#include <qvhost/Host.h>
#include <quorvane/qvx.h>
#include <qvhost/PluginLibrary.h>

namespace qvhost {

class Effect {
public:
    // Opens `path`, picks the registration named `matchName` (the first when empty) and resolves
    // its entry point. Runs no command. Null with a reason in `error` on failure.
    static std::unique_ptr<Effect> Load(Host& host, const std::string& path, std::string& error,
                                        const std::string& matchName = {});

    // An effect reached through `entry` directly, e.g. a dispatcher linked into a test.
    // `library`, when given, is kept open as long as the effect lives.
    Effect(Host& host, QvxFilterMainFn entry, std::shared_ptr<const PluginLibrary> library = nullptr,
           Registration registration = {});
    // Runs global set-down if global set-up succeeded and no set-down ran yet.
    ~Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    // QVX_CMD_GLOBAL_SETUP. On success keeps the global data and version the effect reported.
    CommandResult GlobalSetup();
    // QVX_CMD_GLOBAL_SETDOWN; afterwards GlobalData() is what the effect left (normally null).
    CommandResult GlobalSetdown();
    // QVX_CMD_ABOUT; the text is in the result's message.
    CommandResult About();

    bool IsSetUp() const { return setUp_; }
    QvxMemHandle GlobalData() const { return globalData_; }
    int32_t Version() const { return version_; }

    Host& GetHost() const { return host_; }
    QvxFilterMainFn Entry() const { return entry_; }
    const Registration& GetRegistration() const { return registration_; }
    // The library the effect was loaded from; null for one reached through its entry alone.
    const PluginLibrary* Library() const { return library_.get(); }

private:
    CommandResult RunGlobal(int32_t command, QvxHostInRecord& in, QvxHostOutRecord& out);

    Host& host_;
    QvxFilterMainFn entry_;
    std::shared_ptr<const PluginLibrary> library_;
    Registration registration_;
    QvxMemHandle globalData_ = nullptr;
    int32_t version_ = 0;
    bool setUp_ = false;
};

}  // namespace qvhost
