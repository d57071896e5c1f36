/*
 * Cuts a response into windowed frames, one per column, transforms each with FFTW and stores the
 * power in dB relative to the loudest cell. One plan and one pair of buffers serve all columns.
 */
#include "Spectrogram.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "FftwPlans.h"

namespace qvir {

namespace {

constexpr double kFrameSeconds = 0.02;  // fine enough in time for early reflections
constexpr double kSilenceDb = -300.0;

size_t FrameLength(double rate) {
    // Doubles from 64 until 20 ms fit: 48 kHz needs 960 samples and gets 1024.
    size_t n = 64;
    while (static_cast<double>(n) < kFrameSeconds * rate) n *= 2;
    return n;
}

}  // namespace

Spectrogram ComputeSpectrogram(const std::vector<double>& samples, double rate, double seconds,
                               size_t columns) {
    const size_t n = FrameLength(rate);
    Spectrogram s;
    s.bins = n / 2 + 1;
    s.binHz = rate / static_cast<double>(n);
    std::unique_ptr<double, FftwFree> in(fftw_alloc_real(n));
    std::unique_ptr<fftw_complex, FftwFree> out(fftw_alloc_complex(s.bins));
    // The plan is tied to these two buffers, so each column is written into `in` before it runs.
    const FftwPlan plan = PlanRealToComplex(n, in.get(), out.get());
    std::vector<double> window(n);
    for (size_t i = 0; i < n; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                         static_cast<double>(n));
    }
    double loudest = kSilenceDb;
    for (size_t c = 0; c < columns; ++c) {
        // The middle of the column's share of the time: 4 columns over 2 s are centred at 0.25,
        // 0.75, 1.25 and 1.75 s.
        const double centre =
            (static_cast<double>(c) + 0.5) / static_cast<double>(columns) * seconds;
        // Signed, because the first frames may begin before the response does; samples outside it
        // count as zero.
        const auto first =
            static_cast<long long>(std::llround(centre * rate)) - static_cast<long long>(n / 2);
        for (size_t i = 0; i < n; ++i) {
            const long long at = first + static_cast<long long>(i);
            const bool inside = at >= 0 && at < static_cast<long long>(samples.size());
            in.get()[i] = inside ? samples[static_cast<size_t>(at)] * window[i] : 0.0;
        }
        fftw_execute(plan.get());
        std::vector<double> column(s.bins);
        for (size_t b = 0; b < s.bins; ++b) {
            const double power =
                out.get()[b][0] * out.get()[b][0] + out.get()[b][1] * out.get()[b][1];
            // The floor stands in for the logarithm of zero, which would be minus infinity.
            column[b] = power > 0.0 ? 10.0 * std::log10(power) : kSilenceDb;
            loudest = std::max(loudest, column[b]);
        }
        s.powerDb.push_back(std::move(column));
    }
    // Shifts the loudest cell to 0 dB. It must wait until all columns are known.
    if (loudest > kSilenceDb) {  // silence stays silent
        for (auto& column : s.powerDb) {
            for (double& v : column) v -= loudest;
        }
    }
    return s;
}

}  // namespace qvir
