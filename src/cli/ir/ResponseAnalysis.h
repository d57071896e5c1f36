// An impulse response measured broadband and in each octave band.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DecayAnalysis.h"
#include "OctaveBands.h"

namespace qvir {

// The response's samples, one vector per channel.
using Channels = std::vector<std::vector<double>>;

struct BandAnalysis {
    std::string label;               // "broadband", "125 Hz", ... "8 kHz"
    std::optional<OctaveBand> band;  // none for broadband
    DecayMeasures measures;
};

// Broadband first, then the octave bands from 125 Hz up. The channels' energies are summed.
// With `bandBlockFrames` above 1 the bands' energies are summed over blocks of that many
// frames first: a coarser analysis of the bands, several times cheaper, for a search's many
// trials. Broadband is always measured exactly (its EDT may rest on the first few frames).
std::vector<BandAnalysis> AnalyseResponse(const Channels& response, double rate,
                                          size_t bandBlockFrames = 1);

// One band of that analysis; broadband without `band`.
BandAnalysis AnalyseBand(const Channels& response, double rate,
                         const std::optional<OctaveBand>& band);

// The direct sound's span after the onset, as is usual for the direct-to-reverberant ratio.
inline constexpr double kDirectSoundSeconds = 0.0025;

// The direct sound (from the onset to 2.5 ms after it) against all that follows, in dB; none
// when either holds no energy.
std::optional<double> DirectToReverberantDb(const std::vector<double>& energy, double rate);

// "125 Hz", "1 kHz".
std::string BandLabel(int nominalHz);

// The share of the energy in the response's second half, in dB; -inf for silence.
double SecondHalfDb(const Channels& response);

// The sum over channels of the squared samples.
std::vector<double> EnergyOf(const Channels& response);

}  // namespace qvir
