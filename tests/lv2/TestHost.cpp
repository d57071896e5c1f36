/*
 * Loads bundles into a lilv world, looks plug-ins up by URI and drives their instances. The
 * plug-in calls back through static functions whose opaque handle is the TestHost, Instance or
 * WorkQueue to act on. An instance borrows its plug-in description and features from the host, so
 * the host must outlive it. Scheduled work either waits in a fixed queue until Work or runs inside
 * the scheduling call.
 */
#include "TestHost.h"

#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace lv2test {

TestHost::TestHost(const std::string& extraBundle) {
    // Set before the world loads, because lilv searches the folders LV2_PATH names; the 1 replaces
    // an inherited value.
    setenv("LV2_PATH", QV_LV2_DIR, 1);
    world_ = lilv_world_new();
    lilv_world_load_all(world_);
    if (!extraBundle.empty()) {
        LilvNode* bundle = lilv_new_file_uri(world_, nullptr, (extraBundle + "/").c_str());
        lilv_world_load_bundle(world_, bundle);
        lilv_node_free(bundle);
    }
}

TestHost::~TestHost() { lilv_world_free(world_); }

const LilvPlugin* TestHost::Plugin(const std::string& uri) const {
    LilvNode* node = lilv_new_uri(world_, uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
    // The node serves the lookup alone; the plug-in found belongs to the world.
    lilv_node_free(node);
    if (plugin == nullptr) throw std::runtime_error("no plug-in " + uri);
    return plugin;
}

LV2_URID TestHost::Map(const char* uri) { return MapUri(this, uri); }

LV2_URID TestHost::MapUri(LV2_URID_Map_Handle handle, const char* uri) {
    auto& urids = static_cast<TestHost*>(handle)->urids_;
    // The size is read before emplace inserts, so the first URI gets 1 and the second 2, leaving 0
    // as LV2's value for a failed mapping. A repeated URI inserts nothing and gets its first
    // number back.
    return urids.emplace(uri, static_cast<LV2_URID>(urids.size() + 1)).first->second;
}

int TestHost::Printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = VPrintf(handle, type, format, args);
    va_end(args);
    return length;
}

int TestHost::VPrintf(LV2_Log_Handle handle, LV2_URID, const char* format, va_list args) {
    char text[1024];
    // A message of 2000 characters is stored as its first 1023, yet the length returned is 2000.
    const int length = std::vsnprintf(text, sizeof text, format, args);
    static_cast<TestHost*>(handle)->messages_.push_back(text);
    return length;
}

LV2_Worker_Status WorkQueue::Push(void* queue, uint32_t size, const void* data) {
    auto& self = *static_cast<WorkQueue*>(queue);
    // A 17th message, or one above 256 bytes, is refused and leaves the queue as it was.
    if (self.count_ == self.messages_.size() || size > sizeof(Message::bytes)) {
        return LV2_WORKER_ERR_NO_SPACE;
    }
    Message& message = self.messages_[self.count_++];
    message.size = size;
    std::memcpy(message.bytes.data(), data, size);
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status Instance::WorkInside(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                      const void* data) {
    auto& self = *static_cast<Instance*>(handle);
    const auto* worker =
        static_cast<const LV2_Worker_Interface*>(self.Extension(LV2_WORKER__interface));
    // RespondInside gets the same instance as its handle, so responses reach work_response while
    // work is still running.
    return worker->work(self.Handle(), RespondInside, &self, size, data);
}

LV2_Worker_Status Instance::RespondInside(LV2_Worker_Respond_Handle handle, uint32_t size,
                                          const void* data) {
    auto& self = *static_cast<Instance*>(handle);
    const auto* worker =
        static_cast<const LV2_Worker_Interface*>(self.Extension(LV2_WORKER__interface));
    return worker->work_response(self.Handle(), size, data);
}

Instance::Instance(TestHost& host, const std::string& uri, double rate, size_t maxFrames,
                   Worker worker)
    : plugin_(host.Plugin(uri)) {
    for (const LV2_Feature* const* f = host.Features(); *f != nullptr; ++f) features_.push_back(*f);
    // workerFeature_ already points at schedule_, so new contents are enough to bypass the queue,
    // provided they are set before instantiation hands the features over.
    if (worker == Worker::kInside) schedule_ = {this, WorkInside};
    if (worker != Worker::kNone) features_.push_back(&workerFeature_);
    features_.push_back(nullptr);
    instance_ = lilv_plugin_instantiate(plugin_, rate, features_.data());
    if (instance_ == nullptr) throw std::runtime_error("cannot instantiate " + uri);
    LilvWorld* world = host.World();
    LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
    const uint32_t ports = lilv_plugin_get_num_ports(plugin_);
    std::vector<float> defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
    for (uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
        if (lilv_port_is_a(plugin_, port, audio)) {
            auto& buffers = lilv_port_is_a(plugin_, port, input) ? inputs_ : outputs_;
            buffers.emplace_back(maxFrames, 0.0f);
        } else {
            const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin_, port));
            controls_[symbol] = defaults[i];
        }
    }
    // Buffers are placed; now their addresses hold.
    size_t in = 0;
    size_t out = 0;
    // Same port order and type tests as the first pass, so the counters meet the buffers made
    // there: ports in, in, out take inputs_[0], inputs_[1], outputs_[0].
    for (uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
        void* data = nullptr;
        if (lilv_port_is_a(plugin_, port, audio)) {
            data = lilv_port_is_a(plugin_, port, input) ? inputs_[in++].data()
                                                        : outputs_[out++].data();
        } else {
            // Map elements keep their address, so later writes through Control reach the connected
            // port.
            data = &controls_[lilv_node_as_string(lilv_port_get_symbol(plugin_, port))];
        }
        lilv_instance_connect_port(instance_, i, data);
    }
    lilv_node_free(input);
    lilv_node_free(audio);
}

Instance::~Instance() {
    if (active_) Deactivate();
    lilv_instance_free(instance_);
}

// An unknown symbol throws, where operator[] would add a float connected to no port.
float& Instance::Control(const std::string& symbol) { return controls_.at(symbol); }

void Instance::Activate() {
    lilv_instance_activate(instance_);
    active_ = true;
}

size_t Instance::Work() {
    const auto* worker = static_cast<const LV2_Worker_Interface*>(Extension(LV2_WORKER__interface));
    const size_t jobs = jobs_.Size();
    for (size_t i = 0; i < jobs; ++i) {
        worker->work(Handle(), WorkQueue::Push, &responses_, jobs_.SizeOf(i), jobs_.DataOf(i));
    }
    // Emptied before the responses go out, so a job scheduled from work_response stays queued for
    // the next call.
    jobs_.Clear();
    for (size_t i = 0; i < responses_.Size(); ++i) {
        worker->work_response(Handle(), responses_.SizeOf(i), responses_.DataOf(i));
    }
    responses_.Clear();
    return jobs;
}

void Instance::Deactivate() {
    lilv_instance_deactivate(instance_);
    // Keeps the destructor from deactivating a second time.
    active_ = false;
}

const void* Instance::Extension(const char* uri) const {
    return lilv_instance_get_extension_data(instance_, uri);
}

}  // namespace lv2test
