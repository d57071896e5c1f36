// The oracle every code path must match bit for bit: the kernel's own checks around the
// frame-by-frame reference network, which runs every ring access as first written.
#pragma once

#include <cstdint>
#include <type_traits>

#include "support/KernelControls.h"
#include "reverb/CheckedKernel.h"
#include "reverb/network/ReferenceNetwork.h"
#include "reverb/network/SampleFormats.h"

struct LiteralKernels {
    template <typename Sample>
    using Format = std::conditional_t<
        std::is_same_v<Sample, int16_t>, Pcm16Samples,
        std::conditional_t<std::is_same_v<Sample, int8_t>, Pcm8Samples, FloatSamples>>;

    template <typename Sample>
    static QvxErrorCode Run(QvxHostInRecord* in, QvxHostOutRecord* out, bool firstCall,
                            const KernelControls& c, ReverbState* state, const Sample* src,
                            Sample* dst) {
        return RunCheckedKernel<reference::Network, Format<Sample>>(in, out, firstCall, c, state,
                                                                    src, dst);
    }
};
