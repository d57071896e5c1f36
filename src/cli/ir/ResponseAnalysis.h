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
std::vector<BandAnalysis> AnalyseResponse(const Channels& response, double rate);

// The sum over channels of the squared samples.
std::vector<double> EnergyOf(const Channels& response);

}  // namespace qvir
