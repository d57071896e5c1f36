// Frames per second of the three kernels, mono and stereo, at a short and the longest Reverb
// Time; and of digital silence, with and without a decaying tail in the network, where values
// sink toward zero through the subnormal range.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "../tests/effect/ReverbStateBuilder.h"
#include "host/Host.h"
#include "reverb/ReverbKernel.h"
#include "reverb/ReverbState.h"

namespace {

constexpr double kRate = 44100.0;
constexpr int32_t kBlockFrames = 4096;

// The sliders' defaults: Diffusion 75, Decay 25, Brightness 10, Dry Out 90, Wet Out 10.
constexpr KernelControls kDefaults = {{0.75, 0}, {0.25, 0}, {0.1, 0}, {0.9, 0}, {0.1, 0}};

QvxErrorCode Kernel(QvxHostInRecord* in, QvxHostOutRecord* out, bool firstCall, ReverbState* state,
                    const int16_t* src, int16_t* dst) {
    return ReverbKernel16(in, out, firstCall, kDefaults, state, src, dst);
}
QvxErrorCode Kernel(QvxHostInRecord* in, QvxHostOutRecord* out, bool firstCall, ReverbState* state,
                    const int8_t* src, int8_t* dst) {
    return ReverbKernel8(in, out, firstCall, kDefaults, state, src, dst);
}
QvxErrorCode Kernel(QvxHostInRecord* in, QvxHostOutRecord* out, bool firstCall, ReverbState* state,
                    const float* src, float* dst) {
    return ReverbKernelFloat(in, out, firstCall, kDefaults, state, src, dst);
}

template <typename Sample>
std::vector<Sample> Noise(size_t count, double fullScale) {
    std::vector<Sample> samples(count);
    uint32_t seed = 12345;
    for (Sample& s : samples) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<Sample>((double(seed >> 8) / double(1 << 24) - 0.5) * fullScale);
    }
    return samples;
}

// One render pass's network on one host, fed block after block.
template <typename Sample>
class Pass {
public:
    Pass(int16_t channels, double reverbMs) : channels_(channels) {
        host_.FillInRecord(in_, nullptr);
        in_.sourceSound.channels = channels;
        out_.destSound.channels = channels;
        const auto maxDelay = static_cast<int32_t>(std::ceil(reverbMs * 0.001 * kRate));
        state_ = MakeReverbState(in_, channels, LinesForMaxDelay(maxDelay), 0.1);
    }
    ~Pass() { DisposeReverbState(&in_, &out_, state_); }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    bool Ready() const { return state_ != nullptr; }

    // Runs one block of kBlockFrames frames from `src`.
    QvxErrorCode Block(const Sample* src) {
        in_.startSample = out_.startSample = next_;
        in_.durationSamples = kBlockFrames;
        next_ += kBlockFrames;
        dst_.resize(size_t(kBlockFrames) * channels_);
        const QvxErrorCode result = Kernel(&in_, &out_, firstCall_, StateOf(state_), src, dst_.data());
        firstCall_ = false;
        benchmark::DoNotOptimize(dst_.data());
        return result;
    }

private:
    qvhost::Host host_;
    qvhost::Host::Scope scope_{host_};
    QvxHostInRecord in_{};
    QvxHostOutRecord out_{};
    QvxMemHandle state_ = nullptr;
    int16_t channels_;
    int32_t next_ = 0;
    bool firstCall_ = true;
    std::vector<Sample> dst_;
};

template <typename Sample>
double FullScale() {
    return sizeof(Sample) == 2 ? 65536.0 : sizeof(Sample) == 1 ? 256.0 : 2.0;
}

// Args: channels, Reverb Time in ms.
template <typename Sample>
void BM_Kernel(benchmark::State& bench) {
    const auto channels = static_cast<int16_t>(bench.range(0));
    Pass<Sample> pass(channels, double(bench.range(1)));
    if (!pass.Ready()) return bench.SkipWithError("no memory for the state");
    const std::vector<Sample> src =
        Noise<Sample>(size_t(kBlockFrames) * channels, FullScale<Sample>() * 0.5);
    for (auto _ : bench) {
        if (pass.Block(src.data()) != 0) return bench.SkipWithError("kernel failed");
    }
    bench.counters["frames/s"] =
        benchmark::Counter(double(bench.iterations()) * kBlockFrames, benchmark::Counter::kIsRate);
}

void KernelArgs(benchmark::internal::Benchmark* b) {
    for (int64_t channels : {1, 2}) {
        for (int64_t ms : {10, 30, 100, 5000}) b->Args({channels, ms});
    }
    b->ArgNames({"channels", "ms"});
}

BENCHMARK_TEMPLATE(BM_Kernel, int16_t)->Apply(KernelArgs);
BENCHMARK_TEMPLATE(BM_Kernel, int8_t)->Apply(KernelArgs);
BENCHMARK_TEMPLATE(BM_Kernel, float)->Apply(KernelArgs);

// Float stereo at 100 ms, block after block of digital silence: after one second of noise (the
// decaying tail) or from a fresh state that never heard a sound (all zeros throughout).
void BM_Silence(benchmark::State& bench) {
    const bool afterNoise = bench.range(0) != 0;
    Pass<float> pass(2, 100);
    if (!pass.Ready()) return bench.SkipWithError("no memory for the state");
    const std::vector<float> noise = Noise<float>(size_t(kBlockFrames) * 2, 1.0);
    const std::vector<float> silence(size_t(kBlockFrames) * 2, 0.0f);
    for (int32_t b = 0; afterNoise && b < int32_t(kRate) / kBlockFrames; ++b) {
        pass.Block(noise.data());
    }
    for (auto _ : bench) {
        if (pass.Block(silence.data()) != 0) return bench.SkipWithError("kernel failed");
    }
    bench.counters["frames/s"] =
        benchmark::Counter(double(bench.iterations()) * kBlockFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Silence)->ArgName("afterNoise")->Arg(0)->Arg(1);

}  // namespace
