/*
 * Loads an effect library, collects the effects it registers and finds its entry points by name.
 * Open checks the file first, then maps it, and then calls the library's registration function,
 * which reports each effect through CollectRegistration. A failure at any of these steps sets the
 * error text and returns null. The PluginLibrary owns the handle and unloads it when destroyed, so
 * a function pointer from ResolveEntryPoint must not be used after that.
 */
#include <qvhost/PluginLibrary.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "PluginLibraryImage.h"

namespace qvhost {

namespace {

#if defined(_WIN32)
// The system's text for the last error, without its line break.
std::string DlError() {
    // Read before anything else, since a later system call may overwrite it.
    const DWORD code = GetLastError();
    char* text = nullptr;
    // The system allocates the buffer and stores its address in `text`, so LocalFree must release
    // it. On failure the length is 0, `text` stays null, and the error number serves as the
    // message.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length == 0 ? "error " + std::to_string(code) : std::string(text, length);
    LocalFree(text);
    // System messages end in a full stop and a line break, which would look wrong inside Open's
    // parentheses: "Access is denied.\r\n" becomes "Access is denied".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

void* OpenLibrary(const std::filesystem::path& path) {
    // No message box for a library the system cannot load; only its own folder for what it needs.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // Searching the library's own folder requires a full path, which Open supplies.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    // Kept across SetErrorMode, because Open asks DlError for the reason only after this function
    // has returned.
    const DWORD error = GetLastError();
    SetErrorMode(previous);
    SetLastError(error);
    return module;
}

void CloseLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
std::string DlError() {
    // dlerror forgets the error once it has returned it, so it can be asked only once per failure.
    const char* text = dlerror();
    return text == nullptr ? "unknown reason" : text;
}

void* OpenLibrary(const std::filesystem::path& path) {
    // RTLD_NOW makes an unresolved function fail here instead of at its first call, and RTLD_LOCAL
    // keeps the names of one effect from satisfying references in another.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void CloseLibrary(void* handle) { dlclose(handle); }
#endif

// Constructing a std::string from a null pointer is undefined, so null becomes an empty string.
std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// `ref` is the registrations_ vector that Open passed to the entry function. The texts are copied,
// so the library need not keep them after the call.
int32_t CollectRegistration(void* ref, const char* displayNameKey, const char* matchName,
                            const char* categoryKey, const char* entryPointName, int32_t kind,
                            int32_t a, int32_t b, int32_t registrationInfo) {
    auto* records = static_cast<std::vector<Registration>*>(ref);
    records->push_back({Text(displayNameKey), Text(matchName), Text(categoryKey),
                        Text(entryPointName), kind, a, b, registrationInfo});
    return 0;
}

bool SameInAnyCase(std::string_view a, std::string_view b) {
    // Comparing with both ends makes different lengths unequal: "Echo" matches "ECHO" but not
    // "Echo2". The casts matter because tolower is undefined for negative char values.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// The default text of the display name's key, "$$$/.../Name=Reverb".
std::string_view DisplayName(const Registration& r) {
    // The result is a view into the registration and lives no longer than it. Only the first '='
    // splits, so "Name=A=B" gives "A=B", and a key without one is returned whole.
    const std::string_view key = r.displayNameKey;
    const auto equals = key.find('=');
    return equals == std::string_view::npos ? key : key.substr(equals + 1);
}

}  // namespace

// Only the last extension is replaced: "fx/echo.so" gives "fx/echo.presets.json".
std::string PresetsPathBeside(const std::string& libraryPath) {
    return std::filesystem::path(libraryPath).replace_extension(".presets.json").string();
}

PluginLibrary::PluginLibrary(std::string path, void* handle)
    : path_(std::move(path)), handle_(handle) {}

PluginLibrary::~PluginLibrary() { CloseLibrary(handle_); }

std::unique_ptr<PluginLibrary> PluginLibrary::Open(const std::string& path, std::string& error) {
    std::error_code ec;
    // The error_code form does not throw; a path that cannot be examined is reported like a
    // missing one, and so is a folder.
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = path + ": no such file";
        return nullptr;
    }
    // A path with a slash is opened as it is, never searched for on the library path.
    const std::filesystem::path openPath = std::filesystem::absolute(path, ec);
    if (const std::string damage = CheckLibraryImage(openPath.string()); !damage.empty()) {
        error = path + ": not a loadable effect library: " + damage;
        return nullptr;
    }
    void* handle = OpenLibrary(openPath);
    if (handle == nullptr) {
        error = path + ": not a loadable library (" + DlError() + ")";
        return nullptr;
    }
    // From here on the object owns the handle, so each early return below also unloads the
    // library.
    std::unique_ptr<PluginLibrary> library(new PluginLibrary(path, handle));
    auto entry = reinterpret_cast<QvxPluginDataEntryFn>(library->OwnSymbol("PluginDataEntryFunction"));
    if (entry == nullptr) {
        error = path + ": exports no PluginDataEntryFunction";
        return nullptr;
    }
    // On a nonzero code the records collected so far are dropped together with the library.
    const int32_t result = entry(&library->registrations_, CollectRegistration);
    if (result != 0) {
        error = path + ": registration failed with code " + std::to_string(result);
        return nullptr;
    }
    return library;
}

void* PluginLibrary::OwnSymbol(const char* name) const {
#if defined(_WIN32)
    // GetProcAddress reads the library's own export table alone.
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    void* symbol = dlsym(handle_, name);
    if (symbol == nullptr) return nullptr;
    // dlsym also searches the libraries this one depends on; only the library's own export counts.
    link_map* own = nullptr;
    link_map* containing = nullptr;
    Dl_info info{};
    // The link map of the handle is compared with that of the object containing the address; they
    // differ when the symbol came from a dependency.
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &own) != 0 ||
        dladdr1(symbol, &info, reinterpret_cast<void**>(&containing), RTLD_DL_LINKMAP) == 0 ||
        own != containing) {
        return nullptr;
    }
    return symbol;
#endif
}

// Three passes from strict to loose, so an exact match name wins even when a looser match was
// registered earlier: with "ECHO" before "echo", asking for "echo" finds the second. Within a pass
// the first registered wins. The pointer leads into registrations_.
const Registration* PluginLibrary::FindByMatchName(const std::string& matchName) const {
    for (const Registration& r : registrations_) {
        if (r.matchName == matchName) return &r;
    }
    for (const Registration& r : registrations_) {
        if (SameInAnyCase(r.matchName, matchName)) return &r;
    }
    for (const Registration& r : registrations_) {
        if (SameInAnyCase(DisplayName(r), matchName)) return &r;
    }
    return nullptr;
}

QvxFilterMainFn PluginLibrary::ResolveEntryPoint(const std::string& name, std::string& error) const {
    void* symbol = OwnSymbol(name.c_str());
    if (symbol == nullptr) {
        error = path_ + ": no entry point named \"" + name + "\"";
        return nullptr;
    }
    return reinterpret_cast<QvxFilterMainFn>(symbol);
}

}  // namespace qvhost
