// A worker thread of the bridge's own, for hosts that offer none: it serves the same
// schedule/respond protocol as a host's LV2 worker. Jobs and responses pass through small
// queues of fixed size, so scheduling from the audio thread allocates nothing and takes no
// lock (it wakes the thread through a semaphore).
#pragma once

#include <lv2/worker/worker.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <semaphore>
#include <thread>

namespace qvlv2 {

class OwnWorker {
public:
    // Largest message either side may pass.
    static constexpr uint32_t kMaxMessage = 128;

    using WorkFunction = std::function<LV2_Worker_Status(
        LV2_Worker_Respond_Function, LV2_Worker_Respond_Handle, uint32_t, const void*)>;
    using ResponseFunction = std::function<LV2_Worker_Status(uint32_t, const void*)>;

    OwnWorker(WorkFunction work, ResponseFunction response);
    ~OwnWorker();
    OwnWorker(const OwnWorker&) = delete;
    OwnWorker& operator=(const OwnWorker&) = delete;

    // The schedule feature a host would offer [audio thread].
    const LV2_Worker_Schedule* Schedule() const { return &schedule_; }
    // Hands the responses that arrived to the response function [audio thread].
    void DeliverResponses();

private:
    // One producer and one consumer.
    class Queue {
    public:
        bool Push(uint32_t size, const void* data);
        bool Pop(uint32_t& size, void* data);

    private:
        struct Slot {
            uint32_t size;
            std::array<unsigned char, kMaxMessage> bytes;
        };
        std::array<Slot, 16> slots_{};
        std::atomic<uint32_t> head_{0};  // next to pop
        std::atomic<uint32_t> tail_{0};  // next to push
    };

    static LV2_Worker_Status ScheduleWork(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                          const void* data);
    static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle handle, uint32_t size,
                                     const void* data);
    void Loop();

    WorkFunction work_;
    ResponseFunction response_;
    Queue jobs_;
    Queue responses_;
    std::counting_semaphore<> wake_{0};
    std::atomic<bool> stop_{false};
    LV2_Worker_Schedule schedule_{this, ScheduleWork};
    std::thread thread_;
};

}  // namespace qvlv2
