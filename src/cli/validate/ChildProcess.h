// Runs one test in a child process, so that whatever the effect does (crash, abort, hang, exit)
// ends only the child. The parent enforces the time limit and always reaps the child.
#pragma once

#include <functional>
#include <string>

namespace qvvalidate {

struct ChildOutcome {
    std::string verdict;   // "pass", "fail" or "skip"
    std::string text;      // what was seen, for fail and skip
    double seconds = 0.0;  // wall time of the child
};

// Forks; the child runs `body` with the verdict channel set, the render trap installed and its
// stdout and stderr discarded (nothing the effect prints lands in the report; with
// `showOutput`, both go to stderr instead), and ends with _exit. A child that sends no verdict is a
// failure naming its signal, its exit status or the time limit, and the last step it sent.
ChildOutcome RunInChild(const std::function<void()>& body, double timeoutSeconds, bool showOutput = false);

}  // namespace qvvalidate
