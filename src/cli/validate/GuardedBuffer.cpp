#include "GuardedBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace qvvalidate {

namespace {

constexpr size_t kSlackChecked = 64;
// Protected address space on either side of the data: an effect's stray writes may start far
// from the end (a memset can store its last bytes first), and every one of them must land on
// the guard, not on whatever happens to be mapped beyond it. Reserved, never backed by memory.
constexpr size_t kGuardBefore = size_t{1} << 20;
constexpr size_t kGuardAfter = size_t{64} << 20;
constexpr unsigned char kSlackByte = 0x5A;

size_t PageSize() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// The whole reservation of a buffer of `pages` data pages.
size_t ReservedBytes(size_t pages) { return kGuardBefore + pages * PageSize() + kGuardAfter; }

[[noreturn]] void ThrowErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), std::string("guarded buffer: ") + what);
}

void* MapOrThrow(void* at, size_t bytes, int protection, int flags, int fd, const char* what) {
    void* mapped = mmap(at, bytes, protection, flags, fd, 0);
    if (mapped == MAP_FAILED) ThrowErrno(what);
    return mapped;
}

}  // namespace

GuardedBuffer::~GuardedBuffer() { Unmap(); }

void GuardedBuffer::Unmap() {
    if (region_ == nullptr) return;
    const size_t page = PageSize();
    munmap(region_, ReservedBytes(pages_));
    if (access_ == Access::ReadOnly && pages_ != 0) munmap(writable_view_, pages_ * page);
    if (fd_ >= 0) close(fd_);
    region_ = writable_view_ = data_ = writable_ = nullptr;
    fd_ = -1;
    pages_ = 0;
}

void GuardedBuffer::Reserve(size_t bytes) {
    const size_t page = PageSize();
    const size_t pages = (bytes + page - 1) / page;
    if (region_ == nullptr || pages != pages_) {
        Unmap();
        region_ = static_cast<unsigned char*>(MapOrThrow(nullptr, ReservedBytes(pages), PROT_NONE,
                                                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1,
                                                         "reserving address space"));
        pages_ = pages;
        if (pages != 0 && access_ == Access::ReadWrite) {
            if (mprotect(region_ + kGuardBefore, pages * page, PROT_READ | PROT_WRITE) != 0) ThrowErrno("mprotect");
            writable_view_ = region_ + kGuardBefore;
        } else if (pages != 0) {
            // One file, two views: the effect's read-only one between the guards, and ours.
            fd_ = memfd_create("qvhost-validate-input", MFD_CLOEXEC);
            if (fd_ < 0) ThrowErrno("memfd_create");
            if (ftruncate(fd_, static_cast<off_t>(pages * page)) != 0) ThrowErrno("ftruncate");
            MapOrThrow(region_ + kGuardBefore, pages * page, PROT_READ, MAP_SHARED | MAP_FIXED, fd_,
                       "mapping the input");
            writable_view_ = static_cast<unsigned char*>(
                MapOrThrow(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, "mapping the input"));
        }
    }
    bytes_ = bytes;
    data_ = region_ + kGuardBefore + pages_ * page - bytes;
    writable_ = pages_ == 0 ? data_ : writable_view_ + pages_ * page - bytes;
    if (access_ == Access::ReadWrite) {
        const size_t slack = std::min(kSlackChecked, pages_ * page - bytes);
        std::memset(writable_ - slack, kSlackByte, slack);
    }
}

bool GuardedBuffer::SlackIntact() const {
    if (access_ == Access::ReadOnly || region_ == nullptr) return true;
    static const auto pattern = [] {
        std::array<unsigned char, kSlackChecked> bytes;
        bytes.fill(kSlackByte);
        return bytes;
    }();
    const size_t slack = std::min(kSlackChecked, pages_ * PageSize() - bytes_);
    return std::memcmp(writable_ - slack, pattern.data(), slack) == 0;
}

GuardedBuffer::Place GuardedBuffer::Locate(const void* address) const {
    const auto* at = static_cast<const unsigned char*>(address);
    if (region_ == nullptr || at < region_ || at >= region_ + ReservedBytes(pages_)) return Place::Outside;
    if (at < data_) return Place::Before;
    return at < data_ + bytes_ ? Place::Inside : Place::After;
}

}  // namespace qvvalidate
