#include "DecayAnalysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace qvir {

namespace {

constexpr double kWindowSeconds = 0.01;    // smoothing of the envelope for the floor search
constexpr double kOnsetDb = -20.0;         // onset: the first sample this close to the peak
constexpr double kFloorPart = 0.1;         // the floor is measured on at least the last tenth
constexpr double kFitAboveFloorDb = 10.0;  // the late decay line ends this far above the floor
constexpr double kFitSpanDb = 20.0;        // and spans this much of the envelope
constexpr double kFloorMarginDb = 10.0;    // a fit must end this far above the floor (as ISO 3382)
constexpr int kFloorIterations = 5;
constexpr double kCurveStepSeconds = 0.0005;
constexpr double kLowestFitDb = -35.0;  // T30's lower end
// Float samples resolve about 144 dB; what lies further under the peak is taken as silence, so
// a response that decays without a floor ends there instead of in rounding.
constexpr double kResolutionDb = -150.0;

double Db(double power) {
    return 10.0 * std::log10(power);
}

struct Line {
    double slope;  // per x unit
    double intercept;
    double correlation;
};

// Least squares over the points (x0 + i * dx, y[i]) where y[i] is finite (a silent window is
// not), with Pearson's r; none for fewer than two such points or a flat line.
std::optional<Line> FitLine(const double* y, size_t count, double x0, double dx) {
    double n = 0.0, sumI = 0.0, sumY = 0.0;
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(y[i])) continue;
        n += 1.0;
        sumI += static_cast<double>(i);
        sumY += y[i];
    }
    if (n < 2.0) return std::nullopt;
    const double meanI = sumI / n;
    const double meanY = sumY / n;
    double sii = 0.0, siy = 0.0, syy = 0.0;
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(y[i])) continue;
        const double di = static_cast<double>(i) - meanI;
        const double dy = y[i] - meanY;
        sii += di * di;
        siy += di * dy;
        syy += dy * dy;
    }
    if (syy <= 0.0) return std::nullopt;
    const double slope = siy / sii / dx;
    const double meanX = x0 + meanI * dx;
    return Line{slope, meanY - slope * meanX, siy / std::sqrt(sii * syy)};
}

// The loudest of the energies (never NaN), 0 for none: eight running maxima, since one has to
// wait on each comparison before the next.
double PeakOf(const std::vector<double>& energy) {
    constexpr size_t kRunning = 8;
    std::array<double, kRunning> peaks{};
    size_t i = 0;
    for (; i + kRunning <= energy.size(); i += kRunning) {
        for (size_t k = 0; k < kRunning; ++k) peaks[k] = std::max(peaks[k], energy[i + k]);
    }
    for (; i < energy.size(); ++i) peaks[0] = std::max(peaks[0], energy[i]);
    return *std::max_element(peaks.begin(), peaks.end());
}

size_t FirstWithin20Db(const std::vector<double>& energy, double peak) {
    if (peak <= 0.0) return energy.size();
    const double onsetLevel = peak * std::pow(10.0, kOnsetDb / 10.0);
    return static_cast<size_t>(
        std::find_if(energy.begin(), energy.end(), [&](double e) { return e >= onsetLevel; }) -
        energy.begin());
}

double MeanOf(const std::vector<double>& v, size_t begin, size_t end) {
    if (end <= begin) return 0.0;
    return std::accumulate(v.begin() + begin, v.begin() + end, 0.0) /
           static_cast<double>(end - begin);
}

// Where the integration stops, and the energy the decay would have had beyond that point.
struct Truncation {
    size_t end;               // frames from the start of the response
    double tailEnergy = 0.0;  // added back to every point of the curve
    std::optional<double> floorDb;
};

