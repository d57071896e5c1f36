// Which slider settings let the network ring out, and which make it grow: for every Reverb Time,
// Diffusion, Decay and Brightness of the grid, at two sample rates, a fresh mono state is struck
// (slot 0 of every ring set to 1.0, and a unit impulse at the input) and then fed silence, lap
// after lap, a lap being one trip round line 4. After each lap the energy of all ring slots is
// taken, and the tail is classed:
//   grows   a slot is no longer finite, or the energy rose 10^12-fold over the strike;
//   decays  every slot is below 1e-20 (the tail has reached the float rounding floor);
//   otherwise, over the last half of the laps the amplitude changes per lap by a factor g
//   (square root of the energy ratio, per lap): above 1.001 grows, below 0.999 decays, else
//   holds.
// Prints one CSV line per setting: rate, reverb_ms, diffusion, decay, brightness, class,
// g, laps run, peak slot, sum of |output| (wet only), and whether the network holds Decay or
// Diffusion to its loop limits there (1) or runs them as given (0).
//
//   stability_map [--threads N] [--step PERCENT] [--laps N] [--rates 44100,96000]
//                 [--times 10,100,1000,5000]
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ReverbStateBuilder.h"
#include <qvhost/Host.h>
#include "reverb/network/StageGains.h"
#include "reverb/ReverbKernel.h"
#include "reverb/ReverbState.h"

namespace {

struct Setting {
    double rate;
    int reverbMs, diffusion, decay, brightness;
};

struct Verdict {
    const char* kind = "decays";
    bool limited = false;
    double growthPerLap = 0.0;
    int laps = 0;
    double peakSlot = 0.0;
    double outputSum = 0.0;
};

struct RingScan {
    double energy = 0.0;
    double peak = 0.0;
    bool finite = true;
};

RingScan ScanRings(const ReverbState& state) {
    RingScan scan;
    for (const DelayLine& line : state.lines) {
        for (int32_t i = 0; i < line.length; ++i) {
            const double v = line.samples[i];
            if (!std::isfinite(v)) scan.finite = false;
            scan.energy += v * v;
            scan.peak = std::max(scan.peak, std::fabs(v));
        }
    }
    return scan;
}

Verdict Classify(const Setting& s, int laps) {
    qvhost::Host host;
    qvhost::Host::Scope scope(host);
    QvxHostInRecord in{};
    QvxHostOutRecord out{};
    host.FillInRecord(in, nullptr);
    in.sourceSound.channels = out.destSound.channels = 1;
    const double brightness = s.brightness * 0.01;
    const auto maxDelay = static_cast<int32_t>(std::ceil(s.reverbMs * 0.001 * s.rate));
    QvxMemHandle handle = MakeReverbState(in, 1, LinesForMaxDelay(maxDelay), brightness);
    if (handle == nullptr) {
        std::fprintf(stderr, "no memory for a state\n");
        std::exit(1);
    }
    ReverbState* state = StateOf(handle);
    Verdict v;
    v.limited = LoopDecay(s.decay * 0.01, state->brightnessCoef) != s.decay * 0.01 ||
                AllpassGain(s.diffusion * 0.01) != s.diffusion * 0.01;
    for (DelayLine& line : state->lines) line.samples[0] = 1.0f;
    const int32_t lap = state->lines[4].length;
    std::vector<float> src(static_cast<size_t>(lap), 0.0f), dst(static_cast<size_t>(lap));
    src[0] = 1.0f;

    const double struck = ScanRings(*state).energy;
    std::vector<double> energy;
    for (int k = 0; k < laps; ++k) {
        in.startSample = out.startSample = k * lap;
        in.durationSamples = lap;
        ControlSet controls{};
        controls[control::kDiffusion] = {s.diffusion * 0.01, 0.0};
        controls[control::kDecay] = {s.decay * 0.01, 0.0};
        controls[control::kBrightness] = {brightness, 0.0};
        controls[control::kDryOut] = {0.0, 0.0};
        controls[control::kWetOut] = {1.0, 0.0};
        ReverbKernel<FloatSamples>(&in, &out, k == 0, controls, state, src.data(), dst.data());
        src[0] = 0.0f;
        for (float x : dst) v.outputSum += std::fabs(double(x));
        const RingScan scan = ScanRings(*state);
        v.laps = k + 1;
        v.peakSlot = std::max(v.peakSlot, scan.peak);
        if (!scan.finite || scan.energy > struck * 1e12) {
            v.kind = "grows";
            break;
        }
        if (scan.peak < 1e-20) {
            v.kind = "decays";
            break;
        }
        energy.push_back(scan.energy);
    }
    if (v.laps == laps && int(energy.size()) == laps) {
        const int half = laps / 2;
        v.growthPerLap = std::pow(energy[laps - 1] / energy[half - 1], 0.5 / (laps - half));
        v.kind = v.growthPerLap > 1.001 ? "grows" : v.growthPerLap < 0.999 ? "decays" : "holds";
    }
    DisposeReverbState(&in, &out, handle);
    return v;
}

std::vector<int> ParseList(const char* text) {
    std::vector<int> values;
    for (const char* p = text;;) {
        char* end = nullptr;
        values.push_back(int(std::strtol(p, &end, 10)));
        if (*end != ',') break;
        p = end + 1;
    }
    return values;
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 4, step = 10, laps = 64;
    std::vector<int> rates = {44100, 96000}, times = {5000, 1000, 100, 10};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--threads") threads = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--step") step = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--laps") laps = std::max(4, std::atoi(argv[i + 1]));
        else if (option == "--rates") rates = ParseList(argv[i + 1]);
        else if (option == "--times") times = ParseList(argv[i + 1]);
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    // Longest lines first, so the threads finish together.
    std::sort(times.rbegin(), times.rend());
    std::vector<Setting> settings;
    for (int ms : times) {
        for (int rate : rates) {
            for (int diffusion : {0, 25, 50, 75, 100}) {
                for (int decay = 0; decay <= 100; decay += step) {
                    for (int brightness = 0; brightness <= 100; brightness += step) {
                        settings.push_back({double(rate), ms, diffusion, decay, brightness});
                    }
                }
            }
        }
    }
    std::vector<Verdict> verdicts(settings.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (size_t i; (i = next++) < settings.size();) {
                verdicts[i] = Classify(settings[i], laps);
            }
        });
    }
    for (std::thread& t : pool) t.join();

    std::printf("rate,reverb_ms,diffusion,decay,brightness,class,growth_per_lap,laps,peak_slot,"
                "output_sum,limited\n");
    for (size_t i = 0; i < settings.size(); ++i) {
        const Setting& s = settings[i];
        const Verdict& v = verdicts[i];
        std::printf("%.0f,%d,%d,%d,%d,%s,%.6f,%d,%.4g,%.4g,%d\n", s.rate, s.reverbMs, s.diffusion,
                    s.decay, s.brightness, v.kind, v.growthPerLap, v.laps, v.peakSlot,
                    v.outputSum, v.limited ? 1 : 0);
    }
    return 0;
}
