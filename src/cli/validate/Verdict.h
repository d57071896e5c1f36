// How a test in a child process tells the validator what happened. A failure or a skip ends
// the child at once: after a failure nothing more of the effect runs, not even clean-up that
// might crash and hide what was found. Each step a test starts is sent too, so that a crash or
// a hang can be placed.
#pragma once

#include <string>

namespace qvvalidate {

// The pipe to the validator, in the child.
void SetVerdictChannel(int fd);
// "now doing STEP": the last one sent is quoted when the child dies.
void Progress(const std::string& step);
// The closing line: "pass", "fail TEXT" or "skip TEXT".
void SendVerdict(const std::string& verdict, const std::string& text);
// The step last sent (cut to a few hundred bytes), readable from a signal handler.
const char* LastStep();
// "STEP: what", or `what` before the first step.
std::string AtLastStep(const std::string& what);

// Send the verdict and end the child.
[[noreturn]] void Fail(const std::string& what);
[[noreturn]] void Skip(const std::string& why);
// Fail from a signal handler: no allocation, one line as it is.
[[noreturn]] void FailFromSignal(const char* what);

}  // namespace qvvalidate