// A simplified Lundeby iteration on the 10 ms envelope: measure the floor on the late part,
// fit the decay's last 20 dB above floor + 10 dB, cut where that line meets the floor, and
// measure the floor again from 10 dB of decay past the cut, until the cut stays put.
Truncation FindTruncation(const std::vector<double>& energy, double rate) {
    const size_t n = energy.size();
    const size_t window =
        std::max<size_t>(1, static_cast<size_t>(std::lround(kWindowSeconds * rate)));
    const std::vector<double> envelope = EnvelopeDb(energy, window);
    const size_t peak =
        static_cast<size_t>(std::max_element(envelope.begin(), envelope.end()) - envelope.begin());
    const double peakDb = envelope[peak];
    const double windowSeconds = static_cast<double>(window) / rate;
    const size_t lastPart = n - static_cast<size_t>(static_cast<double>(n) * kFloorPart);

    double floor = MeanOf(energy, lastPart, n);
    if (floor <= 0.0) {
        // Exact silence at the end: the response has ended; integrate all that is there.
        size_t end = n;
        while (end > 0 && energy[end - 1] == 0.0) --end;
        return {end, 0.0, std::nullopt};
    }
    Truncation cut{n, 0.0, Db(floor) - peakDb};
    size_t previousEnd = 0;
    for (int iteration = 0; iteration < kFloorIterations; ++iteration) {
        const double floorDb = Db(floor);
        // The decay's last 20 dB clear of the floor, ending where it last stands out of it;
        // gaps of silence between early echoes do not end it.
        size_t last = envelope.size() - 1;
        while (last > peak && !(envelope[last] > floorDb + kFitAboveFloorDb)) --last;
        size_t first = last;
        while (first > peak && !(envelope[first - 1] >= floorDb + kFitAboveFloorDb + kFitSpanDb)) {
            --first;
        }
        if (last - first < 1) first = peak;
        const auto line =
            FitLine(envelope.data() + first, last - first + 1,
                    (static_cast<double>(first) + 0.5) * windowSeconds, windowSeconds);
        if (!line || line->slope >= 0.0) break;  // no decay to extrapolate
        const double crossSeconds = (floorDb - line->intercept) / line->slope;
        // Never before the end of the fitted decay, never past the response.
        const size_t fittedEnd = std::min(n, (last + 1) * window);
        cut.end = std::clamp(static_cast<size_t>(std::max(0.0, crossSeconds * rate)), fittedEnd, n);
        // The decay continues under the floor: energy e(t) = 10^(line/10) per frame.
        const double k = -line->slope * std::log(10.0) / 10.0;  // per second
        const double cutSeconds = static_cast<double>(cut.end) / rate;
        cut.tailEnergy =
            std::pow(10.0, (line->intercept + line->slope * cutSeconds) / 10.0) * rate / k;
        cut.floorDb = floorDb - peakDb;
        if (cut.end == previousEnd) break;
        previousEnd = cut.end;
        const size_t floorStart = std::min(
            lastPart, cut.end + static_cast<size_t>(kFitAboveFloorDb / -line->slope * rate));
        floor = MeanOf(energy, floorStart, n);
        if (floor <= 0.0) break;
    }
    return cut;
}

// Fits the curve between `upperDb` and `lowerDb` below its start; none when the curve does not
// reach `lowerDb` before the truncation point, or the floor is too close under it.
std::optional<DecayFit> FitDecay(const std::vector<double>& curveDb, double rate,
                                 std::optional<double> floorDb, double upperDb, double lowerDb,
                                 double minimumDecay) {
    if (floorDb && *floorDb > lowerDb - kFloorMarginDb) return std::nullopt;
    const auto first =
        std::find_if(curveDb.begin(), curveDb.end(), [&](double v) { return v <= upperDb; });
    const auto last = std::find_if(first, curveDb.end(), [&](double v) { return v < lowerDb; });
    if (last == curveDb.end()) return std::nullopt;
    const size_t begin = static_cast<size_t>(first - curveDb.begin());
    const size_t count = static_cast<size_t>(last - first);
    const auto line = FitLine(&*first, count, static_cast<double>(begin) / rate, 1.0 / rate);
    if (!line || line->slope >= 0.0) return std::nullopt;
    const double seconds = -60.0 / line->slope;
    if (seconds < minimumDecay) return std::nullopt;
    return DecayFit{seconds,
                    line->correlation,
                    line->slope,
                    line->intercept,
                    static_cast<double>(begin) / rate,
                    static_cast<double>(begin + count) / rate,
                    std::abs(line->correlation) < kPoorestCorrelation};
}

