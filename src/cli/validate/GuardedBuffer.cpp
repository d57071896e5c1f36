#include "GuardedMemory.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <quorvane/qvx.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "Verdict.h"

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

namespace {

// A plain pointer, so that reading it in the handler needs no initialisation.
thread_local const RenderTrap* armedTrap = nullptr;

// Builds the report in a fixed buffer: the heap may be what the effect broke.
class SignalText {
public:
    SignalText& operator<<(const char* text) {
        while (*text != '\0' && length_ + 1 < sizeof text_) text_[length_++] = *text++;
        text_[length_] = '\0';
        return *this;
    }
    SignalText& operator<<(int64_t value) {
        char digits[24];
        size_t n = 0;
        const bool negative = value < 0;
        uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative) *this << "-";
        char reversed[24];
        for (size_t i = 0; i < n; ++i) reversed[i] = digits[n - 1 - i];
        reversed[n] = '\0';
        return *this << static_cast<const char*>(reversed);
    }
    const char* Text() const { return text_; }

private:
    char text_[1024] = "";
    size_t length_ = 0;
};

bool IsWrite(const void* context) {
#if defined(__x86_64__)
    // Bit 1 of the page-fault error code: the access was a write.
    const auto* uc = static_cast<const ucontext_t*>(context);
    return (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
    (void)context;
    return true;
#endif
}

// Names the fault, or returns false when it is not on the armed buffers.
bool Describe(const RenderTrap& trap, const void* address, bool write, SignalText& text) {
    using Place = GuardedBuffer::Place;
    const Place inDest = trap.dest != nullptr ? trap.dest->Locate(address) : Place::Outside;
    const Place inSource = trap.source != nullptr ? trap.source->Locate(address) : Place::Outside;
    const char* verb = write ? "wrote" : "read";
    if (inDest == Place::Before || inDest == Place::After) {
        text << verb << (inDest == Place::After ? " past" : " before the start of") << " its "
             << int64_t{trap.destFrames} << "-frame output span";
    } else if (inSource == Place::Inside) {
        text << "wrote into its " << int64_t{trap.sourceFrames} << "-frame input";
    } else if (inSource == Place::Before || inSource == Place::After) {
        text << verb << (inSource == Place::After ? " past the end of" : " before the start of") << " its "
             << int64_t{trap.sourceFrames} << "-frame input";
    } else {
        return false;
    }
    text << " in block " << trap.block << " [" << trap.blockStart << ", " << trap.blockEnd
         << ") of command " << int64_t{QVX_CMD_AUDIO_RENDER} << " (audio render)";
    return true;
}

void OnFault(int signal, siginfo_t* info, void* context) {
    const RenderTrap* trap = armedTrap;
    if (trap != nullptr) {
        SignalText text;
        if (LastStep()[0] != '\0') text << LastStep() << ": ";
        if (Describe(*trap, info->si_addr, IsWrite(context), text)) FailFromSignal(text.Text());
    }
    // Not on our buffers: the fault comes again with the default action and ends the child.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigaction(signal, &plain, nullptr);
}

}  // namespace

void InstallRenderTrap() {
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
}

void ArmRenderTrap(const RenderTrap* trap) { armedTrap = trap; }

}  // namespace qvvalidate
