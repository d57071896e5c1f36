// What `qvhost ir` prints: the measures as a table or as JSON, for one response or a sweep.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ResponseMeasures.h"

namespace qvcli {

// How the responses were made, common to every run of a sweep.
struct IrSetup {
    double rate;
    int channels;
    std::string quality;
    std::vector<std::string> settings;  // --set arguments as given
    std::string sweptSlider;            // short name; empty without --sweep
    std::string file;                   // a response read from this file; empty for the effect's
};

// One measured response.
struct IrRun {
    std::optional<double> sliderValue;  // the swept slider's value
    double lengthSeconds;
    qvir::ResponseMeasures measures;
};

// Measures as rows, bands as columns; "n/a" for what could not be measured. A stereo response
// then has each channel's decay times beside both channels', and both get the echo density
// and, for stereo, the correlation between the channels.
void PrintMeasuresTable(std::FILE* out, const IrSetup& setup, const IrRun& run);
// One row per swept value: the broadband measures and T30 in every band.
void PrintSweepTable(std::FILE* out, const IrSetup& setup, const std::vector<IrRun>& runs);

// The same fields, null for what could not be measured.
nlohmann::ordered_json MeasuresJson(const IrSetup& setup, const IrRun& run);
nlohmann::ordered_json SweepJson(const IrSetup& setup, const std::vector<IrRun>& runs);
// One object per band, as in the above.
nlohmann::ordered_json BandsJson(const std::vector<qvir::BandAnalysis>& bands);
// The measures beyond the bands: "measured_on", "per_channel", "correlation", "echo_density";
// the echo density's profile only with `withProfile`.
nlohmann::ordered_json StereoJson(const qvir::ResponseMeasures& m, size_t channels,
                                  bool withProfile);

// The value with `decimals` decimals, as the tables show it; "n/a" for none.
std::string FixedText(std::optional<double> value, int decimals);

// What the correlation between the channels and the mixing times are, in lines for a table's
// foot; with `m` also the correlation's values.
void PrintStereoNotes(std::FILE* out, const qvir::ResponseMeasures* m, size_t channels);

}  // namespace qvcli
