/*
 * Draws a text bar on stderr by going back to the start of the line and overwriting it, leaving
 * out redraws that show no change or come too soon, and erases that line at the end.
 */
#include "toolbox/ProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace qvcli {

namespace {

constexpr int kWidth = 40;
constexpr auto kMinInterval = std::chrono::milliseconds(100);

}  // namespace

void ProgressBar::Show(double fraction) {
    if (!enabled_) return;
    const int permille = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000.0);
    const auto now = std::chrono::steady_clock::now();
    if (permille == lastPermille_ || (drawn_ && now - lastDraw_ < kMinInterval)) return;
    lastPermille_ = permille;
    lastDraw_ = now;
    drawn_ = true;
    char bar[kWidth + 1];
    // Rounds down, so the bar is full only at 1000: 999 * 40 / 1000 gives 39.
    const int filled = permille * kWidth / 1000;
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\rrendering [%s] %5.1f%%", bar, permille / 10.0);
    std::fflush(stderr);
}

void ProgressBar::Finish() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace qvcli
