/*
 * Computes the brightness coefficient with the host's own cosine and square root.
 */
#include "network/BrightnessCoef.h"
#include "ReverbKernel.h"

double ComputeBrightnessCoef(const HostInRecord* in, double brightness) {
    return BrightnessCoef(in->utilities->Cos, in->utilities->Sqrt, brightness);
}
