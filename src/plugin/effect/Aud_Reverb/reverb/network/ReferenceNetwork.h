// The network frame by frame, as the signal flow in NetworkRun.h draws it: one channel network
// per channel, rings that wrap at every access, each store rounded to its slot. The fast stages
// (NetworkStages.h) are proven equal to it bit for bit by the kernel tests, which run it as their
// oracle; the shipped kernel never runs it. Read this file to learn what the kernel computes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "../ReverbState.h"
#include "ControlSet.h"
#include "NetworkRun.h"
#include "NetworkShape.h"
#include "SlotValue.h"
#include "StageGains.h"

namespace reference {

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
inline void AllpassStep(const DelayRing& ring, ptrdiff_t far, ptrdiff_t near, double gain) {
    float& farSlot = ring.Slot(far);
    float& nearSlot = ring.Slot(near);
    farSlot = ToSlot(farSlot - gain * nearSlot);
    nearSlot = ToSlot(farSlot * gain + nearSlot);
}

// One frame's controls in the form the stages take them.
struct FrameControls {
    double diffusion;     // the all-pass gain g
    double decay;         // the loop decay
    double coef;          // input and tail low-pass coefficient c
    double oneMinusCoef;  // 1 - c
};

class ChannelNetwork {
public:
    // Takes ring ch of every line and row ch of the state's tap offsets.
    void Load(const ReverbState& state, int ch) {
        for (int line = 0; line < kLineCount; ++line) {
            const DelayLine& delay = state.lines[line];
            DelayRing& ring = rings_[line];
            ring.first = delay.pointerTable[delay.channels + ch];
            ring.length = delay.length;
            ring.end = ring.first + ring.length;
            ring.position = delay.pointerTable[ch];
            last_[line] = ring.length - 1;
        }
        beforeLast4_ = ReduceToRing(-2, rings_[4].length);
        for (int i = 0; i < kTaps3 / 2; ++i) {
            taps3_[i] = {ReduceToRing(state.taps.line3[ch][2 * i + 1], rings_[3].length),
                         ReduceToRing(state.taps.line3[ch][2 * i], rings_[3].length)};
        }
        for (int i = 0; i < kTaps4 / 2; ++i) {
            taps4_[i] = {ReduceToRing(state.taps.line4[ch][2 * i + 1], rings_[4].length),
                         ReduceToRing(state.taps.line4[ch][2 * i], rings_[4].length)};
        }
    }

    // Writes the ring positions back into the lines' pointer tables.
    void StorePositions(const ReverbState& state, int ch) const {
        for (int line = 0; line < kLineCount; ++line) {
            state.lines[line].pointerTable[ch] = rings_[line].position;
        }
    }

    // Runs one input value through the network; returns u - lp, the reverberated signal.
    double Process(double x, double& filterMemory, const FrameControls& frame) {
        const double y = InputLowPass(x, filterMemory, frame);
        const double s = Diffuse(y, frame);
        const double u = Line3(s, frame);
        return u - Line4(u, frame);
    }

private:
    struct Tap {
        ptrdiff_t far;
        ptrdiff_t near;
    };

    static ptrdiff_t ReduceToRing(int32_t slot, ptrdiff_t length) {
        const ptrdiff_t reduced = slot % length;
        return reduced < 0 ? reduced + length : reduced;
    }

    static double InputLowPass(double x, double& memory, const FrameControls& frame) {
        const double y = x * frame.oneMinusCoef + frame.coef * memory;
        memory = ToFilterMemory(y);
        return y;
    }

    // Lines 0 to 2: y enters each, passes its all-pass, and the oldest slots are mixed.
    double Diffuse(double y, const FrameControls& frame) {
        const double a0 = DiffuserLine(0, y, frame.diffusion);
        const double a1 = DiffuserLine(1, y, frame.diffusion);
        const double a2 = DiffuserLine(2, y, frame.diffusion);
        return a0 + kDiffuserWeights[1] * a1 + kDiffuserWeights[2] * a2;
    }

    double DiffuserLine(int line, double y, double gain) {
        DelayRing& ring = rings_[line];
        ring.Step();
        ring.Slot(0) = ToSlot(y);
        AllpassStep(ring, last_[line], 0, gain);
        return ring.Slot(last_[line]);
    }

