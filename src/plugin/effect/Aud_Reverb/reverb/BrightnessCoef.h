// The pole c of the one-pole low-pass whose half-power point lies at `brightness` times half the
// sample rate: the smaller root of c^2 + t c + 1 = 0, in exactly this order of operations.
#pragma once

inline double BrightnessCoef(double (*cosine)(double), double (*squareRoot)(double),
                             double brightness) {
    const double t = cosine(brightness * 3.141592653589793) * 2.0 - 4.0;
    return (-t - squareRoot(t * t - 4.0)) * 0.5;
}
