#include "ReverbKernel.h"

#include <cstdint>

#include "WalkLoadAndStore.h"
#include "CheckedKernel.h"
#include "network/NetworkRun.h"
#include "network/SampleFormats.h"
#include "network/StageGains.h"

namespace {

// The fast network over each channel's walk, loaded from the state and stored back.
struct WalkedNetwork {
    template <typename Format, int kChannels>
    static int32_t Run(const NetworkNeeds& needs, const ControlSet& controls, ReverbState& state,
                       const typename Format::Sample* src, typename Format::Sample* dst) {
        ChannelWalk walks[kChannels > 0 ? kChannels : 1];
        for (int ch = 0; ch < kChannels; ++ch) LoadChannelWalk(state, ch, walks[ch]);
        const int32_t result =
            RunNetwork<Format, kChannels>(needs, controls, state.brightnessCoef, walks, src, dst);
        for (int ch = 0; ch < kChannels; ++ch) StoreChannelWalk(walks[ch], state, ch);
        return result;
    }
};

}  // namespace

QvxErrorCode ReverbKernel16(QvxHostInRecord* in, QvxHostOutRecord* out, bool firstCall,
                            const ControlSet& controls, ReverbState* state, const int16_t* src,
                            int16_t* dst) {
    return RunCheckedKernel<WalkedNetwork, Pcm16Samples>(in, out, firstCall, controls, state, src,
                                                         dst);
}

QvxErrorCode ReverbKernel8(QvxHostInRecord* in, QvxHostOutRecord* out, bool firstCall,
                           const ControlSet& controls, ReverbState* state, const int8_t* src,
                           int8_t* dst) {
    return RunCheckedKernel<WalkedNetwork, Pcm8Samples>(in, out, firstCall, controls, state, src,
                                                        dst);
}

QvxErrorCode ReverbKernelFloat(QvxHostInRecord* in, QvxHostOutRecord* out, bool firstCall,
                               const ControlSet& controls, ReverbState* state, const float* src,
                               float* dst) {
    return RunCheckedKernel<WalkedNetwork, FloatSamples>(in, out, firstCall, controls, state,
                                                         src, dst);
}

double ComputeBrightnessCoef(const QvxHostInRecord* in, double brightness) {
    return BrightnessCoef(in->utilities->Cos, in->utilities->Sqrt, brightness);
}