    // A recirculating line's step: its oldest slot d returns through decay with the input into
    // the newest, then its all-pass sections run in tap order; returns d.
    template <int kSections>
    double Recirculate(int line, double input, const Tap (&taps)[kSections],
                       const double (&sectionGains)[kSections], const FrameControls& frame) {
        DelayRing& ring = rings_[line];
        ring.Step();
        const double d = ring.Slot(last_[line]);
        ring.Slot(0) = ToSlot(d * frame.decay + input);
        for (int i = 0; i < kSections; ++i) {
            AllpassStep(ring, taps[i].far, taps[i].near, sectionGains[i] * frame.diffusion);
        }
        return d;
    }

    // Line 3 recirculates through decay and holds three all-pass sections; returns u = s + d.
    double Line3(double s, const FrameControls& frame) {
        return s + Recirculate(3, s, taps3_, kLine3SectionGains, frame);
    }

    // Line 4 recirculates through decay, holds two all-pass sections and low-passes its tail
    // as it leaves the ring; returns lp.
    double Line4(double u, const FrameControls& frame) {
        Recirculate(4, u, taps4_, kLine4SectionGains, frame);
        const DelayRing& ring = rings_[4];
        const double lp =
            ring.Slot(last_[4]) * frame.coef + frame.oneMinusCoef * ring.Slot(beforeLast4_);
        ring.Slot(beforeLast4_) = ToSlot(lp);
        float& newest = ring.Slot(0);
        newest = ToSlot(newest - lp * frame.decay);
        return lp;
    }

    DelayRing rings_[kLineCount];
    ptrdiff_t last_[kLineCount];  // slot L - 1 of each line
    ptrdiff_t beforeLast4_;       // slot L4 - 2, the only slot when L4 is 1
    Tap taps3_[kTaps3 / 2];
    Tap taps4_[kTaps4 / 2];
};

// RunNetwork's contract, frame by frame over the state's own rings, for RunCheckedKernel.
struct Network {
    template <typename Format, int kChannels>
    static int32_t Run(const NetworkNeeds& needs, ControlSet controls, ReverbState& state,
                       const typename Format::Sample* src, typename Format::Sample* dst);
};

template <typename Format, int kChannels>
int32_t Network::Run(const NetworkNeeds& needs, ControlSet controls, ReverbState& state,
                     const typename Format::Sample* src, typename Format::Sample* dst) {
    std::array<ChannelNetwork, kChannels> networks;
    std::array<double, kChannels> filterMemory;
    for (int ch = 0; ch < kChannels; ++ch) {
        networks[ch].Load(state, ch);
        filterMemory[ch] = state.filterMemory[ch];
    }
    const FrameSpan& span = needs.span;
    // NaN counts as a changing brightness, as any step that is not exactly zero.
    const bool brightnessChanges = controls[control::kBrightness].step != 0.0;
    double coef = state.brightnessCoef;

    int32_t result = 0;
    for (int64_t f = span.start; f < span.end; ++f) {
        if (brightnessChanges) {
            coef = BrightnessCoef(needs.cosine, needs.squareRoot,
                                  controls[control::kBrightness].value);
        }
        const FrameControls frame{AllpassGain(controls[control::kDiffusion].value),
                                  LoopDecay(controls[control::kDecay].value, coef), coef, 1 - coef};
        const bool written = f >= span.firstWritten;
        // Buffer order runs from the highest channel index down: in stereo the first sample of
        // a frame runs through ring 1 and row 1.
        for (int i = 0; i < kChannels; ++i) {
            const int ch = kChannels - 1 - i;
            const double x = Format::ToNetwork(src[i]);
            const double wet = networks[ch].Process(x, filterMemory[ch], frame);
            if (written) {
                dst[i] = Format::FromNetwork(wet * controls[control::kWetOut].value +
                                             x * controls[control::kDryOut].value);
            }
        }
        src += kChannels;
        if (written) dst += kChannels;
        if ((f & kProgressMask) == 0 && needs.progress != nullptr) {
            result = needs.progress(needs.progressContext, static_cast<int32_t>(f - span.start),
                                    span.total);
        }
        for (Control& c : controls) c.value += c.step;
        if (result != 0) break;
    }

    state.brightnessCoef = coef;
    for (int ch = 0; ch < kChannels; ++ch) {
        networks[ch].StorePositions(state, ch);
        state.filterMemory[ch] = filterMemory[ch];
    }
    return result;
}

}  // namespace reference
