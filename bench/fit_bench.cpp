// qvhost fit's two searches, each a whole fit on one core, in mono (argument 1) and stereo (2):
// a T30 target, and a match to the effect's own impulse response at fixed settings (the work
// goes by the length of the response, so a 2.9 s T30 stands for the middle of what rooms have).
#include <benchmark/benchmark.h>

#include "DecayTimeFit.h"
#include "toolbox/EffectSession.h"
#include "ResponseAnalysis.h"
#include "ResponseMatch.h"
#include "TrialMemory.h"

namespace {

constexpr double kRate = 48000.0;

void BM_FitT30(benchmark::State& state) {
    qvcli::EffectSession session(QV_REVERB_QVX, "");
    for (auto _ : state) {
        qvfit::TrialRenderer trials(session, kRate, static_cast<int>(state.range(0)));
        qvfit::DecayTimeTarget target{2.5, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt};
        benchmark::DoNotOptimize(qvfit::FitDecayTime(trials, target));
        state.counters["trials"] = trials.Trials();
    }
}
BENCHMARK(BM_FitT30)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_MatchOwnResponse(benchmark::State& state) {
    qvcli::EffectSession session(QV_REVERB_QVX, "");
    const auto channels = static_cast<int>(state.range(0));
    qvfit::TrialRenderer maker(session, kRate, channels);
    const qvfit::ReverbSettings known{202.0, 75.0, 7.0, 8.0, 84.0, 46.0};
    const qvfit::MatchMeasures target =
        qvfit::MeasureForMatch(maker.Render(known, 8.0), kRate);
    const qvfit::TrialMemory memory;  // as qvhost fit runs
    for (auto _ : state) {
        qvfit::TrialRenderer trials(session, kRate, channels);
        benchmark::DoNotOptimize(qvfit::MatchResponse(trials, target, true));
        state.counters["trials"] = trials.Trials();
        state.counters["rendered_s"] =
            static_cast<double>(trials.RenderedFrames()) / channels / kRate;
    }
}
BENCHMARK(BM_MatchOwnResponse)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(1);

// What every trial of a match costs besides its render: the analysis, broadband and in the
// seven bands, of a 10 s response.
void BM_AnalyseLongResponse(benchmark::State& state) {
    qvcli::EffectSession session(QV_REVERB_QVX, "");
    qvfit::TrialRenderer maker(session, kRate, 1);
    const qvfit::ReverbSettings known{278.0, 86.0, 62.0, 12.0, 59.0, 45.0};
    const qvir::Channels response = maker.Render(known, 10.0);
    const auto block = static_cast<size_t>(state.range(0));
    const qvfit::TrialMemory memory;
    for (auto _ : state) benchmark::DoNotOptimize(qvfit::MeasureForMatch(response, kRate, block));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(response.front().size()));
}
BENCHMARK(BM_AnalyseLongResponse)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
