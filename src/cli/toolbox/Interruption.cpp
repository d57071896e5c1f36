#include "toolbox/Interruption.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qvcli {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t interrupted = 0;
thread_local InterruptionCheck threadCheck = nullptr;
// Read by the handler, written only while the signals are blocked.
char fileToRemove[PATH_MAX + 1] = {};
// A bundle's fresh folder holds a folder of files.
constexpr int kRemovedLevels = 3;

// A file, or a folder with what it holds to `depth` levels, by calls a signal handler may
// make: no allocation, no library state.
void RemoveNow(int parent, const char* name, int depth) {
    if (unlinkat(parent, name, 0) == 0 || errno != EISDIR || depth == 0) return;
    const int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return;
    alignas(struct dirent64) char entries[2048];
    // Read from the start again after each batch: removing entries while reading on skips some.
    for (bool removed = true; removed && lseek(folder, 0, SEEK_SET) == 0;) {
        removed = false;
        const ssize_t got = getdents64(folder, entries, sizeof entries);
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
            at += entry->d_reclen;
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
                continue;
            }
            RemoveNow(folder, entry->d_name, depth - 1);
            removed = true;
        }
    }
    close(folder);
    unlinkat(parent, name, AT_REMOVEDIR);
}

void OnSignal(int signal) {
    if (interrupted == 0) {
        interrupted = 1;
        return;
    }
    const int savedErrno = errno;
    if (fileToRemove[0] != '\0') RemoveNow(AT_FDCWD, fileToRemove, kRemovedLevels);
    errno = savedErrno;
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
