// What the network's loops run on in each frame, from the sliders: the low-pass coefficient of
// Brightness, the feedback gain that Decay gives the two recirculating lines, and the all-pass
// gain of Diffusion.
#pragma once

// The pole c of the one-pole low-pass whose half-power point lies at `brightness` times half the
// sample rate: the smaller root of c^2 + t c + 1 = 0, in exactly this order of operations.
inline double BrightnessCoef(double (*cosine)(double), double (*squareRoot)(double),
                             double brightness) {
    const double t = cosine(brightness * 3.141592653589793) * 2.0 - 4.0;
    return (-t - squareRoot(t * t - 4.0)) * 0.5;
}

// Line 3 returns decay of what it holds on each trip. Line 4 returns decay times its tail less
// the tail's low-passed copy, a high-pass whose gain peaks at half the sample rate at
// 2 (1 - c) / (1 + c), up to sqrt(2) at full Brightness: past Decay (1 + c) / (2 (1 - c)) that loop
// returns more than it takes and the tail grows without end, and at Decay 1 line 3 holds for
// ever. So line 4's loop may return at most kLoopGainLimit, just above the 0.99795 of Decay 75 at
// Brightness 70, the highest of the settings that always rang out, which keep every bit. Line 3
// feeds line 4: were both that close to lossless, the tail would swell long after the sound ends
// as one hands its energy to the other, so line 3 returns at most kLine3GainLimit, above every
// Decay that rang out before (95 %).
inline constexpr double kLoopGainLimit = 0.998;
inline constexpr double kLine3GainLimit = 0.97;

// The decay both lines recirculate at: the slider's, or the most the two limits allow. The limit
// is continuous in both sliders, so moving one across it does not click.
inline double LoopDecay(double decay, double coef) {
    const double highPassPeak = 2.0 * (1.0 - coef) / (1.0 + coef);  // 1 + c is 1.17 or more
    double held = kLine3GainLimit;
    if (highPassPeak * kLine3GainLimit > kLoopGainLimit) held = kLoopGainLimit / highPassPeak;
    return decay > held ? held : decay;
}

// At full Diffusion every all-pass section is lossless inside (its own loop returns all it
// holds): lines 0 to 2 circulate their input for ever and pour it into line 3, and the sections
// of lines 3 and 4 keep what rounding leaves in them. Held to kAllpassGainLimit, above the 75 %
// of the settings that rang out before, each section's loop rings out, and fast enough that
// line 3 and line 4 fade once the sound ends.
inline constexpr double kAllpassGainLimit = 0.95;

inline double AllpassGain(double diffusion) {
    return diffusion > kAllpassGainLimit ? kAllpassGainLimit : diffusion;
}
