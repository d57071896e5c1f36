// The kernel as first written: one channel network per channel, run frame by frame through
// rings that wrap at every access. Kept as the oracle the fast kernel must match bit for bit.
#pragma once

#include <cstdint>

#include "support/OracleControls.h"
#include "reverb/ReverbState.h"

namespace literal {

ErrorCode ReverbKernel16(HostInRecord* in, HostOutRecord* out, bool firstCall,
                         const KernelControls& controls, ReverbState* state, const int16_t* src,
                         int16_t* dst);
ErrorCode ReverbKernel8(HostInRecord* in, HostOutRecord* out, bool firstCall,
                        const KernelControls& controls, ReverbState* state, const int8_t* src,
                        int8_t* dst);
ErrorCode ReverbKernelFloat(HostInRecord* in, HostOutRecord* out, bool firstCall,
                            const KernelControls& controls, ReverbState* state, const float* src,
                            float* dst);

}  // namespace literal
