// The cosine the host hands effects: the same double on every machine and C library, where each
// C library's cos may differ in the last bit, and effects that ramp a slider through it would
// give other samples on each.
#pragma once

namespace qvhost {

// Within 1 ulp of the exact cosine for every finite x (NaN for NaN and infinities).
double PortableCos(double x);

}  // namespace qvhost
