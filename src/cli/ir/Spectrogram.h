// Short-time Fourier magnitudes of a response, through FFTW.
#pragma once

#include <cstddef>
#include <vector>

namespace qvir {

struct Spectrogram {
    size_t bins = 0;  // per column: 0 .. Nyquist
    double binHz = 0.0;
    std::vector<std::vector<double>> powerDb;  // [column][bin], against the loudest cell
};

// `columns` Hann-windowed frames centred at evenly spaced times over [0, seconds).
Spectrogram ComputeSpectrogram(const std::vector<double>& samples, double rate, double seconds,
                               size_t columns);

}  // namespace qvir
