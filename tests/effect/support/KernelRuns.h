// A kernel run described as data (sample type, channels, lines, controls, how the span is cut
// into blocks, lead-in, start state), carried out on the shipped kernel or on the literal one,
// with everything it leaves behind: the output's bytes, the state's rings, positions, filter
// memory and coefficient. The sameness tests and the fixture maker share it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "literal/LiteralKernel.h"
#include "ReverbStateBuilder.h"
#include "reverb/ReverbKernel.h"

enum class SampleType { kPcm16, kPcm8, kFloat };

struct KernelRun {
    std::string name;
    SampleType type;
    int16_t channels;
    LineLengths lengths;
    KernelControls controls;  // the same for every block, so ramps restart at each block
    int32_t startFrame;       // of the input span
    int32_t leadIn;           // frames run before the first one written
    int32_t frames;           // of the input span, lead-in included
    std::vector<int32_t> blocks;  // block sizes, used in turn
    uint32_t seed;
    bool randomStart = false;  // rings, positions and filter memory start from noise
    bool wildTaps = false;     // tap offsets from noise instead of from the lines
    // Line 3's tap offsets in every row instead of the lines', set after the first call.
    std::optional<std::array<int32_t, kTaps3>> line3Taps = std::nullopt;
    // Slots and filter memory from below the float normal range to beyond the slot limit, and
    // float input with NaN, infinities and huge values.
    bool extremes = false;
};

struct RunOutcome {
    std::vector<uint8_t> output;
    std::vector<uint8_t> state;
    std::vector<QvxErrorCode> results;
};

// 64-bit FNV-1a.
inline uint64_t Digest(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
    return hash;
}

namespace kernel_runs {

inline uint32_t Next(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed;
}

// Uniform in [-1, 1), from 24 random bits: the same on every compiler.
inline double Uniform(uint32_t& seed) { return double(Next(seed) >> 8) / double(1 << 23) - 1.0; }

// A factor that takes a value of about 1 far out: below the float normal range, just above
// it, beyond the slot limit; most often it leaves the value as it is.
inline double ExtremeScale(uint32_t& seed) {
    constexpr double kScales[] = {1.0, 1.0, 1.0, 1e-39, 1e-37, 4e7, 1e12, 1e-300};
    return kScales[Next(seed) % 8];
}

template <typename Sample>
std::vector<Sample> Input(size_t count, uint32_t seed, bool extremes = false) {
    std::vector<Sample> samples(count);
    for (Sample& s : samples) {
        const double u = Uniform(seed);
        if constexpr (sizeof(Sample) == 2) s = static_cast<Sample>(u * 32767.0);
        if constexpr (sizeof(Sample) == 1) s = static_cast<Sample>(u * 127.0);
        if constexpr (sizeof(Sample) == 4) {
            s = static_cast<Sample>(u * 1.2);
            if (extremes && Next(seed) % 16 == 0) {
                constexpr float kWild[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 1e-40f};
                s = kWild[Next(seed) % 6];
            } else if (extremes) {
                s = static_cast<Sample>(s * ExtremeScale(seed));
            }
        }
    }
    return samples;
}

template <typename T>
void Append(std::vector<uint8_t>& bytes, const T* data, size_t count) {
    const auto* first = reinterpret_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), first, first + count * sizeof(T));
}

inline std::vector<uint8_t> StateBytes(const ReverbState& state) {
    std::vector<uint8_t> bytes;
    for (const DelayLine& line : state.lines) {
        Append(bytes, line.samples, size_t(line.channels) * line.length);
        for (int ch = 0; ch < line.channels; ++ch) {
            const int64_t position = line.pointerTable[ch] - line.pointerTable[line.channels + ch];
            Append(bytes, &position, 1);
        }
    }
    Append(bytes, state.filterMemory, size_t(state.channels));
    Append(bytes, &state.brightnessCoef, 1);
    return bytes;
}

