#include "InputHistory.h"

#include <algorithm>

namespace qvlv2 {

InputHistory::InputHistory(int channels, int64_t frames, int64_t margin)
    : channels_(static_cast<size_t>(channels)),
      frames_(frames),
      capacity_(frames + margin),
      ring_(static_cast<size_t>(capacity_) * channels_) {}

int64_t InputHistory::OldestFor(int64_t end) const { return std::max<int64_t>(0, end - frames_); }

void InputHistory::Reset() {
    claimed_.store(0, std::memory_order_relaxed);
    written_.store(0, std::memory_order_release);
}

void InputHistory::Write(const float* interleaved, uint32_t frames) {
    const int64_t start = written_.load(std::memory_order_relaxed);
    claimed_.store(start + frames, std::memory_order_relaxed);
    // The claim is seen before any sample it covers is overwritten.
    std::atomic_thread_fence(std::memory_order_release);
    Copy(start, frames, [&](size_t slot, size_t i) {
        std::atomic_ref(ring_[slot]).store(interleaved[i], std::memory_order_relaxed);
    });
    written_.store(start + frames, std::memory_order_release);
}

bool InputHistory::Read(int64_t first, uint32_t frames, float* interleaved) const {
    Copy(first, frames, [&](size_t slot, size_t i) {
        interleaved[i] = std::atomic_ref(ring_[slot]).load(std::memory_order_relaxed);
    });
    std::atomic_thread_fence(std::memory_order_acquire);
    // Frame `first` is gone once the writer has claimed a frame one ring further on.
    return claimed_.load(std::memory_order_relaxed) <= first + capacity_;
}

}  // namespace qvlv2
