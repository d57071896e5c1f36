// A small LV2 host on lilv for the bridge's tests: a world that finds the build tree's bundles
// (LV2_PATH) or a bundle a test wrote, the URID map and log features, and instances with their
// ports connected to buffers of the host's.
#pragma once

#include <lilv/lilv.h>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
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

// Messages of the LV2 worker kept in place, so scheduling allocates nothing.
class WorkQueue {
public:
    static LV2_Worker_Status Push(void* queue, uint32_t size, const void* data);
    size_t Size() const { return count_; }
    uint32_t SizeOf(size_t i) const { return messages_[i].size; }
    const void* DataOf(size_t i) const { return messages_[i].bytes.data(); }
    void Clear() { count_ = 0; }

private:
    struct Message {
        uint32_t size;
        std::array<char, 256> bytes;
    };
    std::array<Message, 16> messages_{};
    size_t count_ = 0;
};

// How the host offers the LV2 worker: its jobs queued until the test calls Work, run inside
// schedule_work with their responses delivered before it returns (as hosts do while
// exporting), or no worker at all.
enum class Worker { kQueued, kInside, kNone };

// One instance of a plug-in with a stereo or mono audio buffer pair of `maxFrames` frames and
// one float per control port, all connected before activation.
class Instance {
public:
    Instance(TestHost& host, const std::string& uri, double rate, size_t maxFrames,
             Worker worker = Worker::kQueued);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    float& Control(const std::string& symbol);
    std::vector<float>& Input(int channel) { return inputs_.at(static_cast<size_t>(channel)); }
    std::vector<float>& Output(int channel) { return outputs_.at(static_cast<size_t>(channel)); }
    int Channels() const { return static_cast<int>(inputs_.size()); }

    void Activate();
    void Run(uint32_t frames) { lilv_instance_run(instance_, frames); }
    // The jobs run scheduled, then their responses, as a worker thread and the host's next
    // cycle would; the number of jobs.
    size_t Work();
    void Deactivate();
    const void* Extension(const char* uri) const;
    LV2_Handle Handle() const { return lilv_instance_get_handle(instance_); }

private:
    static LV2_Worker_Status WorkInside(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                        const void* data);
    static LV2_Worker_Status RespondInside(LV2_Worker_Respond_Handle handle, uint32_t size,
                                           const void* data);

    const LilvPlugin* plugin_;
    WorkQueue jobs_;
    WorkQueue responses_;
    LV2_Worker_Schedule schedule_{&jobs_, WorkQueue::Push};
    LV2_Feature workerFeature_{LV2_WORKER__schedule, &schedule_};
    std::vector<const LV2_Feature*> features_;
    LilvInstance* instance_ = nullptr;
    std::map<std::string, float> controls_;
    std::vector<std::vector<float>> inputs_;
    std::vector<std::vector<float>> outputs_;
    bool active_ = false;
};

}  // namespace lv2test
