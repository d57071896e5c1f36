// Sample buffers that end against protected address space. A write past the output span,
// before it, or anywhere into the input (mapped read-only) stops the effect at the instruction
// that did it, whatever the heap holds, so the same fault gives the same report in every run
// (RenderTrap.h turns it into a verdict).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvvalidate {

class GuardedBuffer {
public:
    enum class Access { ReadOnly, ReadWrite };

    explicit GuardedBuffer(Access access) : access_(access) {}
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    // Room for `bytes` bytes whose last one lies right before protected pages; mappings are
    // kept while the page count stays the same, so a pass of equal blocks maps once. The bytes
    // before the start in the same page hold a known pattern (see SlackIntact).
    void Reserve(size_t bytes);
    // The effect's view: read-only for an input buffer.
    unsigned char* Data() const { return data_; }
    // The validator's view of the same bytes, always writable.
    unsigned char* Writable() const { return writable_; }
    size_t Bytes() const { return bytes_; }
    // The few bytes right before the start still hold the pattern.
    bool SlackIntact() const;

    // Where an address lies relative to the buffer's mapping.
    enum class Place { Outside, Before, Inside, After };
    Place Locate(const void* address) const;

private:
    void Unmap();

    Access access_;
    unsigned char* region_ = nullptr;  // guard, data pages, guard
    unsigned char* writable_view_ = nullptr;
    size_t pages_ = 0;
    unsigned char* data_ = nullptr;
    unsigned char* writable_ = nullptr;
    size_t bytes_ = 0;
    int fd_ = -1;
};

}  // namespace qvvalidate
