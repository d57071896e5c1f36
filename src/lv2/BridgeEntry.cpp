// The bridge library's LV2 entry: lv2_lib_descriptor reads the bundle's configuration, so one
// binary serves every bundle qvhost lv2 writes, under the URIs written there.
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/worker/worker.h>

#include <array>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "BridgeLog.h"
#include "BridgePlugin.h"
#include "BundleConfig.h"
#include "HeapProbe.h"

namespace qvlv2 {

namespace {

// Hands an LV2 host two plugins, one stereo and one mono, whose URIs come from a configuration
// file in the bundle folder. The exported function at the end reads that file into a
// heap-allocated library record, fills in the descriptors and keeps the record in a mutex-guarded
// list. The host then asks for descriptors by index and creates instances from them. The callbacks
// forward to a BridgePlugin carried as the opaque handle, and exceptions caught on the way become
// log lines, null or an error status.
struct BridgeLibrary;

// The descriptor comes first, so the one LV2 hands back leads to its entry.
struct PluginEntry {
    LV2_Descriptor descriptor;
    // Points back at the record that holds this entry and does not own it.
    const BridgeLibrary* library;
    int channels;
};

// Must stay at one address once filled: lib holds a pointer to the record itself, and the
// descriptors point into the strings of config.
struct BridgeLibrary {
    LV2_Lib_Descriptor lib;
    BundleConfig config;
    std::array<PluginEntry, 2> plugins;
};

BridgePlugin* PluginOf(LV2_Handle handle) { return static_cast<BridgePlugin*>(handle); }

LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double rate, const char* bundlePath,
                       const LV2_Feature* const* features) {
    // The cast holds because descriptor is the first member, so both share one address. It needs a
    // descriptor that MakeEntry built.
    const auto* entry = reinterpret_cast<const PluginEntry*>(descriptor);
    try {
        // release() passes ownership to the host, which gives it back through Cleanup. When Create
        // returns null, the host gets null, LV2's sign of a failed instantiation.
        return BridgePlugin::Create(entry->library->config, bundlePath ? bundlePath : "",
                                    entry->channels, rate, features)
            .release();
    } catch (const std::exception& e) {
        BridgeLog(features).Error("%s\n", e.what());
        return nullptr;
    }
}

void ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
    PluginOf(handle)->Connect(port, data);
}

// What the host library allocates may throw; LV2 calls cannot, so the host's log says what
// failed.
void Activate(LV2_Handle handle) {
    try {
        PluginOf(handle)->Activate();
    } catch (const std::exception& e) {
        PluginOf(handle)->Log().Error("activate: %s\n", e.what());
    }
}

void Run(LV2_Handle handle, uint32_t frames) { PluginOf(handle)->Run(frames); }

void Deactivate(LV2_Handle handle) {
    try {
        PluginOf(handle)->Deactivate();
    } catch (const std::exception& e) {
        PluginOf(handle)->Log().Error("deactivate: %s\n", e.what());
    }
}

void Cleanup(LV2_Handle handle) { delete PluginOf(handle); }

// Reads slider values that Run publishes as atomics, so it takes no lock the audio thread could
// wait on.
LV2_State_Status Save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                      uint32_t, const LV2_Feature* const*) {
    return PluginOf(handle)->Save(store, state);
}

// Restored values matter for sliders without a connected port; where a port is connected, Activate
// and Run take the port's value instead.
LV2_State_Status Restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle state, uint32_t, const LV2_Feature* const*) {
    return PluginOf(handle)->Restore(retrieve, state);
}

// The worker opens passes, which may throw like activate.
LV2_Worker_Status Work(LV2_Handle handle, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle respondHandle, uint32_t size, const void* data) {
    try {
        return PluginOf(handle)->Work(respond, respondHandle, size, data);
    } catch (const std::exception&) {
        return LV2_WORKER_ERR_UNKNOWN;
    }
}

