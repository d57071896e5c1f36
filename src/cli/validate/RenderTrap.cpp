#include "RenderTrap.h"

#include <signal.h>
#include <ucontext.h>

#include <quorvane/qvx.h>

#include <cstddef>

#include "Verdict.h"

namespace qvvalidate {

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
bool DescribeFault(const RenderTrap& trap, const void* address, bool write, SignalText& text) {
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
    text << " in block " << trap.blockNumber << " [" << trap.blockStart << ", " << trap.blockEnd
         << ") of command " << int64_t{QVX_CMD_AUDIO_RENDER} << " (audio render)";
    return true;
}

void OnFault(int signal, siginfo_t* info, void* context) {
    const RenderTrap* trap = armedTrap;
    if (trap != nullptr) {
        SignalText text;
        if (LastStep()[0] != '\0') text << LastStep() << ": ";
        if (DescribeFault(*trap, info->si_addr, IsWrite(context), text)) FailFromSignal(text.Text());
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