// Early to late energy around `seconds` after the onset, in dB.
std::optional<double> Clarity(const std::vector<double>& energy, size_t onset, size_t end,
                              double tailEnergy, double rate, double seconds) {
    const size_t split = onset + static_cast<size_t>(std::lround(seconds * rate));
    if (split >= end) return std::nullopt;
    const double early = std::accumulate(energy.begin() + onset, energy.begin() + split, 0.0);
    const double late =
        std::accumulate(energy.begin() + split, energy.begin() + end, 0.0) + tailEnergy;
    if (early <= 0.0 || late <= 0.0) return std::nullopt;
    return Db(early / late);
}

}  // namespace

std::vector<double> EnvelopeDb(const std::vector<double>& energy, size_t windowFrames) {
    std::vector<double> envelope;
    for (size_t begin = 0; begin < energy.size(); begin += windowFrames) {
        const size_t end = std::min(energy.size(), begin + windowFrames);
        const double mean = MeanOf(energy, begin, end);
        envelope.push_back(mean > 0.0 ? Db(mean) : -std::numeric_limits<double>::infinity());
    }
    return envelope;
}

size_t OnsetFrame(const std::vector<double>& energy) {
    return FirstWithin20Db(energy, PeakOf(energy));
}

DecayMeasures AnalyseDecay(const std::vector<double>& measured, double rate, double minimumDecay) {
    DecayMeasures m;
    m.curveStepSeconds = kCurveStepSeconds;
    const double peak = PeakOf(measured);
    if (peak <= 0.0) return m;
    const double resolution = peak * std::pow(10.0, kResolutionDb / 10.0);
    std::vector<double> energy = measured;
    for (double& e : energy) {
        if (e < resolution) e = 0.0;
    }
    const size_t onset = FirstWithin20Db(energy, peak);  // the peak is above the resolution
    m.onsetSeconds = static_cast<double>(onset) / rate;

    const Truncation cut = FindTruncation(energy, rate);
    m.truncationSeconds = static_cast<double>(cut.end) / rate;
    m.noiseFloorDb = cut.floorDb;
    if (cut.end <= onset) return m;

    // Schroeder's backward integration, from the cut back to the onset.
    std::vector<double> curve(cut.end - onset);
    double sum = cut.tailEnergy;
    for (size_t i = cut.end; i > onset; --i) {
        sum += energy[i - 1];
        curve[i - 1 - onset] = sum;
    }
    // In dB down to the first point below the lowest fit's end (the curve only falls), so
    // the long tail of a long response costs no logarithms; the chart's points come apart.
    const double total = curve.front();
    const size_t step =
        std::max<size_t>(1, static_cast<size_t>(std::lround(kCurveStepSeconds * rate)));
    m.curveStepSeconds = static_cast<double>(step) / rate;
    for (size_t i = 0; i < curve.size(); i += step) m.curveDb.push_back(Db(curve[i] / total));
    size_t fitted = 0;
    while (fitted < curve.size()) {
        curve[fitted] = Db(curve[fitted] / total);
        if (curve[fitted++] < kLowestFitDb) break;
    }
    curve.resize(fitted);

    m.edt = FitDecay(curve, rate, cut.floorDb, 0.0, -10.0, minimumDecay);
    m.t20 = FitDecay(curve, rate, cut.floorDb, -5.0, -25.0, minimumDecay);
    m.t30 = FitDecay(curve, rate, cut.floorDb, -5.0, kLowestFitDb, minimumDecay);
    // Without any decay to measure, what follows the first 50 ms is the band filter ringing
    // after a click, not the response's own late sound.
    if (m.edt || m.t20 || m.t30) {
        m.c50 = Clarity(energy, onset, cut.end, cut.tailEnergy, rate, 0.05);
        m.c80 = Clarity(energy, onset, cut.end, cut.tailEnergy, rate, 0.08);
    }

    return m;
}

}  // namespace qvir
