// The network's shape: its five lines, and the tap rows and taps of lines 3 and 4.
#pragma once

inline constexpr int kLineCount = 5;
inline constexpr int kTapRows = 2;
inline constexpr int kTaps3 = 6;
inline constexpr int kTaps4 = 4;
