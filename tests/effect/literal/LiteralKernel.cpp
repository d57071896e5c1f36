// The kernel as first written (see LiteralKernel.h); only its slot stores go through ToSlot, its
// loops run at LoopDecay and AllpassGain, and its controls arrive as one record, as the shipped
// kernel's do.
#include "literal/LiteralKernel.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "host/Commands.h"
#include "reverb/network/StageGains.h"
#include "reverb/ReverbKernel.h"
#include "reverb/network/SampleFormats.h"
#include "reverb/network/SlotValue.h"

namespace literal {
namespace {

struct DelayRing {
    float* first;
    float* end;  // one past the last slot
    ptrdiff_t length;
    float* position;

    // Moves the position one slot toward the first; from the first it goes to the last.
    void Step() { position = (position == first ? end : position) - 1; }

    // i is in [0, length).
    float& Slot(ptrdiff_t i) const {
        return i < end - position ? position[i] : position[i - length];
    }
};

// A Schroeder all-pass section embedded in the ring between slots near and far. Each store
// rounds to float, and the second line reads slot far as just stored.
inline void AllpassStep(const DelayRing& ring, ptrdiff_t far, ptrdiff_t near, double k) {
    float& farSlot = ring.Slot(far);
    float& nearSlot = ring.Slot(near);
    farSlot = ToSlot(farSlot - k * nearSlot);
    nearSlot = ToSlot(farSlot * k + nearSlot);
}

struct FrameControls {
    double diffusion;
    double decay;
    double coef;          // input and tail low-pass coefficient c
    double oneMinusCoef;  // 1 - c
};

class ChannelNetwork {
public:
    // Takes ring ch of every line and row ch of the state's tap offsets.
    void Load(const ReverbState& state, int ch);
    // Writes the ring positions back into the lines' pointer tables.
    void StorePositions(const ReverbState& state, int ch) const;

    // Runs one input value through the network; returns u - lp, the reverberated signal.
    double Process(double x, double& filterMemory, const FrameControls& k) {
        const double y = InputLowPass(x, filterMemory, k);
        const double s = Diffuse(y, k);
        const double u = Line3(s, k);
        return u - Line4(u, k);
    }

private:
    struct Tap {
        ptrdiff_t far;
        ptrdiff_t near;
    };

    static double InputLowPass(double x, double& memory, const FrameControls& k) {
        const double y = x * k.oneMinusCoef + k.coef * memory;
        memory = ToFilterMemory(y);
        return y;
    }

    // Lines 0 to 2: y enters each, passes its all-pass, and the oldest slots are mixed.
    double Diffuse(double y, const FrameControls& k) {
        const double a0 = DiffuserLine(0, y, k.diffusion);
        const double a1 = DiffuserLine(1, y, k.diffusion);
        const double a2 = DiffuserLine(2, y, k.diffusion);
        return a0 + 0.5 * a1 + 0.25 * a2;
    }

    double DiffuserLine(int line, double y, double g) {
        DelayRing& ring = rings_[line];
        ring.Step();
        ring.Slot(0) = ToSlot(y);
        AllpassStep(ring, last_[line], 0, g);
        return ring.Slot(last_[line]);
    }

    // Line 3 recirculates through decay and holds three all-pass sections; returns u = s + d.
    double Line3(double s, const FrameControls& k) {
        DelayRing& ring = rings_[3];
        ring.Step();
        const double d = ring.Slot(last_[3]);
        ring.Slot(0) = ToSlot(d * k.decay + s);
        AllpassStep(ring, taps3_[0].far, taps3_[0].near, 0.25 * k.diffusion);
        AllpassStep(ring, taps3_[1].far, taps3_[1].near, 0.5 * k.diffusion);
        AllpassStep(ring, taps3_[2].far, taps3_[2].near, k.diffusion);
        return s + d;
    }

