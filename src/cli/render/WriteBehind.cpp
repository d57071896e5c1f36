/*
 * Passes frames from the rendering thread to a writing thread through a ring of fixed buffers.
 * Write fills one buffer, Hand passes it on and waits for a free one, and Run writes them in the
 * order they were handed over. The two counters only grow and are taken modulo the ring size; one
 * condition variable serves both directions. Write and Finish belong to a single thread, since the
 * buffer being filled is used without the mutex.
 */
#include "WriteBehind.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace qvcli {

namespace {

// Large enough that libsndfile sees few calls, few enough that memory stays small.
constexpr size_t kBufferBytes = size_t{1} << 18;
constexpr size_t kBufferCount = 4;

}  // namespace

WriteBehind::WriteBehind(SoundWriter& writer, size_t frameBytes)
    : writer_(writer), frameBytes_(std::max<size_t>(frameBytes, 1)), buffers_(kBufferCount) {
    // Buffers hold whole frames, so none is split between two writes: 8-byte frames give 262144 /
    // 8 = 32768 a buffer. A frame larger than the buffer size still gets room for one.
    const size_t frames = std::max<size_t>(kBufferBytes / frameBytes_, 1);
    for (Buffer& buffer : buffers_) buffer.bytes.resize(frames * frameBytes_);
    // Started last, because Run uses the buffers at once.
    thread_ = std::thread([this] { Run(); });
}

WriteBehind::~WriteBehind() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
        failed_ = true;  // nothing more is written
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool WriteBehind::Write(const void* frames, int64_t count) {
    const auto* from = static_cast<const unsigned char*>(frames);
    size_t left = static_cast<size_t>(std::max<int64_t>(count, 0)) * frameBytes_;
    while (left > 0) {
        Buffer& buffer = buffers_[handed_ % kBufferCount];
        const size_t take = std::min(left, buffer.bytes.size() - buffer.used);
        std::memcpy(buffer.bytes.data() + buffer.used, from, take);
        buffer.used += take;
        from += take;
        left -= take;
        if (buffer.used == buffer.bytes.size() && !Hand()) return false;
    }
    return !failed_;
}

bool WriteBehind::Hand() {
    std::unique_lock lock(mutex_);
    ++handed_;
    changed_.notify_all();
    // The next buffer to fill is free once the thread has written it.
    changed_.wait(lock, [this] { return failed_ || handed_ - written_ < kBufferCount; });
    buffers_[handed_ % kBufferCount].used = 0;
    return !failed_;
}

void WriteBehind::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || written_ < handed_; });
        // A failure ends the thread even with buffers waiting, whereas closing alone lets it write
        // them all first.
        if (failed_) return;
        if (written_ == handed_) return;  // closing, and all written
        Buffer& buffer = buffers_[written_ % kBufferCount];
        // Write can go on filling during the slow call; this buffer stays the thread's own until
        // written_ passes it.
        lock.unlock();
        std::string failure;
        try {
            if (!writer_.Write(buffer.bytes.data(), static_cast<int64_t>(buffer.used / frameBytes_))) {
                failure = writer_.Error();
            }
        } catch (const std::exception& e) {
            failure = std::string("cannot write the output: ") + e.what();
        }
        lock.lock();
        if (!failure.empty()) {
            error_ = failure;  // before the flag, which Write reads without the mutex
            failed_ = true;
        }
        ++written_;
        changed_.notify_all();
    }
}

// To be called once, as it joins the thread; the destructor then has nothing left to join.
bool WriteBehind::Finish() {
    {
        std::unique_lock lock(mutex_);
        // The part-filled buffer goes last.
        if (!failed_ && buffers_[handed_ % kBufferCount].used > 0) ++handed_;
        closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
    // After the join no other thread touches error_ or the writer, so both are used without the
    // mutex.
    if (failed_) return false;
    if (!writer_.Close()) {
        failed_ = true;
        error_ = writer_.Error();
        return false;
    }
    return true;
}

}  // namespace qvcli
