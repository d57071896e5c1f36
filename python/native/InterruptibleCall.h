// Ctrl-C during a long call (render_file, process, fit, a batch's files): the C++ code asks
// qvcli::Interrupted() as it goes, and while a call runs here that also asks the interpreter,
// every few milliseconds, whether a signal is pending. The call then stops as the command line
// does, writing nothing, and the interpreter's exception (KeyboardInterrupt) is raised.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <utility>

#include "toolbox/CliError.h"

namespace qvpy {

// Set from the main thread to stop calls on other threads, which cannot see signals: a
// batch's renders. Once set, every call given it stops at its next check, or at once.
class StopFlag {
public:
    void Set() { set_ = true; }
    bool IsSet() const { return set_; }

private:
    std::atomic<bool> set_{false};
};

class InterruptibleCall {
public:
    // With the GIL held, on the thread that runs the call; `stop` may be null.
    explicit InterruptibleCall(const StopFlag* stop);
    ~InterruptibleCall();
    InterruptibleCall(const InterruptibleCall&) = delete;
    InterruptibleCall& operator=(const InterruptibleCall&) = delete;

    // With the GIL held: raises the exception that stopped the call, if one did.
    void RaiseIfStopped();
};

// Runs `call`, stoppable by Ctrl-C and by `stop`, with the GIL held: `call` releases it
// where it runs long.
template <typename Call>
auto CallInterruptibly(Call&& call, const StopFlag* stop = nullptr) {
    InterruptibleCall interruptible(stop);
    try {
        auto result = std::forward<Call>(call)();
        interruptible.RaiseIfStopped();
        return result;
    } catch (const qvcli::CliError&) {
        interruptible.RaiseIfStopped();
        throw;
    }
}

// Runs `call` without the GIL, stoppable by Ctrl-C and by `stop`; with the GIL held.
template <typename Call>
auto RunInterruptibly(Call&& call, const StopFlag* stop = nullptr) {
    return CallInterruptibly(
        [&] {
            const pybind11::gil_scoped_release released;
            return std::forward<Call>(call)();
        },
        stop);
}

}  // namespace qvpy
