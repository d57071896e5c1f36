// Ctrl-C, SIGTERM and SIGHUP during a render: the render stops at the next callback and cleans
// up, so no partial output is left behind. A second signal ends the program at once, after
// removing the named temporary output if there is one.
#pragma once

#include <csignal>
#include <string>

#include "toolbox/CliError.h"

namespace qvcli {

void CatchInterruptions();
// A signal came, or this thread's own check says to stop.
bool Interrupted();

// Runs `body`; a failure that a signal caused on the way (a probe cut short, a read that
// failed) is reported as the interruption it is.
template <typename Body>
void RunInterruptible(Body&& body) {
    try {
        body();
    } catch (const CliError& error) {
        if (Interrupted() && error.ExitStatus() != kExitInterrupted) {
            throw CliError(kExitInterrupted, "interrupted");
        }
        throw;
    }
}

// A check of the caller's own that Interrupted() asks on the thread that set it: the Python
// module asks the interpreter whether Ctrl-C was pressed. Null for none.
using InterruptionCheck = bool (*)();
void SetThreadInterruptionCheck(InterruptionCheck check);

// The named temporary file (or folder, with what it holds) a second signal removes before the
// program ends; empty for none.
void SetFileToRemoveOnSecondSignal(const std::string& path);

// Holds the three signals back while it lives, so that a rename or a removal is never cut off
// half done; a signal that came meanwhile is handled when it ends.
class SignalBlock {
public:
    SignalBlock();
    ~SignalBlock();
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t previous_;
};

}  // namespace qvcli
