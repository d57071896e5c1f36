// A small LV2 host on lilv for the bridge's tests: a world that finds the build tree's bundles
// (LV2_PATH) or a bundle a test wrote, the URID map and log features, and instances with their
// ports connected to buffers of the host's.
#pragma once

#include <lilv/lilv.h>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lv2test {

inline const std::string kReverbUri = "urn:qvhost:KELO%20Aud%20Reverb";
inline const std::string kReverbMonoUri = kReverbUri + "-mono";

class TestHost {
public:
    // Loads every bundle on LV2_PATH, which is set to the build tree's folder of bundles, and
    // the bundle folder `extraBundle` when given.
    explicit TestHost(const std::string& extraBundle = {});
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    const LilvPlugin* Plugin(const std::string& uri) const;
    LilvWorld* World() const { return world_; }
    LV2_URID Map(const char* uri);
    LV2_URID_Map* UridMap() { return &map_; }
    const LV2_Feature* const* Features() const { return features_.data(); }
    // Every message the plug-ins logged, in order.
    const std::vector<std::string>& Messages() const { return messages_; }

private:
    static LV2_URID MapUri(LV2_URID_Map_Handle handle, const char* uri);
    static int Printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...);
    static int VPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args);

    LilvWorld* world_;
    std::map<std::string, LV2_URID> urids_;
    std::vector<std::string> messages_;
    LV2_URID_Map map_{this, MapUri};
    LV2_Log_Log log_{this, Printf, VPrintf};
    LV2_Feature mapFeature_{LV2_URID__map, &map_};
    LV2_Feature logFeature_{LV2_LOG__log, &log_};
    std::vector<const LV2_Feature*> features_{&mapFeature_, &logFeature_, nullptr};
};

// One instance of a plug-in with a stereo or mono audio buffer pair of `maxFrames` frames and
// one float per control port, all connected before activation.
class Instance {
public:
    Instance(TestHost& host, const std::string& uri, double rate, size_t maxFrames);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    float& Control(const std::string& symbol);
    std::vector<float>& Input(int channel) { return inputs_.at(static_cast<size_t>(channel)); }
    std::vector<float>& Output(int channel) { return outputs_.at(static_cast<size_t>(channel)); }
    int Channels() const { return static_cast<int>(inputs_.size()); }

    void Activate();
    void Run(uint32_t frames) { lilv_instance_run(instance_, frames); }
    void Deactivate();
    const void* Extension(const char* uri) const;
    LV2_Handle Handle() const { return lilv_instance_get_handle(instance_); }

private:
    const LilvPlugin* plugin_;
    LilvInstance* instance_ = nullptr;
    std::map<std::string, float> controls_;
    std::vector<std::vector<float>> inputs_;
    std::vector<std::vector<float>> outputs_;
    bool active_ = false;
};

}  // namespace lv2test
