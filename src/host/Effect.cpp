/*
 * Loads an effect library, picks one registration and runs the commands that belong to the effect
 * as a whole. The global data handle from a successful GlobalSetup is kept and put into the
 * records of later global commands, and instances read it for theirs.
 */
#include <qvhost/Effect.h>

#include <array>

#include <qvhost/CommandCall.h>
#include <quorvane/qvx.h>

namespace qvhost {

// Returns null with a text in error when a step fails. Without a match name the first registration
// is taken.
std::unique_ptr<Effect> Effect::Load(Host& host, const std::string& path, std::string& error,
                                     const std::string& matchName) {
    std::shared_ptr<const PluginLibrary> library = PluginLibrary::Open(path, error);
    if (library == nullptr) return nullptr;
    const Registration* registration = nullptr;
    if (matchName.empty()) {
        if (!library->Registrations().empty()) registration = &library->Registrations().front();
    } else {
        registration = library->FindByMatchName(matchName);
    }
    if (registration == nullptr) {
        error = path + (matchName.empty() ? ": registers no effect"
                                          : ": registers no effect named \"" + matchName + "\"");
        return nullptr;
    }
    QvxFilterMainFn entry = library->ResolveEntryPoint(registration->entryPointName, error);
    if (entry == nullptr) return nullptr;
    return std::make_unique<Effect>(host, entry, library, *registration);
}

// Holding the library keeps its code loaded for as long as entry_ may be called, including the
// setdown in the destructor, which runs before the members are destroyed.
Effect::Effect(Host& host, QvxFilterMainFn entry, std::shared_ptr<const PluginLibrary> library,
               Registration registration)
    : host_(host),
      entry_(entry),
      library_(std::move(library)),
      registration_(std::move(registration)) {}

Effect::~Effect() {
    if (setUp_) GlobalSetdown();
}

// The caller owns both records, so it can read the handle and version the effect left in them.
CommandResult Effect::RunGlobal(int32_t command, QvxHostInRecord& in, QvxHostOutRecord& out) {
    // The global commands read no parameter; they still get a list of valid entries.
    std::array<QvxParamDef, QVX_PARAM_LIST_LENGTH> entries{};
    std::array<QvxParamDef*, QVX_PARAM_LIST_LENGTH> list{};
    for (size_t i = 0; i < entries.size(); ++i) list[i] = &entries[i];
    host_.FillInRecord(in, nullptr);
    in.globalData = globalData_;
    return CallCommand(host_, entry_, command, in, out, list.data());
}

CommandResult Effect::GlobalSetup() {
    QvxHostInRecord in{};
    QvxHostOutRecord out{};
    CommandResult result = RunGlobal(QVX_CMD_GLOBAL_SETUP, in, out);
    // After a failed setup the handle is not kept and setUp_ stays as it was, so a first setup
    // that fails is not followed by a setdown from the destructor.
    if (result.Ok()) {
        globalData_ = in.globalData;
        version_ = out.version;
        setUp_ = true;
    }
    return result;
}

CommandResult Effect::GlobalSetdown() {
    QvxHostInRecord in{};
    QvxHostOutRecord out{};
    CommandResult result = RunGlobal(QVX_CMD_GLOBAL_SETDOWN, in, out);
    globalData_ = in.globalData;
    // Cleared whatever the result, so the destructor does not send the command a second time.
    setUp_ = false;
    return result;
}

CommandResult Effect::About() {
    QvxHostInRecord in{};
    QvxHostOutRecord out{};
    return RunGlobal(QVX_CMD_ABOUT, in, out);
}

}  // namespace qvhost
