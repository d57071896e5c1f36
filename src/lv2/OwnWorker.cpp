/*
 * Runs jobs on a separate thread and brings their answers back to the thread that scheduled them.
 * ScheduleWork queues a job and releases the semaphore, Loop wakes and hands it to the work
 * function, and what that sends through Respond waits until DeliverResponses drains it.
 */
#include "OwnWorker.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace qvlv2 {

bool OwnWorker::Queue::Push(uint32_t size, const void* data) {
    if (size > kMaxMessage) return false;
    const uint32_t tail = tail_.load(std::memory_order_relaxed);
    // The counters run on past the slot count and wrap at 2^32, a multiple of 16, so the
    // difference stays the fill: tail 3 and head 4294967295 give 4.
    if (tail - head_.load(std::memory_order_acquire) == slots_.size()) return false;
    Slot& slot = slots_[tail % slots_.size()];
    slot.size = size;
    std::memcpy(slot.bytes.data(), data, size);
    // Publishes the slot's contents with the counter; Pop's acquire load of tail_ pairs with it.
    tail_.store(tail + 1, std::memory_order_release);
    return true;
}

bool OwnWorker::Queue::Pop(uint32_t& size, void* data) {
    const uint32_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    const Slot& slot = slots_[head % slots_.size()];
    size = slot.size;
    std::memcpy(data, slot.bytes.data(), size);
    // Comes after the copy, or Push could refill the slot while it is read.
    head_.store(head + 1, std::memory_order_release);
    return true;
}

// thread_ is the last member, so the queues and the semaphore exist before Loop touches them.
OwnWorker::OwnWorker(WorkFunction work, ResponseFunction response)
    : work_(std::move(work)), response_(std::move(response)), thread_([this] { Loop(); }) {}

OwnWorker::~OwnWorker() {
    // Set before the wake, so Loop sees it once the queued jobs have run.
    stop_.store(true, std::memory_order_release);
    wake_.release();
    thread_.join();
}

LV2_Worker_Status OwnWorker::ScheduleWork(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                          const void* data) {
    auto& self = *static_cast<OwnWorker*>(handle);
    if (!self.jobs_.Push(size, data)) return LV2_WORKER_ERR_NO_SPACE;
    self.wake_.release();
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status OwnWorker::Respond(LV2_Worker_Respond_Handle handle, uint32_t size,
                                     const void* data) {
    auto& self = *static_cast<OwnWorker*>(handle);
    return self.responses_.Push(size, data) ? LV2_WORKER_SUCCESS : LV2_WORKER_ERR_NO_SPACE;
}

void OwnWorker::DeliverResponses() {
    alignas(std::max_align_t) unsigned char message[kMaxMessage];
    uint32_t size = 0;
    while (responses_.Pop(size, message)) response_(size, message);
}

void OwnWorker::Loop() {
    alignas(std::max_align_t) unsigned char message[kMaxMessage];
    for (;;) {
        wake_.acquire();
        uint32_t size = 0;
        while (jobs_.Pop(size, message)) work_(Respond, this, size, message);
        if (stop_.load(std::memory_order_acquire)) return;
    }
}

}  // namespace qvlv2
