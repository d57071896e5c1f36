#include "NetworkRun.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include <iterator>

#include "ChannelRun.h"
#include "NetworkStages.h"
#include "SampleFormats.h"
#include "StageGains.h"

namespace {

// The controls of each frame of a chunk, as repeated sums; while brightness moves, the
// coefficient of every frame through the caller's cosine and square root, in frame order.
class ControlRamp {
public:
    // spanFrames: the most frames a chunk of the call can have.
    ControlRamp(const NetworkNeeds& needs, const ControlSet& c, double coef, int spanFrames)
        : controls_(c),
          // NaN counts as a changing brightness, as any step that is not exactly zero.
          brightnessChanges_(c[control::kBrightness].step != 0.0),
          cosine_(brightnessChanges_ ? needs.cosine : nullptr),
          squareRoot_(brightnessChanges_ ? needs.squareRoot : nullptr),
          held_(!brightnessChanges_ && AllHold(c)),
          heldFrames_(spanFrames),
          coef_(coef) {}

    void Fill(ChunkControls& chunk, int frames) {
        chunk.frames = frames;
        if (held_) {
            // Held controls are the same in every frame: one frame's entries are worked out
            // and copied to every frame the call's chunks can have, once.
            if (!filled_ && heldFrames_ > 0) {
                WriteFrame(chunk, 0);
                for (auto& row : chunk.rows) std::fill(row + 1, row + heldFrames_, row[0]);
                std::fill(chunk.oneMinusCoef + 1, chunk.oneMinusCoef + heldFrames_,
                          chunk.oneMinusCoef[0]);
            }
            filled_ = true;
            return;
        }
        for (int r = frames - 1; r >= 0; --r) {
            if (brightnessChanges_) {
                coef_ = BrightnessCoef(cosine_, squareRoot_, controls_[control::kBrightness].value);
            }
            WriteFrame(chunk, r);
#pragma GCC unroll 8
            for (Control& c : controls_) c.value += c.step;
        }
    }

    double Coef() const { return coef_; }

private:
    void WriteFrame(ChunkControls& chunk, int r) const {
        // Unrolled, so that each control's form is picked while compiling.
#pragma GCC unroll 8
        for (int id = 0; id < control::kCount; ++id) {
            chunk.rows[id][r] = StageValue(control::Id(id), controls_[id].value);
        }
        chunk.oneMinusCoef[r] = 1 - coef_;
    }

    // Adding the step leaves the value as it is, to the bit, so it does after every frame.
    static bool Holds(const Control& c) {
        return std::bit_cast<uint64_t>(c.value + c.step) == std::bit_cast<uint64_t>(c.value);
    }
    static bool AllHold(const ControlSet& set) {
        return std::all_of(set.begin(), set.end(), Holds);
    }

    // A control's value as the stages take it; the levels go as they are.
    double StageValue(control::Id id, double value) const {
        switch (id) {
            case control::kDiffusion:
                return AllpassGain(value);
            case control::kDecay:
                return LoopDecay(value, coef_);
            case control::kBrightness:
                return coef_;
            default:
                return value;
        }
    }

