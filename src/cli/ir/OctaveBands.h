// Octave-band filters for decay measurements, 125 Hz to 8 kHz: IEC 61260 base-10 octaves,
// each a 6th-order Butterworth band-pass (three biquads) made by the bilinear transform.
#pragma once

#include <array>
#include <vector>

namespace qvir {

// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
struct Biquad {
    double b0, b1, b2, a1, a2;
};

struct OctaveBand {
    int nominalHz;    // the label: 125, 250, ... 8000
    double centreHz;  // exact midband, 1000 * 10^(3k/10)
    double lowerHz;   // centre * 10^(-0.15), where the response is -3 dB
    double upperHz;   // centre * 10^(+0.15)
    std::array<Biquad, 3> sections;
};

// The seven bands at `rate`; a band whose upper edge is not below Nyquist is left out.
std::vector<OctaveBand> DesignOctaveBands(double rate);

// The band-passed signal, filtered forward in time (causal, as a room's response is heard).
std::vector<double> FilterBand(const OctaveBand& band, const std::vector<double>& signal);

// Each band's filtered signal squared and summed over the channels, all bands in one pass over
// the samples: the same values as squaring FilterBand's per channel, in a fraction of the time.
std::vector<std::vector<double>> BandEnergies(const std::vector<OctaveBand>& bands,
                                              const std::vector<std::vector<double>>& channels);

// The band's gain in dB at `hz`.
double BandGainDb(const OctaveBand& band, double hz, double rate);

}  // namespace qvir
