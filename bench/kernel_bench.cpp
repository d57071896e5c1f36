// Frames per second of the three kernels, mono and stereo, at a short and the longest Reverb
// Time, with the sliders held or all ramping (a Brightness ramp calls Cos and Sqrt every frame),
// in blocks of 4096 and of 64 frames, and held at 0 and 1 ms (rings of one slot and of a few,
// where the kernel runs its frame-by-frame and one-slot forms): the shipped kernel next to the
// literal one it replaced, in one run. And of digital silence, with and without a decaying tail in the network, where
// values sink toward zero through the subnormal range.
//   kernel_bench [--path=baseline|avx2|avx512] [benchmark options]
// --path runs the shipped kernel's code for that instruction set instead of the best one this
// processor has.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "reverb/network/ChannelRun.h"

#include <qvhost/Host.h>

#include "KernelRuns.h"

namespace {

constexpr double kRate = 44100.0;

// The sliders' defaults: Diffusion 75, Decay 25, Brightness 10, Dry Out 90, Wet Out 10.
constexpr KernelControls kDefaults = {{0.75, 0}, {0.25, 0}, {0.1, 0}, {0.9, 0}, {0.1, 0}};
// Every slider moving a little in each block.
constexpr KernelControls kRamps = {
    {0.75, -1e-6}, {0.25, 1e-6}, {0.1, 2e-6}, {0.9, -1e-6}, {0.1, 1e-6}};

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
template <typename Sample, typename Kernels>
class Pass {
public:
    Pass(int16_t channels, double reverbMs, int32_t blockFrames, const KernelControls& controls)
        : channels_(channels), blockFrames_(blockFrames), controls_(controls) {
        host_.FillInRecord(in_, nullptr);
        in_.sourceSound.channels = channels;
        out_.destSound.channels = channels;
        const auto maxDelay = static_cast<int32_t>(std::ceil(reverbMs * 0.001 * kRate));
        state_ = MakeReverbState(in_, channels, LinesForMaxDelay(maxDelay), 0.1);
        dst_.resize(size_t(blockFrames) * channels_);
    }
    ~Pass() { DisposeReverbState(&in_, &out_, state_); }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    bool Ready() const { return state_ != nullptr; }

    // Runs one block from `src`.
    QvxErrorCode Block(const Sample* src) {
        in_.startSample = out_.startSample = next_;
        in_.durationSamples = blockFrames_;
        next_ += blockFrames_;
        const QvxErrorCode result =
            Kernels::Run(&in_, &out_, firstCall_, controls_, StateOf(state_), src, dst_.data());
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
    int32_t blockFrames_;
    KernelControls controls_;
    int32_t next_ = 0;
    bool firstCall_ = true;
    std::vector<Sample> dst_;
};

template <typename Sample>
double FullScale() {
    return sizeof(Sample) == 2 ? 65536.0 : sizeof(Sample) == 1 ? 256.0 : 2.0;
}

// Args: channels, Reverb Time in ms, ramps (0 or 1), frames per block.
template <typename Sample, typename Kernels>
void BM_Kernel(benchmark::State& bench) {
    const auto channels = static_cast<int16_t>(bench.range(0));
    const auto blockFrames = static_cast<int32_t>(bench.range(3));
    Pass<Sample, Kernels> pass(channels, double(bench.range(1)), blockFrames,
                               bench.range(2) != 0 ? kRamps : kDefaults);
    if (!pass.Ready()) return bench.SkipWithError("no memory for the state");
    // One second of input, fed block by block.
    const int32_t blocks = int32_t(kRate) / blockFrames;
    const std::vector<Sample> src =
        Noise<Sample>(size_t(blocks) * blockFrames * channels, FullScale<Sample>() * 0.5);
    int32_t b = 0;
    for (auto _ : bench) {
        if (pass.Block(src.data() + size_t(b) * blockFrames * channels) != 0) {
            return bench.SkipWithError("kernel failed");
        }
        b = (b + 1) % blocks;
    }
    bench.counters["frames/s"] =
        benchmark::Counter(double(bench.iterations()) * blockFrames, benchmark::Counter::kIsRate);
}

void KernelArgs(benchmark::internal::Benchmark* b) {
    for (int64_t channels : {1, 2}) {
        for (int64_t ms : {100, 5000}) {
            b->Args({channels, ms, 0, 4096});
            b->Args({channels, ms, 1, 4096});
            b->Args({channels, ms, 0, 64});
        }
        for (int64_t ms : {0, 1}) b->Args({channels, ms, 0, 4096});
    }
    b->ArgNames({"channels", "ms", "ramps", "block"});
}

BENCHMARK_TEMPLATE(BM_Kernel, int16_t, ShippedKernels)->Apply(KernelArgs);
BENCHMARK_TEMPLATE(BM_Kernel, int16_t, LiteralKernels)->Apply(KernelArgs);
BENCHMARK_TEMPLATE(BM_Kernel, int8_t, ShippedKernels)->Apply(KernelArgs);
BENCHMARK_TEMPLATE(BM_Kernel, int8_t, LiteralKernels)->Apply(KernelArgs);
BENCHMARK_TEMPLATE(BM_Kernel, float, ShippedKernels)->Apply(KernelArgs);
BENCHMARK_TEMPLATE(BM_Kernel, float, LiteralKernels)->Apply(KernelArgs);

// Float stereo at 100 ms, block after block of digital silence: after one second of noise (the
// decaying tail) or from a fresh state that never heard a sound (all zeros throughout).
void BM_Silence(benchmark::State& bench) {
    const bool afterNoise = bench.range(0) != 0;
    constexpr int32_t kBlockFrames = 4096;
    Pass<float, ShippedKernels> pass(2, 100, kBlockFrames, kDefaults);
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

namespace {

// Takes --path=NAME out of the arguments; false when NAME is no path this processor runs.
bool TakePathOption(int& argc, char** argv) {
    constexpr std::string_view kOption = "--path=";
    int kept = 1;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!arg.starts_with(kOption)) {
            argv[kept++] = argv[i];
            continue;
        }
        const std::string_view name = arg.substr(kOption.size());
        const std::optional<Isa> path = reverb_kernel_path::PathNamed(name);
        if (!path || !UseKernelPath(*path)) {
            std::fprintf(stderr, "kernel_bench: no path %.*s on this processor and build\n",
                         int(name.size()), name.data());
            ok = false;
        }
    }
    argc = kept;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (!TakePathOption(argc, argv)) return 2;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
