/*
 * Measures how alike two channels are by finding the strongest peak of their cross-correlation
 * within a small range of lags. CorrelateEarlyAndLate splits the response at a fixed time after
 * the onset and has CorrelateChannels measure each part. That function gets the raw sums for all
 * lags at once from CrossCorrelation, which works through FFTs, and divides the largest by the
 * channels' energies. The spans' times are filled in last, by the caller that knows the onset.
 */
#include "ChannelCorrelation.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>

#include "FftwPlans.h"

namespace qvir {

namespace {

// At 48 kHz the lag range is 48 frames, so this length stands and the transform has 8192 points;
// blocks grow only at rates above about 2 MHz.
constexpr size_t kShortestBlock = 4096;

double SumOfSquares(const std::vector<double>& v, size_t begin, size_t end) {
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i) sum += v[i] * v[i];
    return sum;
}

// sum over t in [begin, end) of left[t] right[t + lag], for every lag in [-maxLag, maxLag]:
// block by block, each block's cross-spectrum summed, one inverse transform for all. A block of
// B frames against B + 2 maxLag frames of the other channel needs a transform of 2B >= B + 2
// maxLag frames to keep the lags apart.
std::vector<double> CrossCorrelation(const std::vector<double>& left,
                                     const std::vector<double>& right, size_t begin, size_t end,
                                     size_t maxLag) {
    size_t block = kShortestBlock;
    while (block < 2 * maxLag) block *= 2;
    const size_t n = 2 * block;
    const size_t bins = n / 2 + 1;
    std::unique_ptr<double, FftwFree> in(fftw_alloc_real(n));
    std::unique_ptr<fftw_complex, FftwFree> leftSpectrum(fftw_alloc_complex(bins));
    std::unique_ptr<fftw_complex, FftwFree> rightSpectrum(fftw_alloc_complex(bins));
    // Both forward plans read the same input buffer, so the left block must be transformed before
    // the right one is loaded.
    const FftwPlan leftPlan = PlanRealToComplex(n, in.get(), leftSpectrum.get());
    const FftwPlan rightPlan = PlanRealToComplex(n, in.get(), rightSpectrum.get());
    std::vector<std::complex<double>> sum(bins);
    const auto size = static_cast<std::ptrdiff_t>(right.size());
    for (size_t start = begin; start < end; start += block) {
        const size_t count = std::min(block, end - start);
        std::fill(in.get(), in.get() + n, 0.0);
        std::copy_n(left.begin() + static_cast<std::ptrdiff_t>(start), count, in.get());
        fftw_execute(leftPlan.get());
        // Clears the left block and leaves zeros wherever the loop below finds no frame of the
        // right channel.
        std::fill(in.get(), in.get() + n, 0.0);
        // in[j] is right[start - maxLag + j].
        const auto first = static_cast<std::ptrdiff_t>(start) - static_cast<std::ptrdiff_t>(maxLag);
        for (size_t j = 0; j < count + 2 * maxLag; ++j) {
            // Signed, as the first block may reach back before frame 0: with start 0 and maxLag
            // 48, in[0] to in[47] stay zero.
            const std::ptrdiff_t t = first + static_cast<std::ptrdiff_t>(j);
            if (t >= 0 && t < size) in.get()[j] = right[static_cast<size_t>(t)];
        }
        fftw_execute(rightPlan.get());
        for (size_t k = 0; k < bins; ++k) {
            const std::complex<double> l(leftSpectrum.get()[k][0], leftSpectrum.get()[k][1]);
            const std::complex<double> r(rightSpectrum.get()[k][0], rightSpectrum.get()[k][1]);
            // Conjugating the left side makes this a correlation rather than a convolution. Every
            // block has the same offset between its two inputs, so the spectra can be added before
            // one inverse transform.
            sum[k] += std::conj(l) * r;
        }
    }
    for (size_t k = 0; k < bins; ++k) {
        leftSpectrum.get()[k][0] = sum[k].real();
        leftSpectrum.get()[k][1] = sum[k].imag();
    }
    const FftwPlan inverse = PlanComplexToReal(n, leftSpectrum.get(), in.get());
    fftw_execute(inverse.get());
    // Index k of the circular correlation is the lag k - maxLag.
    std::vector<double> lags(2 * maxLag + 1);
    // FFTW leaves a forward and inverse pair scaled by n. With maxLag 48 there are 97 results:
    // index 0 is lag -48, 48 is lag 0 and 96 is lag +48.
    for (size_t k = 0; k < lags.size(); ++k) lags[k] = in.get()[k] / static_cast<double>(n);
    return lags;
}

}  // namespace

std::optional<ChannelCorrelation> CorrelateChannels(const std::vector<double>& left,
                                                    const std::vector<double>& right, double rate,
                                                    size_t begin, size_t end) {
    end = std::min({end, left.size(), right.size()});
    if (end <= begin) return std::nullopt;
    const double energy = SumOfSquares(left, begin, end) * SumOfSquares(right, begin, end);
    // Written as a negation so that a NaN energy is turned away along with zero.
    if (!(energy > 0.0)) return std::nullopt;
    const auto maxLag = static_cast<size_t>(std::lround(kCorrelationLagSeconds * rate));
    const std::vector<double> lags = CrossCorrelation(left, right, begin, end, maxLag);
    // Starting at lag 0 with a strict comparison keeps lag 0 when another lag only equals it.
    size_t best = maxLag;
    for (size_t k = 0; k < lags.size(); ++k) {
        if (std::abs(lags[k]) > std::abs(lags[best])) best = k;
    }
    // The magnitude makes an inverted copy count as fully alike. The cap is needed because shifted
    // frames from outside the span enter the sum but not the energy. At 48 kHz, best = 58 with
    // maxLag 48 gives 10 frames, about 0.21 ms.
    return ChannelCorrelation{std::min(1.0, std::abs(lags[best]) / std::sqrt(energy)),
                              (static_cast<double>(best) - static_cast<double>(maxLag)) / rate, 0.0,
                              0.0};
}

StereoCorrelation CorrelateEarlyAndLate(const std::vector<double>& left,
                                        const std::vector<double>& right, double rate, size_t onset,
                                        size_t end) {
    // An onset at frame 1000 at 48 kHz puts the split at 4840. If the response ends before that,
    // the late span is empty and yields none.
    const size_t split = onset + static_cast<size_t>(std::lround(kEarlyCorrelationSeconds * rate));
    StereoCorrelation c{CorrelateChannels(left, right, rate, onset, std::min(split, end)),
                        CorrelateChannels(left, right, rate, split, end)};
    // Taking the larger of the two keeps the unsigned subtraction from wrapping when `end` lies
    // before the onset.
    const double endSeconds = static_cast<double>(std::max(end, onset) - onset) / rate;
    if (c.early) {
        c.early->fromSeconds = 0.0;
        // A response ending 50 ms after the onset reports 0.05 here, not 0.08.
        c.early->toSeconds = std::min(kEarlyCorrelationSeconds, endSeconds);
    }
    if (c.late) {
        c.late->fromSeconds = kEarlyCorrelationSeconds;
        c.late->toSeconds = endSeconds;
    }
    return c;
}

}  // namespace qvir
