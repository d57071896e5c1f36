/*
 * Hands two buffers back and forth between the caller and one reading thread, under one mutex and
 * one condition variable. Read finds or requests the block with the next frame, waits until it is
 * ready, queues the block after it and copies. Run fills the requested block and sets requested_
 * back to -1, which leaves the thread free for another request.
 */
#include "ReadAhead.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace qvcli {

namespace {

constexpr size_t kBlockBytes = size_t{1} << 18;

}  // namespace

ReadAhead::ReadAhead(SoundReader& reader, size_t frameBytes)
    : reader_(reader),
      frameBytes_(std::max<size_t>(frameBytes, 1)),
      fileFrames_(reader.Info().frames),
      blockFrames_(static_cast<int64_t>(std::max<size_t>(kBlockBytes / frameBytes_, 1))) {
    // With 8-byte frames a block holds 262144 / 8 = 32768 frames. A frame larger than the block
    // size still gets a block of one frame.
    for (Block& block : blocks_) block.bytes.resize(static_cast<size_t>(blockFrames_) * frameBytes_);
    // Started last, when the buffers have their size, because Run uses the members at once.
    thread_ = std::thread([this] { Run(); });
}

ReadAhead::~ReadAhead() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // A read already under way ends before the join returns; a request not yet begun is dropped.
    thread_.join();
}

int ReadAhead::Holding(int64_t frame) const {
    for (int slot = 0; slot < 2; ++slot) {
        const Block& block = blocks_[slot];
        if (block.start >= 0 && frame >= block.start && frame < block.start + blockFrames_) return slot;
    }
    return -1;
}

void ReadAhead::Request(int slot, int64_t start) {
    Block& block = blocks_[slot];
    block.start = start;
    // The last block of the file may be shorter than blockFrames_.
    block.frames = std::min(blockFrames_, fileFrames_ - start);
    block.ready = false;
    requested_ = slot;
    changed_.notify_all();
}

bool ReadAhead::Read(int64_t begin, int64_t end, void* dest) {
    if (begin < 0 || end > fileFrames_) {
        error_ = "cannot read frames " + std::to_string(begin) + " to " + std::to_string(end) +
                 " of " + reader_.Name() + ": it has " + std::to_string(fileFrames_);
        return false;
    }
    auto* to = static_cast<unsigned char*>(dest);
    std::unique_lock lock(mutex_);
    while (begin < end) {
        int slot = Holding(begin);
        if (slot < 0) {
            // Elsewhere: the block from here, once the thread is idle, in place of the earlier
            // block (an empty one starts at -1).
            changed_.wait(lock, [this] { return requested_ < 0; });
            slot = blocks_[0].start <= blocks_[1].start ? 0 : 1;
            Request(slot, begin);
        }
        changed_.wait(lock, [&] { return blocks_[slot].ready; });
        Block& block = blocks_[slot];
        // A failed block keeps its start, so asking for its frames again gives the same error
        // without another read.
        if (!block.ok) {
            error_ = block.error;
            return false;
        }
        const int64_t next = block.start + blockFrames_;
        const int64_t take = std::min(end, block.start + block.frames) - begin;
        // The next block, while this one is copied and the effect computes.
        if (requested_ < 0 && next < fileFrames_ && Holding(next) < 0) Request(1 - slot, next);
        // The copy needs no lock: the thread writes only to the requested block, and this one is
        // ready and is not requested again until the copy is done.
        lock.unlock();
        std::memcpy(to, block.bytes.data() + static_cast<size_t>(begin - block.start) * frameBytes_,
                    static_cast<size_t>(take) * frameBytes_);
        lock.lock();
        to += static_cast<size_t>(take) * frameBytes_;
        begin += take;
    }
    return true;
}

void ReadAhead::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || requested_ >= 0; });
        if (stopping_) return;
        Block& block = blocks_[requested_];
        const int64_t start = block.start;
        const int64_t frames = block.frames;
        // Unlocked during the read, so that Read can go on copying from the other block.
        lock.unlock();
        bool ok = false;
        std::string failure;
        try {
            ok = reader_.Read(start, start + frames, block.bytes.data());
            if (!ok) failure = reader_.Error();
        } catch (const std::exception& e) {
            failure = std::string("cannot read ") + reader_.Name() + ": " + e.what();
        }
        lock.lock();
        block.ok = ok;
        block.error = failure;
        block.ready = true;
        requested_ = -1;
        changed_.notify_all();
    }
}

}  // namespace qvcli
