// A loaded .qvx: the shared object, the effects it registered, and their entry points.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <quorvane/qvx.h>

namespace qvhost {

// One RegisterEffect call, with the texts copied (the effect's are valid only during the call).
struct Registration {
    std::string displayNameKey;
    std::string matchName;
    std::string categoryKey;
    std::string entryPointName;
    int32_t kind = 0;
    int32_t a = 0;
    int32_t b = 0;
    int32_t registrationInfo = 0;
};

// Where the presets a library carries lie: beside it, its extension replaced by ".presets.json"
// (effects/Aud_Reverb.qvx: effects/Aud_Reverb.presets.json), so that any library can carry
// its own. A link is not followed: the file lies beside the path the host was given.
std::string PresetsPathBeside(const std::string& libraryPath);

class PluginLibrary {
public:
    // Opens `path` with dlopen (RTLD_NOW | RTLD_LOCAL) and runs PluginDataEntryFunction. On
    // failure returns null and puts a one-line reason in `error`: missing file, a file cut short
    // (checked before it is mapped), not a loadable library, no PluginDataEntryFunction, or a
    // registration that returned non-zero.
    static std::unique_ptr<PluginLibrary> Open(const std::string& path, std::string& error);

    ~PluginLibrary();  // dlclose
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // In the order the library registered them.
    const std::vector<Registration>& Registrations() const { return registrations_; }
    // The registration with that match name; else with it in another case; else the one whose
    // display name it is, in any case ("Reverb"). Null when none is.
    const Registration* FindByMatchName(const std::string& matchName) const;

    // The exported function `name`, or null with a reason in `error`.
    QvxFilterMainFn ResolveEntryPoint(const std::string& name, std::string& error) const;

    // As it was given to Open.
    const std::string& Path() const { return path_; }

private:
    PluginLibrary(std::string path, void* handle);
    // The library's own export `name`, or null (also when only a dependency exports it).
    void* OwnSymbol(const char* name) const;

    std::string path_;
    void* handle_;
    std::vector<Registration> registrations_;
};

}  // namespace qvhost
