#include "ResponseAnalysis.h"

#include <algorithm>

namespace qvir {

namespace {

// The shortest decay time reported anywhere: below it the response is a click.
constexpr double kShortestDecay = 0.01;
// A decay measured through a forward-running band filter is its own only when
// bandwidth * decay time > 16 (Jacobsen); shorter ones are mostly the filter ringing.
constexpr double kFilterBandwidthTimes = 16.0;

std::string BandLabel(int nominalHz) {
    return nominalHz >= 1000 ? std::to_string(nominalHz / 1000) + " kHz"
                             : std::to_string(nominalHz) + " Hz";
}

}  // namespace

std::vector<double> EnergyOf(const Channels& response) {
    std::vector<double> energy(response.empty() ? 0 : response.front().size(), 0.0);
    for (const auto& channel : response) {
        for (size_t i = 0; i < energy.size(); ++i) energy[i] += channel[i] * channel[i];
    }
    return energy;
}

std::vector<BandAnalysis> AnalyseResponse(const Channels& response, double rate) {
    std::vector<BandAnalysis> result;
    result.push_back(
        {"broadband", std::nullopt, AnalyseDecay(EnergyOf(response), rate, kShortestDecay)});
    for (const OctaveBand& band : DesignOctaveBands(rate)) {
        Channels filtered;
        for (const auto& channel : response) filtered.push_back(FilterBand(band, channel));
        const double shortest =
            std::max(kShortestDecay, kFilterBandwidthTimes / (band.upperHz - band.lowerHz));
        result.push_back(
            {BandLabel(band.nominalHz), band, AnalyseDecay(EnergyOf(filtered), rate, shortest)});
    }
    return result;
}

}  // namespace qvir