    // Line 4 recirculates through decay, holds two all-pass sections and low-passes its tail
    // as it leaves the ring; returns lp.
    double Line4(double u, const FrameControls& k) {
        DelayRing& ring = rings_[4];
        ring.Step();
        const double o = ring.Slot(last_[4]);
        ring.Slot(0) = ToSlot(o * k.decay + u);
        AllpassStep(ring, taps4_[0].far, taps4_[0].near, 0.5 * k.diffusion);
        AllpassStep(ring, taps4_[1].far, taps4_[1].near, k.diffusion);
        const double lp = ring.Slot(last_[4]) * k.coef + k.oneMinusCoef * ring.Slot(beforeLast4_);
        ring.Slot(beforeLast4_) = ToSlot(lp);
        float& newest = ring.Slot(0);
        newest = ToSlot(newest - lp * k.decay);
        return lp;
    }

    DelayRing rings_[kLineCount];
    ptrdiff_t last_[kLineCount];  // slot L - 1 of each line
    ptrdiff_t beforeLast4_;       // slot L4 - 2, the only slot when L4 is 1
    Tap taps3_[kTaps3 / 2];
    Tap taps4_[kTaps4 / 2];
};

ptrdiff_t ReduceToRing(int32_t slot, ptrdiff_t length) {
    const ptrdiff_t reduced = slot % length;
    return reduced < 0 ? reduced + length : reduced;
}

void ChannelNetwork::Load(const ReverbState& state, int ch) {
    for (int k = 0; k < kLineCount; ++k) {
        const DelayLine& line = state.lines[k];
        DelayRing& ring = rings_[k];
        ring.first = line.pointerTable[line.channels + ch];
        ring.length = line.length;
        ring.end = ring.first + ring.length;
        ring.position = line.pointerTable[ch];
        last_[k] = ring.length - 1;
    }
    beforeLast4_ = ReduceToRing(-2, rings_[4].length);
    const ptrdiff_t length3 = rings_[3].length;
    const ptrdiff_t length4 = rings_[4].length;
    for (int i = 0; i < kTaps3 / 2; ++i) {
        taps3_[i] = {ReduceToRing(state.taps.line3[ch][2 * i + 1], length3),
                     ReduceToRing(state.taps.line3[ch][2 * i], length3)};
    }
    for (int i = 0; i < kTaps4 / 2; ++i) {
        taps4_[i] = {ReduceToRing(state.taps.line4[ch][2 * i + 1], length4),
                     ReduceToRing(state.taps.line4[ch][2 * i], length4)};
    }
}

void ChannelNetwork::StorePositions(const ReverbState& state, int ch) const {
    for (int k = 0; k < kLineCount; ++k) state.lines[k].pointerTable[ch] = rings_[k].position;
}

// The tap tables have a row for two channel indices only.
constexpr int kMaxChannels = kTapRows;
// Progress goes to the host on absolute frames whose low ten bits are clear.
constexpr int64_t kProgressMask = 0x3FF;

struct Controls {
    double diffusion;
    double decay;
    double brightness;
    double wetOut;
    double dryOut;

