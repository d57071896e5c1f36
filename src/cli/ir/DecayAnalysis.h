// Decay measures of an impulse response from its energy (the squared samples, summed over
// channels): the Schroeder decay curve, EDT, T20 and T30 by least squares, C50 and C80, after
// cutting the integration where the response sinks into its noise floor.
#pragma once

#include <optional>
#include <vector>

namespace qvir {

// A straight line fitted to the decay curve (level in dB against seconds from the onset).
struct DecayFit {
    double seconds;      // the time to fall 60 dB at the fitted slope
    double correlation;  // Pearson's r of the fit; -1 for a perfect decay
    double slopeDbPerSecond;
    double interceptDb;
    double fromSeconds;  // the span of the curve the fit used
    double toSeconds;
    // |r| below kPoorestCorrelation: the curve is no straight line over the span (an early
    // decay bent by the direct sound, a band's build-up), so its slope is no decay time.
    bool poor = false;
};

inline constexpr double kPoorestCorrelation = 0.9;

// The fit's decay time; none without a fit or for a poor one.
inline std::optional<double> FitSeconds(const std::optional<DecayFit>& fit) {
    return fit && !fit->poor ? std::optional<double>(fit->seconds) : std::nullopt;
}

struct DecayMeasures {
    std::optional<DecayFit> edt;  // 0 to -10 dB
    std::optional<DecayFit> t20;  // -5 to -25 dB
    std::optional<DecayFit> t30;  // -5 to -35 dB
    std::optional<double> c50;    // dB
    std::optional<double> c80;
    double onsetSeconds = 0.0;       // where the response first comes within 20 dB of its peak
    double truncationSeconds = 0.0;  // where the integration stops, from the start
    // The floor's level against the loudest 10 ms; none when the response ends in silence.
    std::optional<double> noiseFloorDb;
    // The decay curve in dB from the onset to the truncation point, one value every
    // `curveStepSeconds`.
    std::vector<double> curveDb;
    double curveStepSeconds = 0.0;
};

// `minimumDecay` (seconds): shorter decay times are not reported, since they measure the
// band filter's own ringing or a click rather than a decay.
DecayMeasures AnalyseDecay(const std::vector<double>& energy, double rate, double minimumDecay);

// The first frame within 20 dB of the loudest; the size for silence.
size_t OnsetFrame(const std::vector<double>& energy);

// Mean energy over consecutive windows of `windowFrames`, in dB (the last window may be short);
// silence is -inf.
std::vector<double> EnvelopeDb(const std::vector<double>& energy, size_t windowFrames);

}  // namespace qvir
