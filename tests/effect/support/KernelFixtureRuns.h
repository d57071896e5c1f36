// The runs whose literal output is kept in tests/effect/kernel-fixture: every sample type, mono and
// stereo, ramps of every slider, lead-in, blocks of one frame, and the longest Reverb Time, at
// slider settings whose tails always decayed; then settings whose loops are held to their limits
// (once growing or lossless), and ramps that cross the limits.
#pragma once

#include <vector>

#include "KernelRuns.h"

inline std::vector<KernelRun> KernelFixtureRuns() {
    // Lines at 44.1 kHz for Reverb Times of 0, 1, 50, 100 and 5000 ms.
    const LineLengths ms0 = LinesForMaxDelay(0), ms1 = LinesForMaxDelay(45);
    const LineLengths ms50 = LinesForMaxDelay(2205), ms100 = LinesForMaxDelay(4410);
    const LineLengths ms5000 = LinesForMaxDelay(220500);
    // Diffusion, Decay, Brightness, Dry Out, Wet Out.
    const KernelControls defaults = {{0.75, 0}, {0.25, 0}, {0.1, 0}, {0.9, 0}, {0.1, 0}};
    const KernelControls ramps = {
        {0.2, 5e-5}, {0.55, -4e-5}, {0.8, -6e-5}, {0.3, 3e-5}, {0.9, -7e-5}};
    const KernelControls held = {{0.6, 0}, {0.5, 0}, {0.4, 0}, {0.5, 0}, {0.7, 0}};
    // Full Decay, Brightness and Diffusion; Decay 100 % where Brightness holds line 4 below
    // its limit; and Decay and Brightness rising across the limit while Diffusion passes its own.
    const KernelControls highest = {{1.0, 0}, {1.0, 0}, {1.0, 0}, {0.5, 0}, {0.8, 0}};
    const KernelControls lossless = {{0.75, 0}, {1.0, 0}, {0.2, 0}, {0.5, 0}, {0.8, 0}};
    const KernelControls acrossLimits = {
        {0.9, 8e-6}, {0.7, 2.5e-5}, {0.5, 4e-5}, {0.6, 0}, {0.7, 0}};
    using T = SampleType;
    return {
        {"pcm16-stereo-defaults-100ms", T::kPcm16, 2, ms100, defaults, 0, 4410, 24000, {4096}, 1},
        {"pcm16-mono-ramps-100ms", T::kPcm16, 1, ms100, ramps, 1000, 0, 12000, {1000, 333}, 2},
        {"pcm16-stereo-5000ms", T::kPcm16, 2, ms5000, held, 0, 0, 230000, {4096}, 3},
        {"pcm16-stereo-1ms", T::kPcm16, 2, ms1, held, 0, 0, 3000, {64}, 4},
        {"pcm8-stereo-ramps-50ms", T::kPcm8, 2, ms50, ramps, -500, 700, 9000, {4096, 17}, 5},
        {"pcm8-mono-blocks-of-one", T::kPcm8, 1, ms50, held, 0, 0, 6000, {1}, 6},
        {"float-stereo-5000ms-ramps", T::kFloat, 2, ms5000, ramps, 0, 0, 225000, {8192}, 7},
        {"float-mono-5000ms", T::kFloat, 1, ms5000, defaults, 0, 0, 225000, {4096}, 8},
        {"float-stereo-blocks-of-one-lead-in", T::kFloat, 2, ms100, held, 0, 1500, 9000, {1}, 9},
        {"float-mono-0ms", T::kFloat, 1, ms0, held, 0, 0, 2000, {64}, 10},
        {"pcm16-stereo-highest-100ms", T::kPcm16, 2, ms100, highest, 0, 0, 60000, {4096}, 11},
        {"float-mono-lossless-50ms", T::kFloat, 1, ms50, lossless, 0, 0, 40000, {1000}, 12},
        {"float-stereo-across-limits-1ms", T::kFloat, 2, ms1, acrossLimits, 0, 0, 12000, {12000},
         13},
        {"pcm8-mono-across-limits-100ms", T::kPcm8, 1, ms100, acrossLimits, 0, 300, 12000,
         {12000}, 14},
    };
}