    void Advance(const Controls& step) {
        diffusion += step.diffusion;
        decay += step.decay;
        brightness += step.brightness;
        wetOut += step.wetOut;
        dryOut += step.dryOut;
    }
};

// Frames in 64 bits, so start + duration cannot wrap; a negative duration runs nothing.
struct FrameSpan {
    int64_t start;
    int64_t end;
    int64_t firstWritten;
    int32_t total;
};

// The state's lines and filter memory must hold a ring and an element for every channel the
// kernel touches; anything else would read and write outside the state's blocks.
bool NetworkFitsSound(const ReverbState& state, int channels) {
    if (channels == 0) return true;
    if (state.linesReady == 0 || state.filterMemory == nullptr) return false;
    for (const DelayLine& line : state.lines) {
        if (line.channels != channels || line.length < 1 || line.pointerTable == nullptr) {
            return false;
        }
    }
    return true;
}

template <typename Format, int kChannels>
ErrorCode RunFrames(const HostInRecord& in, const FrameSpan& span, Controls value,
                    const Controls& step, ReverbState& state, const typename Format::Sample* src,
                    typename Format::Sample* dst) {
    std::array<ChannelNetwork, kChannels> networks;
    std::array<double, kChannels> filterMemory;
    for (int ch = 0; ch < kChannels; ++ch) {
        networks[ch].Load(state, ch);
        filterMemory[ch] = state.filterMemory[ch];
    }
    // NaN counts as a changing brightness, as any step that is not exactly zero.
    const bool brightnessChanges = step.brightness != 0.0;
    double (*const cosine)(double) = brightnessChanges ? in.utilities->Cos : nullptr;
    double (*const squareRoot)(double) = brightnessChanges ? in.utilities->Sqrt : nullptr;
    const ReportProgressFn progress = in.ReportProgress;
    double coef = state.brightnessCoef;

    ErrorCode result = kErrNone;
    for (int64_t f = span.start; f < span.end; ++f) {
        if (brightnessChanges) coef = BrightnessCoef(cosine, squareRoot, value.brightness);
        const FrameControls frame{AllpassGain(value.diffusion), LoopDecay(value.decay, coef), coef,
                                  1 - coef};
        const bool written = f >= span.firstWritten;
        // Buffer order runs from the highest channel index down: in stereo the first sample of
        // a frame runs through ring 1 and row 1.
        for (int k = 0; k < kChannels; ++k) {
            const int ch = kChannels - 1 - k;
            const double x = Format::ToNetwork(src[k]);
            const double wet = networks[ch].Process(x, filterMemory[ch], frame);
            if (written) dst[k] = Format::FromNetwork(wet * value.wetOut + x * value.dryOut);
        }
        src += kChannels;
        if (written) dst += kChannels;
        // A host that takes no progress reports may leave the callback out.
        if ((f & kProgressMask) == 0 && progress != nullptr) {
            result = progress(in.effectRef, static_cast<int32_t>(f - span.start), span.total);
        }
        value.Advance(step);
        if (result != kErrNone) break;
    }

    state.brightnessCoef = coef;
    for (int ch = 0; ch < kChannels; ++ch) {
        networks[ch].StorePositions(state, ch);
        state.filterMemory[ch] = filterMemory[ch];
    }
    return result;
}

template <typename Format>
ErrorCode ReverbKernel(HostInRecord* in, HostOutRecord* out, bool firstCall,
                       const KernelControls& c, ReverbState* state,
                       const typename Format::Sample* src, typename Format::Sample* dst) {
    const Controls start{c.diffusion.value, c.decay.value, c.brightness.value, c.wetOut.value,
                         c.dryOut.value};
    const Controls step{c.diffusion.step, c.decay.step, c.brightness.step, c.wetOut.step,
                        c.dryOut.step};
    if (firstCall) ComputeTapOffsets(state);
    // The source's count is checked too: it decides how many rings each frame walks.
    if (out->destSound.channels > kMaxChannels || in->sourceSound.channels > kMaxChannels) {
        return kErrTooManyChannels;
    }
    // A negative channel count from the host is taken as no channels: the frames are counted
    // and reported, and no sample is read or written.
    const int channels = std::max<int>(0, in->sourceSound.channels);
    if (!NetworkFitsSound(*state, channels)) return kErrBadState;

    const int64_t first = in->startSample;
    const FrameSpan span{first, first + in->durationSamples, out->startSample, in->durationSamples};
    switch (channels) {
        case 0:
            return RunFrames<Format, 0>(*in, span, start, step, *state, src, dst);
        case 1:
            return RunFrames<Format, 1>(*in, span, start, step, *state, src, dst);
        default:
            return RunFrames<Format, 2>(*in, span, start, step, *state, src, dst);
    }
}

}  // namespace

ErrorCode ReverbKernel16(HostInRecord* in, HostOutRecord* out, bool firstCall,
                         const KernelControls& controls, ReverbState* state, const int16_t* src,
                         int16_t* dst) {
    return ReverbKernel<Pcm16Samples>(in, out, firstCall, controls, state, src, dst);
}

ErrorCode ReverbKernel8(HostInRecord* in, HostOutRecord* out, bool firstCall,
                        const KernelControls& controls, ReverbState* state, const int8_t* src,
                        int8_t* dst) {
    return ReverbKernel<Pcm8Samples>(in, out, firstCall, controls, state, src, dst);
}

ErrorCode ReverbKernelFloat(HostInRecord* in, HostOutRecord* out, bool firstCall,
                            const KernelControls& controls, ReverbState* state, const float* src,
                            float* dst) {
    return ReverbKernel<FloatSamples>(in, out, firstCall, controls, state, src, dst);
}

}  // namespace literal
