/*
 * Forks a child to run a test body and turns what comes back into a ChildOutcome. The child
 * reports through a pipe in lines of a kind, a space and a text; the parent gathers them until the
 * pipe closes or the time is up, kills a child that overran, and reaps it. Only then are the lines
 * parsed, and where they hold no verdict the wait status tells how the child ended.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

#include "AllocatorCalls.h"
#include "RenderTrap.h"
#include "Verdict.h"

namespace qvvalidate {

namespace {

using Clock = std::chrono::steady_clock;

// Runs in the child and does not return, so the parent's code after the fork is not run twice. If
// /dev/null cannot be opened, the output streams stay as they were.
void RunChild(const std::function<void()>& body, int fd, bool showOutput) {
    // What the effect or the C library print (heap checks, for one) would land between the
    // report's lines; the verdict says what happened.
    if (showOutput) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
    } else if (const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC); nowhere >= 0) {
        dup2(nowhere, STDOUT_FILENO);
        dup2(nowhere, STDERR_FILENO);
        close(nowhere);
    }
    SetVerdictChannel(fd);
    InstallRenderTrap();
    CountAllocatorCalls();
    try {
        body();
        SendVerdict("pass", "");
    } catch (const std::exception& e) {
        SendVerdict("fail", std::string("the test ended with an exception: ") + e.what());
    } catch (...) {
        SendVerdict("fail", "the test ended with an unknown exception");
    }
    // No exit handlers or static destructors: they belong to the parent's copy of the program.
    _exit(0);
}

// Reads every line the child sends until it closes the pipe or the deadline passes.
bool ReadUntilClosed(int fd, Clock::time_point deadline, std::string& received) {
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Checked on every round, so a child that keeps sending lines is still cut off at the
        // deadline.
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        // The cap of 1 << 30 ms, about 12 days, keeps the wait within an int; a longer limit just
        // takes another round.
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes mean the last copy of the write end is closed. The kernel does that for a
        // crashed child too, so a crash ends the wait at once. A read error counts as closed as
        // well.
        if (n <= 0) return true;
        received.append(buffer, static_cast<size_t>(n));
    }
}

// The library's name lacks the prefix: 11 gives "signal 11 (SIGSEGV)". It is null for a number it
// does not know, and then the number stands alone.
std::string SignalText(int signal) {
    const char* name = sigabbrev_np(signal);
    return "signal " + std::to_string(signal) + (name != nullptr ? std::string(" (SIG") + name + ")" : "");
}

}  // namespace

ChildOutcome RunInChild(const std::function<void()>& body, double timeoutSeconds, bool showOutput) {
    ChildOutcome outcome;
    int fds[2];
    // Close-on-exec keeps a program started by the body from inheriting the write end and holding
    // the pipe open.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        outcome.verdict = "fail";
        outcome.text = std::string("cannot make a pipe: ") + std::strerror(errno);
        return outcome;
    }
    // Text still buffered at the fork would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    const Clock::time_point started = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        RunChild(body, fds[1], showOutput);
    }
    // As long as the parent held its own write end, the pipe would never report its end.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        outcome.verdict = "fail";
        outcome.text = std::string("cannot start a child process: ") + std::strerror(errno);
        return outcome;
    }

    const auto limit = std::chrono::duration<double>(timeoutSeconds);
    std::string received;
    const bool closed =
        ReadUntilClosed(fds[0], started + std::chrono::duration_cast<Clock::duration>(limit), received);
    close(fds[0]);
    // Must come before waitpid, which would otherwise wait on a hung child without limit.
    if (!closed) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();

    std::string lastStep;
    size_t begin = 0;
    // Only lines ended by '\n' count; a piece cut off by a crash is dropped. "step flatten" sets
    // lastStep to "flatten", and a later verdict replaces an earlier one.
    for (size_t end = received.find('\n'); end != std::string::npos;
         begin = end + 1, end = received.find('\n', begin)) {
        const std::string line = received.substr(begin, end - begin);
        const size_t space = line.find(' ');
        const std::string kind = line.substr(0, space);
        const std::string text = space == std::string::npos ? "" : line.substr(space + 1);
        if (kind == "step") {
            lastStep = text;
        } else {
            outcome.verdict = kind;
            outcome.text = text;
        }
    }
    // A verdict stands only if the pipe also closed in time; a child that reported and then hung
    // is a failure.
    if (!outcome.verdict.empty() && closed) return outcome;

    outcome.verdict = "fail";
    if (!closed) {
        outcome.text = "hung: no verdict within " + std::to_string(static_cast<int>(timeoutSeconds)) +
                       " s, killed";
    } else if (WIFSIGNALED(status)) {
        outcome.text = "crashed: the child was killed by " + SignalText(WTERMSIG(status));
    } else {
        // Without WUNTRACED, waitpid reports only ended children, so one that no signal killed has
        // an exit status to read.
        outcome.text = "the child exited with status " + std::to_string(WEXITSTATUS(status)) +
                       " without a verdict";
    }
    if (!lastStep.empty()) outcome.text += " during \"" + lastStep + "\"";
    return outcome;
}

}  // namespace qvvalidate
