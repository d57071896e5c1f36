#include "Interruption.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>

namespace qvcli {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t interrupted = 0;
thread_local InterruptionCheck threadCheck = nullptr;
// Read by the handler, written only while the signals are blocked.
char fileToRemove[PATH_MAX + 1] = {};

void OnSignal(int signal) {
    if (interrupted == 0) {
        interrupted = 1;
        return;
    }
    if (fileToRemove[0] != '\0') unlink(fileToRemove);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

sigset_t CaughtSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kSignals) sigaddset(&set, signal);
    return set;
}

}  // namespace

void CatchInterruptions() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    // The handler runs to its end before another of the signals is handled.
    action.sa_mask = CaughtSignals();
    // A closed terminal or ssh session, too, would otherwise leave the temporary output behind.
    for (const int signal : kSignals) sigaction(signal, &action, nullptr);
}

bool Interrupted() { return interrupted != 0 || (threadCheck != nullptr && threadCheck()); }

void SetThreadInterruptionCheck(InterruptionCheck check) { threadCheck = check; }

void SetFileToRemoveOnSecondSignal(const std::string& path) {
    const SignalBlock block;
    const size_t length = path.size() < PATH_MAX ? path.size() : 0;
    std::memcpy(fileToRemove, path.data(), length);
    fileToRemove[length] = '\0';
}

SignalBlock::SignalBlock() {
    const sigset_t set = CaughtSignals();
    sigprocmask(SIG_BLOCK, &set, &previous_);
}

SignalBlock::~SignalBlock() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace qvcli
