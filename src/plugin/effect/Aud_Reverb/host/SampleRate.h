// The sample rates the reverb can run at.
#pragma once

#include <cmath>

// Only a positive, finite rate turns a reverb time into a frame count.
inline bool IsUsableRate(double rate) { return rate > 0.0 && std::isfinite(rate); }
