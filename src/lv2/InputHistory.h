// The last stretch of a stream's input, written by the audio thread and read by the worker
// while it runs a fresh pass over it, so the pass starts with the tail that input leaves.
//
// Frames are numbered from the activation on. The audio thread claims the frames it is about
// to overwrite before it writes them and commits them after; a reader checks the claim after
// it has copied, so a copy the writer overtook is refused rather than used torn.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace qvlv2 {

class InputHistory {
public:
    // Keeps `frames` frames of `channels` interleaved samples, plus `margin` frames a reader
    // may lag behind the writer while it copies the oldest.
    InputHistory(int channels, int64_t frames, int64_t margin);

    // Frames a lead-in may take at most.
    int64_t Frames() const { return frames_; }
    // Frames committed since the activation.
    int64_t Written() const { return written_.load(std::memory_order_acquire); }
    // The first frame still held once `end` frames are written.
    int64_t OldestFor(int64_t end) const;

    // [audio thread, nothing running on the reader's side but Read]
    void Reset();
    // [audio thread] Appends `frames` interleaved frames.
    void Write(const float* interleaved, uint32_t frames);
    // [any thread] Copies frames [first, first + frames), all committed, into `interleaved`;
    // false when the writer overwrote any of them meanwhile.
    bool Read(int64_t first, uint32_t frames, float* interleaved) const;

private:
    // Calls sample(slot, i) for the samples of frames [first, first + frames): i counts them
    // from 0, slot is where they sit in the ring (in at most two runs, the ring's end between).
    template <typename Sample>
    void Copy(int64_t first, uint32_t frames, Sample sample) const {
        const auto samples = static_cast<size_t>(frames) * channels_;
        const auto from = static_cast<size_t>(first % capacity_) * channels_;
        const size_t tail = std::min(samples, ring_.size() - from);
        for (size_t i = 0; i < tail; ++i) sample(from + i, i);
        for (size_t i = tail; i < samples; ++i) sample(i - tail, i);
    }

    const size_t channels_;
    const int64_t frames_;
    const int64_t capacity_;  // frames in the ring
    mutable std::vector<float> ring_;
    std::atomic<int64_t> claimed_{0};
    std::atomic<int64_t> written_{0};
};

}  // namespace qvlv2
