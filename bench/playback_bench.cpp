// High-quality playback of a ten-minute sound as one-second passes, the way a host plays a
// timeline: the cost of one pass against its position. With the feedback cache a pass restores
// the state saved where the previous pass ended, so the cost stays flat; without saved states
// every pass runs the sound from sample 0 and grows with the position.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Noise.h"
#include "ReverbSession.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kMinute = 60 * kRate;

struct Playback {
    qvhost::Host host;
    ReverbEffect effect{host};
    std::unique_ptr<qvhost::EffectInstance> instance = effect.NewInstance(QVX_QUALITY_HIGH);
    qvhost::SoundFormat sound =
        qvhost::MakeSoundFormat(qvhost::SampleType::Int16, kRate, 2, 10 * kMinute + 2 * kRate);
    std::vector<unsigned char> frames = NoiseFrames(sound, 5);
    std::vector<unsigned char> output;

    bool Pass(int32_t start, benchmark::State& state) {
        output.clear();
        const qvhost::RenderPassResult pass =
            RenderSpan(*instance, sound, frames, start, kRate, output);
        if (!pass.result.Ok()) state.SkipWithError(pass.result.message.c_str());
        state.counters["framesRun"] = pass.answeredDuration;
        return pass.result.Ok();
    }
};

// The pass after one that ended at the position: it continues from that pass's saved state.
void BM_CachedPass(benchmark::State& state) {
    Playback playback;
    const auto start = static_cast<int32_t>(state.range(0)) * kMinute;
    if (!playback.Pass(start - kRate, state)) return;
    for (auto _ : state) {
        if (!playback.Pass(start, state)) return;
    }
}

// The same pass with the saved states dropped first (a fresh sequence), as an instance without
// the cache would run it.
void BM_UncachedPass(benchmark::State& state) {
    Playback playback;
    const auto start = static_cast<int32_t>(state.range(0)) * kMinute;
    for (auto _ : state) {
        playback.instance->Run(QVX_CMD_SEQUENCE_RESETUP);
        if (!playback.Pass(start, state)) return;
    }
}

BENCHMARK(BM_CachedPass)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncachedPass)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
