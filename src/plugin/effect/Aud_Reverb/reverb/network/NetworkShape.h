// The network's shape, each number once: its five lines and their lengths, the tap rows and
// taps of lines 3 and 4 and where they sit, and the gains that join the lines and sections.
#pragma once

inline constexpr int kLineCount = 5;
inline constexpr int kTapRows = 2;
inline constexpr int kTaps3 = 6;
inline constexpr int kTaps4 = 4;

// Each line's length as a fraction of the longest reverb time in samples, lines 0 to 4: line L
// holds trunc(maxDelay x fraction + 1) slots.
inline constexpr double kLineFractions[kLineCount] = {0.32, 0.64, 0.86, 1.0, 1.74};

// Where the all-pass sections' taps of lines 3 and 4 sit, as fractions of L - 1 slots of each
// line, (near, far) per section; one row per channel index, so the two channels of a stereo pair
// decorrelate.
inline constexpr double kTapFractions3[kTapRows][kTaps3] = {
    {0.02, 0.21, 0.40, 0.61, 0.79, 0.97},
    {0.05, 0.18, 0.37, 0.65, 0.83, 0.94},
};
inline constexpr double kTapFractions4[kTapRows][kTaps4] = {
    {0.08, 0.33, 0.59, 0.81},
    {0.04, 0.37, 0.53, 0.86},
};

// Lines 0 to 2, the diffusers, join s with these weights: s = a0 + 0.5 a1 + 0.25 a2.
inline constexpr int kDiffuserCount = 3;
inline constexpr double kDiffuserWeights[kDiffuserCount] = {1.0, 0.5, 0.25};

// Each all-pass section's gain as a multiple of Diffusion's all-pass gain g, in tap order.
inline constexpr double kLine3SectionGains[kTaps3 / 2] = {0.25, 0.5, 1.0};
inline constexpr double kLine4SectionGains[kTaps4 / 2] = {0.5, 1.0};
