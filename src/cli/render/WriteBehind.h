#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "toolbox/SoundWriter.h"

namespace qvcli {

// Writes a render's frames on a thread of its own, so the effect goes on computing while
// libsndfile and the file system take what it made. Frames wait in a few fixed buffers; when
// all are full, Write waits for the thread. A failure on the thread is reported by the next
// Write or by Finish, and nothing is written after it.
class WriteBehind {
public:
    WriteBehind(SoundWriter& writer, size_t frameBytes);
    // Without Finish, drops what still waits: the render failed and its output is discarded.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Copies `count` frames; false once a write has failed, with the reason in Error().
    bool Write(const void* frames, int64_t count);
    // Writes what waits and closes the writer; false when any of it failed.
    bool Finish();
    const std::string& Error() const { return error_; }

private:
    struct Buffer {
        std::vector<unsigned char> bytes;
        size_t used = 0;
    };

    void Run();
    // Hands the buffer being filled to the thread and takes a free one.
    bool Hand();

    SoundWriter& writer_;
    const size_t frameBytes_;
    std::vector<Buffer> buffers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Buffers [written_, handed_) wait for the thread, in order; buffer handed_ % size fills.
    uint64_t handed_ = 0;
    uint64_t written_ = 0;
    bool closing_ = false;
    // Set under the mutex; read without it by every Write, which only needs to see it soon.
    std::atomic<bool> failed_ = false;
    std::string error_;
    std::thread thread_;
};

}  // namespace qvcli
