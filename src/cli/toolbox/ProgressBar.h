// A one-line progress bar on stderr, redrawn in place at most a few times a second.
#pragma once

#include <chrono>

namespace qvcli {

class ProgressBar {
public:
    // A bar that draws nothing when `enabled` is false.
    explicit ProgressBar(bool enabled) : enabled_(enabled) {}
    // Clears the line if anything was drawn.
    ~ProgressBar() { Finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // `fraction` of the work is done, 0 to 1.
    void Show(double fraction);
    void Finish();

private:
    bool enabled_;
    bool drawn_ = false;
    int lastPermille_ = -1;
    std::chrono::steady_clock::time_point lastDraw_{};
};

// stderr is a terminal.
bool StderrIsTerminal();

}  // namespace qvcli
