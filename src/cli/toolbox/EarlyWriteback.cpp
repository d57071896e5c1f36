#include "toolbox/EarlyWriteback.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qvcli {

namespace {

// Large enough that the flushes cost little, small enough that little is left at the end.
constexpr int64_t kWritebackBytes = int64_t{8} << 20;

bool IsRegularFile(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

void EarlyWriteback::Start(int fd) {
    if (!IsRegularFile(fd)) return;
    fd_ = fd;
    // The first flush at once: it takes the file system's commit of what others wrote before.
    flushWanted_ = true;
    thread_ = std::thread([this] { Run(); });
}

void EarlyWriteback::Wrote(int64_t bytes) {
    if (fd_ < 0) return;
    pending_ += bytes;
    if (pending_ < kWritebackBytes) return;
    pending_ = 0;
    {
        const std::lock_guard lock(mutex_);
        flushWanted_ = true;
    }
    wake_.notify_one();
}

void EarlyWriteback::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || flushWanted_; });
        if (stopping_) return;
        flushWanted_ = false;
        lock.unlock();
        // Only a head start: a failure here is no failure of the render; the final flush
        // reports any real one.
        fdatasync(fd_);
        lock.lock();
    }
}

void EarlyWriteback::Stop() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    fd_ = -1;
}

}  // namespace qvcli
