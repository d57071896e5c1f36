// What `qvhost ir` prints: the measures as a table or as JSON, for one response or a sweep.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ResponseAnalysis.h"

namespace qvcli {

// How the responses were made, common to every run of a sweep.
struct IrSetup {
    double rate;
    int channels;
    std::string quality;
    std::vector<std::string> settings;  // --set arguments as given
    std::string sweptSlider;            // short name; empty without --sweep
};

// One measured response.
struct IrRun {
    std::optional<double> sliderValue;  // the swept slider's value
    double lengthSeconds;
    std::vector<qvir::BandAnalysis> bands;  // broadband first
};

// Measures as rows, bands as columns; "n/a" for what could not be measured.
void PrintMeasuresTable(std::FILE* out, const IrSetup& setup, const IrRun& run);
// One row per swept value: the broadband measures and T30 in every band.
void PrintSweepTable(std::FILE* out, const IrSetup& setup, const std::vector<IrRun>& runs);

// The same fields, null for what could not be measured.
nlohmann::ordered_json MeasuresJson(const IrSetup& setup, const IrRun& run);
nlohmann::ordered_json SweepJson(const IrSetup& setup, const std::vector<IrRun>& runs);
// One object per band, as in the above.
nlohmann::ordered_json BandsJson(const std::vector<qvir::BandAnalysis>& bands);

// The value with `decimals` decimals, as the tables show it; "n/a" for none.
std::string FixedText(std::optional<double> value, int decimals);

}  // namespace qvcli
