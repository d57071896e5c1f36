#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace qvcli {

// Flushes an output file's pages to disk on a thread of its own while the render goes on, a
// few megabytes at a time, so the flush before the file takes its name waits only for the
// last of them, and not for whatever other programs left for the file system to commit.
// Descriptors of anything but a regular file are left alone.
class EarlyWriteback {
public:
    EarlyWriteback() = default;
    ~EarlyWriteback() { Stop(); }
    EarlyWriteback(const EarlyWriteback&) = delete;
    EarlyWriteback& operator=(const EarlyWriteback&) = delete;

    // Begins with `fd`, which must stay open until Stop.
    void Start(int fd);
    // `bytes` more have been written to the descriptor.
    void Wrote(int64_t bytes);
    // Waits for a flush under way; none starts after it.
    void Stop();

private:
    void Run();

    int fd_ = -1;
    int64_t pending_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool flushWanted_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace qvcli