    ControlSet controls_;
    const bool brightnessChanges_;
    double (*const cosine_)(double);
    double (*const squareRoot_)(double);
    const bool held_;
    const int heldFrames_;
    bool filled_ = false;
    double coef_;
};

// Chunks end at every frame that reports progress, so a stop from the host ends the call
// right after that frame, as it would frame by frame.
int64_t ChunkEnd(int64_t f, int64_t end, int chunkFrames) {
    const int64_t nextReport = (f + kProgressMask) & ~kProgressMask;
    return std::min({end, nextReport + 1, f + chunkFrames});
}

// Full chunks, or chunks short enough for line 4's tail to run ahead in every channel where
// that needs no fewer than kShortestAheadChunk frames.
template <int kChannels>
int ChunkFrames(const ChannelWalk* walks) {
    int ahead = kChunkFrames;
    for (int ch = 0; ch < kChannels; ++ch) ahead = std::min(ahead, walks[ch].aheadFrames);
    return ahead >= kShortestAheadChunk ? ahead : kChunkFrames;
}

// The run of a span on the lane operations of kIsa: chunk by chunk, through the stages.
template <Isa kIsa, typename Format, int kChannels>
[[gnu::always_inline]] inline int32_t RunNetwork(const NetworkNeeds& needs, const ControlSet& c,
                                                 double& coef, ChannelWalk* walks,
                                                 const typename Format::Sample* src,
                                                 typename Format::Sample* dst) {
    const FrameSpan& span = needs.span;
    ControlRamp ramp(needs, c, coef,
                     static_cast<int>(std::clamp<int64_t>(span.end - span.start, 0, kChunkFrames)));
    ChunkControls chunk;
    const int chunkFrames = ChunkFrames<kChannels>(walks);

    int32_t result = 0;
    for (int64_t f = span.start; f < span.end && result == 0;) {
        const int64_t end = ChunkEnd(f, span.end, chunkFrames);
        const auto frames = static_cast<int>(end - f);
        ramp.Fill(chunk, frames);
        // Samples written before this chunk, and its first frame that is written.
        const int64_t written = std::max<int64_t>(0, f - std::max(span.start, span.firstWritten));
        const auto firstWritten =
            static_cast<int>(std::clamp<int64_t>(span.firstWritten - f, 0, frames));
        // Buffer order runs from the highest channel index down: in stereo the first sample of
        // a frame runs through ring 1 and row 1.
        ChannelIo<typename Format::Sample> io[kChannels > 0 ? kChannels : 1];
        for (int ch = 0; ch < kChannels; ++ch) {
            const int k = kChannels - 1 - ch;
            io[ch] = {src + (f - span.start) * kChannels + k,
                      firstWritten < frames ? dst + written * kChannels + k : nullptr,
                      firstWritten};
        }
        if constexpr (kChannels > 0) network::RunChunk<kIsa, Format, kChannels>(walks, chunk, io);
        const int64_t last = end - 1;
        if ((last & kProgressMask) == 0 && needs.progress != nullptr) {
            result = needs.progress(needs.progressContext, static_cast<int32_t>(last - span.start),
                                    span.total);
        }
        f = end;
    }
    coef = ramp.Coef();
    return result;
}

// Each path's entry: the run built for its instruction set, every stage inlined into it. (The
// target attribute cannot follow a template's argument, and clang takes no target pragma at an
// instantiation, so each path has an entry of its own.)
#define QV_NETWORK_RUN_ARGUMENTS                                                             \
    const NetworkNeeds &needs, const ControlSet &c, double &coef, ChannelWalk *walks,       \
        const typename Format::Sample *src, typename Format::Sample *dst

template <typename Format, int kChannels>
[[gnu::flatten]] int32_t RunNetworkBaseline(QV_NETWORK_RUN_ARGUMENTS) {
    return RunNetwork<Isa::kBaseline, Format, kChannels>(needs, c, coef, walks, src, dst);
}

#if REVERB_KERNEL_X86 && REVERB_KERNEL_PATH_CAP >= 1
// For processors with AVX2, where four lanes of doubles fill one register.
template <typename Format, int kChannels>
[[gnu::target("avx2"), gnu::flatten]] int32_t RunNetworkAvx2(QV_NETWORK_RUN_ARGUMENTS) {
    return RunNetwork<Isa::kAvx2, Format, kChannels>(needs, c, coef, walks, src, dst);
}
#endif

#if REVERB_KERNEL_X86 && REVERB_KERNEL_PATH_CAP >= 2
// For those with AVX-512, whose range and class instructions hold a slot in three steps.
template <typename Format, int kChannels>
[[gnu::target("avx2,avx512f,avx512vl,avx512dq"), gnu::flatten]] int32_t RunNetworkAvx512(
    QV_NETWORK_RUN_ARGUMENTS) {
    return RunNetwork<Isa::kAvx512, Format, kChannels>(needs, c, coef, walks, src, dst);
}
#endif

#if REVERB_KERNEL_NEON && REVERB_KERNEL_PATH_CAP >= 1
// On AArch64, whose Advanced SIMD every processor has: the baseline is the plain C++ code.
template <typename Format, int kChannels>
[[gnu::flatten]] int32_t RunNetworkNeon(QV_NETWORK_RUN_ARGUMENTS) {
    return RunNetwork<Isa::kNeon, Format, kChannels>(needs, c, coef, walks, src, dst);
}
#endif

#undef QV_NETWORK_RUN_ARGUMENTS

// The entry of every path the build compiles, in the order of reverb_kernel_path::kPaths.
template <typename Format, int kChannels>
constexpr NetworkRun<Format, kChannels> kPathEntries[] = {
    RunNetworkBaseline<Format, kChannels>,
#if REVERB_KERNEL_X86 && REVERB_KERNEL_PATH_CAP >= 1
    RunNetworkAvx2<Format, kChannels>,
#endif
#if REVERB_KERNEL_X86 && REVERB_KERNEL_PATH_CAP >= 2
    RunNetworkAvx512<Format, kChannels>,
#endif
#if REVERB_KERNEL_NEON && REVERB_KERNEL_PATH_CAP >= 1
    RunNetworkNeon<Format, kChannels>,
#endif
};
static_assert(std::size(kPathEntries<FloatSamples, 1>) == REVERB_KERNEL_PATH_CAP + 1,
              "an entry for every path up to the cap");

}  // namespace

template <typename Format, int kChannels>
NetworkRun<Format, kChannels> NetworkOnChosenPath() {
    return kPathEntries<Format, kChannels>[static_cast<int>(ChosenKernelPath())];
}

#define QV_RUN_NETWORK(Format)                                        \
    template NetworkRun<Format, 0> NetworkOnChosenPath<Format, 0>(); \
    template NetworkRun<Format, 1> NetworkOnChosenPath<Format, 1>(); \
    template NetworkRun<Format, 2> NetworkOnChosenPath<Format, 2>();
QV_RUN_NETWORK(Pcm16Samples)
QV_RUN_NETWORK(Pcm8Samples)
QV_RUN_NETWORK(FloatSamples)
#undef QV_RUN_NETWORK