LV2_Worker_Status WorkResponse(LV2_Handle handle, uint32_t size, const void* data) {
    return PluginOf(handle)->WorkResponse(size, data);
}

uint64_t NewHandleCalls(LV2_Handle handle) { return PluginOf(handle)->NewHandleCalls(); }
uint64_t LiveHandles(LV2_Handle handle) { return PluginOf(handle)->LiveHandles(); }

constexpr LV2_State_Interface kStateInterface = {Save, Restore};
// The null is end_run, which LV2 lets a plugin leave out.
constexpr LV2_Worker_Interface kWorkerInterface = {Work, WorkResponse, nullptr};
constexpr HeapProbe kHeapProbe = {NewHandleCalls, LiveHandles};

const void* ExtensionData(const char* uri) {
    // A std::string compares the text rather than the pointers, and must not be built from null.
    const std::string name = uri != nullptr ? uri : "";
    if (name == LV2_STATE__interface) return &kStateInterface;
    if (name == LV2_WORKER__interface) return &kWorkerInterface;
    if (name == kHeapProbeUri) return &kHeapProbe;
    return nullptr;
}

// Every library descriptor handed out, freed by cleanup or, since some hosts (lilv among them)
// never call it, when the library is unloaded.
std::mutex librariesMutex;
std::list<std::unique_ptr<BridgeLibrary>> libraries;

void CleanupLibrary(LV2_Lib_Handle handle) {
    const std::lock_guard lock(librariesMutex);
    // The handle is the record's own address, set in lv2_lib_descriptor. Erasing the record also
    // frees its descriptors and URI strings; an unknown handle erases nothing.
    libraries.remove_if([&](const auto& library) { return library.get() == handle; });
}

const LV2_Descriptor* GetPlugin(LV2_Lib_Handle handle, uint32_t index) {
    auto* library = static_cast<BridgeLibrary*>(handle);
    // Hosts count up from 0 until they get null: here 0 and 1 give descriptors and 2 ends the
    // list.
    return index < library->plugins.size() ? &library->plugins[index].descriptor : nullptr;
}

// `uri` must be a string inside the library's config, since the descriptor keeps its c_str() and
// no copy.
PluginEntry MakeEntry(const BridgeLibrary* library, const std::string& uri, int channels) {
    return {
        {uri.c_str(), Instantiate, ConnectPort, Activate, Run, Deactivate, Cleanup, ExtensionData},
        library,
        channels};
}

}  // namespace

}  // namespace qvlv2

LV2_SYMBOL_EXPORT const LV2_Lib_Descriptor* lv2_lib_descriptor(const char* bundle_path,
                                                               const LV2_Feature* const* features) {
    using namespace qvlv2;
    const BridgeLog log(features);
    try {
        auto library = std::make_unique<BridgeLibrary>();
        std::string folder = bundle_path != nullptr ? bundle_path : "";
        if (!folder.empty() && folder.back() != '/') folder += '/';
        std::string error;
        if (!ReadConfig(folder + kConfigFileName, library->config, error)) {
            log.Error("%s\n", error.c_str());
            return nullptr;
        }
        library->lib = {library.get(), sizeof(LV2_Lib_Descriptor), CleanupLibrary, GetPlugin};
        // Comes after ReadConfig, because a later change to the URI strings could leave the
        // descriptors' pointers dangling.
        library->plugins[kStereoIndex] = MakeEntry(library.get(), library->config.stereoUri, 2);
        library->plugins[kMonoIndex] = MakeEntry(library.get(), library->config.monoUri, 1);
        const std::lock_guard lock(librariesMutex);
        // Moves just the owning pointer; the record stays where it is, so the pointers into it
        // remain valid.
        libraries.push_back(std::move(library));
        // Still under the lock, so back() is the record just added even when two hosts call at
        // once.
        return &libraries.back()->lib;
    } catch (const std::exception& e) {
        log.Error("%s\n", e.what());
        return nullptr;
    }
}