inline void Scramble(ReverbState& state, const KernelRun& run, uint32_t seed) {
    for (DelayLine& line : state.lines) {
        for (int64_t i = 0; i < int64_t{line.channels} * line.length; ++i) {
            const double scale = run.extremes ? ExtremeScale(seed) : 1.0;
            line.samples[i] = static_cast<float>(Uniform(seed) * 0.5 * scale);
        }
        for (int ch = 0; ch < line.channels; ++ch) {
            line.pointerTable[ch] = line.pointerTable[line.channels + ch] + Next(seed) % line.length;
        }
    }
    for (int ch = 0; ch < state.channels; ++ch) {
        const double scale = run.extremes ? ExtremeScale(seed) : 1.0;
        state.filterMemory[ch] = Uniform(seed) * 0.3 * scale;
    }
    if (!run.wildTaps) return;
    for (auto& row : state.taps.line3) {
        for (int32_t& tap : row) tap = int32_t(Next(seed) % 64) - 8;
    }
    for (auto& row : state.taps.line4) {
        for (int32_t& tap : row) tap = int32_t(Next(seed) % 64) - 8;
    }
}

}  // namespace kernel_runs

// The three kernels of one family behind one overloaded name.
struct ShippedKernels {
    template <typename Sample>
    static QvxErrorCode Run(QvxHostInRecord* in, QvxHostOutRecord* out, bool firstCall,
                            const KernelControls& c, ReverbState* state, const Sample* src,
                            Sample* dst) {
        return ReverbKernel<LiteralKernels::Format<Sample>>(in, out, firstCall, c, state, src, dst);
    }
};

// Runs `run` block by block on a fresh state made through `in`'s host; an empty outcome when
// the host has no memory for the state.
template <typename Kernels, typename Sample>
RunOutcome CarryOut(QvxHostInRecord& in, const KernelRun& run) {
    using namespace kernel_runs;
    RunOutcome outcome;
    QvxMemHandle handle = MakeReverbState(in, run.channels, run.lengths, run.controls.brightness.value);
    if (handle == nullptr) return outcome;
    ReverbState* state = StateOf(handle);
    QvxHostOutRecord out{};
    in.sourceSound.channels = out.destSound.channels = run.channels;

    in.startSample = out.startSample = run.startFrame;
    in.durationSamples = 0;
    outcome.results.push_back(Kernels::Run(&in, &out, true, run.controls, state,
                                           static_cast<const Sample*>(nullptr),
                                           static_cast<Sample*>(nullptr)));
    if (run.randomStart) Scramble(*state, run, run.seed ^ 0x5eed);
    if (run.line3Taps) {
        for (auto& row : state->taps.line3) std::copy(run.line3Taps->begin(), run.line3Taps->end(), row);
    }

    const std::vector<Sample> src = Input<Sample>(size_t(run.frames) * run.channels, run.seed, run.extremes);
    std::vector<Sample> dst(size_t(run.frames - run.leadIn) * run.channels);
    const int32_t firstWritten = run.startFrame + run.leadIn;
    const int32_t end = run.startFrame + run.frames;
    for (int32_t b0 = run.startFrame, i = 0; b0 < end; ++i) {
        const int32_t b1 = b0 + std::min(run.blocks[i % run.blocks.size()], end - b0);
        const int32_t outStart = std::min(std::max(b0, firstWritten), b1);
        in.startSample = b0;
        in.durationSamples = b1 - b0;
        out.startSample = outStart;
        outcome.results.push_back(Kernels::Run(
            &in, &out, false, run.controls, state,
            src.data() + size_t(b0 - run.startFrame) * run.channels,
            dst.data() + size_t(std::max(0, outStart - firstWritten)) * run.channels));
        b0 = b1;
    }
    Append(outcome.output, dst.data(), dst.size());
    outcome.state = StateBytes(*state);
    QvxHostOutRecord spare{};
    DisposeReverbState(&in, &spare, handle);
    return outcome;
}

template <typename Kernels>
RunOutcome CarryOut(QvxHostInRecord& in, const KernelRun& run) {
    switch (run.type) {
        case SampleType::kPcm16:
            return CarryOut<Kernels, int16_t>(in, run);
        case SampleType::kPcm8:
            return CarryOut<Kernels, int8_t>(in, run);
        case SampleType::kFloat:
            break;
    }
    return CarryOut<Kernels, float>(in, run);
}
