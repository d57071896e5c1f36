/*
 * Reduces an impulse response to decay measures, broadband and per octave band. Squared samples
 * are summed over the channels into one energy curve, directly or after the band filters, and
 * AnalyseDecay measures that curve. The functions keep no state between calls. The first channel
 * sets the length, so the others must be at least as long.
 */
#include "ResponseAnalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace qvir {

namespace {

// The shortest decay time reported anywhere: below it the response is a click.
constexpr double kShortestDecay = 0.01;
// A decay measured through a forward-running band filter is its own only when
// bandwidth * decay time > 16 (Jacobsen); shorter ones are mostly the filter ringing.
constexpr double kFilterBandwidthTimes = 16.0;

BandAnalysis AnalyseBandEnergy(const OctaveBand& band, const std::vector<double>& energy,
                               double rate) {
    // The larger limit holds. The 125 Hz band is about 88.7 Hz wide, so 16 / 88.7 gives 0.18 s;
    // the 8 kHz band is about 5597 Hz wide, which gives 0.003 s, and the 0.01 s floor applies.
    const double shortest =
        std::max(kShortestDecay, kFilterBandwidthTimes / (band.upperHz - band.lowerHz));
    return {BandLabel(band.nominalHz), band, AnalyseDecay(energy, rate, shortest)};
}

}  // namespace

double SecondHalfDb(const Channels& response) {
    const std::vector<double> energy = EnergyOf(response);
    // With an odd count the middle frame belongs to the second half: of 5 frames, frames 2 to 4
    // are late.
    const auto half = energy.begin() + static_cast<std::ptrdiff_t>(energy.size() / 2);
    const double total = std::accumulate(energy.begin(), energy.end(), 0.0);
    const double late = std::accumulate(half, energy.end(), 0.0);
    // The test avoids 0 / 0 on silence. Energy in the first half alone gives log10(0), which is
    // minus infinity as well.
    return total > 0.0 ? 10.0 * std::log10(late / total)
                       : -std::numeric_limits<double>::infinity();
}

// Integer division suits whole kilohertz only: 2000 gives "2 kHz", but 1500 would give "1 kHz".
std::string BandLabel(int nominalHz) {
    return nominalHz >= 1000 ? std::to_string(nominalHz / 1000) + " kHz"
                             : std::to_string(nominalHz) + " Hz";
}

std::vector<double> EnergyOf(const Channels& response) {
    std::vector<double> energy(response.empty() ? 0 : response.front().size(), 0.0);
    for (const auto& channel : response) {
        for (size_t i = 0; i < energy.size(); ++i) energy[i] += channel[i] * channel[i];
    }
    return energy;
}

BandAnalysis AnalyseBand(const Channels& response, double rate,
                         const std::optional<OctaveBand>& band) {
    if (!band) {
        return {"broadband", std::nullopt, AnalyseDecay(EnergyOf(response), rate, kShortestDecay)};
    }
    // Passes a list of one band and takes its only curve.
    return AnalyseBandEnergy(*band, BandEnergies({*band}, response).front(), rate);
}

std::vector<BandAnalysis> AnalyseResponse(const Channels& response, double rate,
                                          size_t bandBlockFrames) {
    // A block size of 0 is treated as 1, which keeps the divisions below valid.
    const size_t blockFrames = std::max<size_t>(1, bandBlockFrames);
    const auto blocks = [&](std::vector<double> energy) {
        if (blockFrames <= 1) return energy;
        // An incomplete last block is dropped: 10 frames in blocks of 4 give 2 blocks, and the
        // last 2 frames are left out.
        const size_t count = energy.size() / blockFrames;
        for (size_t i = 0; i < count; ++i) {
            double sum = 0.0;
            for (size_t k = 0; k < blockFrames; ++k) sum += energy[i * blockFrames + k];
            // Summing in place works because index i never runs ahead of the frames still to be
            // read, which start at (i + 1) * blockFrames.
            energy[i] = sum;
        }
        energy.resize(count);
        return energy;
    };
    // The curve now has fewer points per second, and the rate must follow or the decay times would
    // come out wrong: 48000 Hz in blocks of 48 becomes 1000.
    const double blockRate = rate / static_cast<double>(blockFrames);
    std::vector<BandAnalysis> result;
    result.push_back(AnalyseBand(response, rate, std::nullopt));
    const std::vector<OctaveBand> bands = DesignOctaveBands(rate);
    std::vector<std::vector<double>> energies = BandEnergies(bands, response);
    for (size_t b = 0; b < bands.size(); ++b) {
        result.push_back(AnalyseBandEnergy(bands[b], blocks(std::move(energies[b])), blockRate));
    }
    return result;
}

std::optional<double> DirectToReverberantDb(const std::vector<double>& energy, double rate) {
    const size_t onset = OnsetFrame(energy);
    // At 48000 Hz the span is 120 frames, plus one for the onset frame itself; the minimum keeps
    // the split inside a short response.
    const size_t split =
        std::min(energy.size(), onset + static_cast<size_t>(std::lround(kDirectSoundSeconds * rate)) + 1);
    const double direct = std::accumulate(energy.begin() + onset, energy.begin() + split, 0.0);
    const double reverberant = std::accumulate(energy.begin() + split, energy.end(), 0.0);
    if (direct <= 0.0 || reverberant <= 0.0) return std::nullopt;
    return 10.0 * std::log10(direct / reverberant);
}

}  // namespace qvir
