// The network of one channel: the input low-pass, three all-pass lines side by side, then the
// two recirculating lines 3 and 4, in the order the signal flows. Built once per kernel call
// from the state, so every per-line constant is worked out before the first frame.
#pragma once

#include <cstddef>

#include "DelayRing.h"
#include "ReverbState.h"
#include "SlotValue.h"

// The controls as they stand for one frame.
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
