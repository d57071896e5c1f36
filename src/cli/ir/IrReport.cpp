/*
 * Formats the measures of impulse responses as text tables and as JSON, for a single run or for a
 * sweep. Both forms draw on the same IrSetup and IrRun data, but the tables round and write "n/a"
 * where the JSON keeps full values and null. The JSON is built up from small pieces, a band, a run
 * and the setup, which the public functions merge into one flat object. The sweep functions expect
 * the broadband result first in each run's bands.
 */
#include "IrReport.h"

#include <cmath>

#include "NumberText.h"
#include "TextTable.h"

namespace qvcli {

// Rounds to the given number of decimals, so 1.23456 with 3 gives "1.235". A plain double converts
// to the optional by itself, which lets measures that are always present use the same function.
std::string FixedText(std::optional<double> value, int decimals) {
    if (!value) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, *value);
    return text;
}

namespace {

// Poor fits keep their correlation here, so the reader can see how far off they were.
std::optional<double> Correlation(const std::optional<qvir::DecayFit>& fit) {
    return fit ? std::optional<double>(fit->correlation) : std::nullopt;
}

// A measured decay time; "n/a*" for a poor fit, which the table's note explains.
std::string DecayCell(const std::optional<qvir::DecayFit>& fit) {
    // Tested first, so that a poor fit is told apart from a missing one, which gets the plain
    // "n/a".
    if (fit && fit->poor) return "n/a*";
    return FixedText(qvir::FitSeconds(fit), 3);
}

// Null both for a good fit and for none at all; only a poor fit has a reason to give. The size is
// taken of r because a falling line correlates negatively.
nlohmann::ordered_json Reason(const std::optional<qvir::DecayFit>& fit) {
    if (!fit || !fit->poor) return nullptr;
    char text[96];
    std::snprintf(text, sizeof text, "poor fit: |r| = %.3f is below %.2f", std::abs(fit->correlation),
                  qvir::kPoorestCorrelation);
    return text;
}

// A missing value becomes null and not a text, so a reader of the JSON finds either a number or
// nothing under the key.
nlohmann::ordered_json OrNull(std::optional<double> value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// The first line: how the response was made; a sweep's lengths are in its table.
std::string Describe(const IrSetup& setup, std::optional<double> lengthSeconds) {
    std::string text = "impulse response: " + FormatNumber(setup.rate) + " Hz, " +
                       std::to_string(setup.channels) +
                       (setup.channels == 1 ? " channel, " : " channels, ");
    // With a length of 1.5 s this part reads "1.500 s, "; without one it is left out and the
    // quality follows the channels.
    if (lengthSeconds) text += FixedText(lengthSeconds, 3) + " s, ";
    text += "quality " + setup.quality;
    for (const std::string& s : setup.settings) text += ", " + s;
    return text;
}

nlohmann::ordered_json BandJson(const qvir::BandAnalysis& b) {
    const qvir::DecayMeasures& m = b.measures;
    // Reads one field of the octave band through a member pointer. A result without a band, such
    // as the broadband one, gives null for all three frequencies.
    const auto hz = [&](double qvir::OctaveBand::*field) {
        return b.band ? std::optional<double>((*b.band).*field) : std::nullopt;
    };
    // The ordered JSON type keeps the keys in the order written here. Each decay time comes with
    // its correlation and reason, so a null time can be understood from its neighbours.
    return {
        {"band", b.label},
        {"centre_hz", OrNull(hz(&qvir::OctaveBand::centreHz))},
        {"lower_hz", OrNull(hz(&qvir::OctaveBand::lowerHz))},
        {"upper_hz", OrNull(hz(&qvir::OctaveBand::upperHz))},
        {"edt_s", OrNull(qvir::FitSeconds(m.edt))},
        {"edt_r", OrNull(Correlation(m.edt))},
        {"edt_reason", Reason(m.edt)},
        {"t20_s", OrNull(qvir::FitSeconds(m.t20))},
        {"t20_r", OrNull(Correlation(m.t20))},
        {"t20_reason", Reason(m.t20)},
        {"t30_s", OrNull(qvir::FitSeconds(m.t30))},
        {"t30_r", OrNull(Correlation(m.t30))},
        {"t30_reason", Reason(m.t30)},
        {"c50_db", OrNull(m.c50)},
        {"c80_db", OrNull(m.c80)},
        {"onset_s", m.onsetSeconds},
        {"truncation_s", m.truncationSeconds},
        {"noise_floor_db", OrNull(m.noiseFloorDb)},
    };
}

nlohmann::ordered_json RunJson(const IrRun& run) {
    return {{"length_s", run.lengthSeconds}, {"bands", BandsJson(run.bands)}};
}

nlohmann::ordered_json SetupJson(const IrSetup& setup) {
    // Rounding to an integer makes the rate print without a decimal point.
    return {{"rate", std::lround(setup.rate)},
            {"channels", setup.channels},
            {"quality", setup.quality},
            {"settings", setup.settings}};
}

}  // namespace

void PrintMeasuresTable(std::FILE* out, const IrSetup& setup, const IrRun& run) {
    std::fprintf(out, "%s\n\n", Describe(setup, run.lengthSeconds).c_str());
    // The table lies on its side: one row per measure, one column per band. The row count, the
    // names and the cells below must agree in number and order, since all three are matched by
    // index.
    std::vector<TableRow> rows(12);
    const std::vector<std::string> names = {"",         "EDT (s)",    "  r",        "T20 (s)",
                                            "  r",      "T30 (s)",    "  r",        "C50 (dB)",
                                            "C80 (dB)", "floor (dB)", "cut at (s)", "onset (s)"};
    for (size_t i = 0; i < rows.size(); ++i) rows[i].push_back(names[i]);
    for (const qvir::BandAnalysis& b : run.bands) {
        const qvir::DecayMeasures& m = b.measures;
        const std::vector<std::string> cells = {
            b.label,
            DecayCell(m.edt),
            FixedText(Correlation(m.edt), 3),
            DecayCell(m.t20),
            FixedText(Correlation(m.t20), 3),
            DecayCell(m.t30),
            FixedText(Correlation(m.t30), 3),
            FixedText(m.c50, 1),
            FixedText(m.c80, 1),
            m.noiseFloorDb ? FixedText(m.noiseFloorDb, 1) : "silent",
            FixedText(m.truncationSeconds, 3),
            FixedText(m.onsetSeconds, 4)};
        // Adds this band's column by putting one cell at the end of each row.
        for (size_t i = 0; i < rows.size(); ++i) rows[i].push_back(cells[i]);
    }
    PrintTable(out, rows);
    std::fprintf(out,
                 "\nfloor: the noise floor against the loudest 10 ms (silent: the response ends in "
                 "silence); cut at: where the integration stops\n");
    std::fprintf(out,
                 "n/a*: a poor fit, |r| below %.2f: the decay curve is no straight line over the "
                 "span, so its slope is no decay time\n",
                 qvir::kPoorestCorrelation);
}

void PrintSweepTable(std::FILE* out, const IrSetup& setup, const std::vector<IrRun>& runs) {
    std::fprintf(out, "%s\n\n", Describe(setup, std::nullopt).c_str());
    std::vector<TableRow> rows;
    TableRow header = {setup.sweptSlider, "length (s)", "EDT (s)", "T20 (s)",
                       "T30 (s)",         "C50 (dB)",   "C80 (dB)"};
    // Band columns are named after the first run, so the runs must share the same bands in the
    // same order. Without runs just the fixed columns are printed.
    if (!runs.empty()) {
        for (size_t b = 1; b < runs.front().bands.size(); ++b) {
            header.push_back("T30 " + runs.front().bands[b].label);
        }
    }
    rows.push_back(header);
    for (const IrRun& run : runs) {
        const qvir::DecayMeasures& m = run.bands.front().measures;
        // The decay times go through FixedText and not DecayCell, because this table has no note
        // to explain a star.
        TableRow row = {FormatNumber(run.sliderValue.value_or(0.0)),
                        FixedText(run.lengthSeconds, 1),
                        FixedText(qvir::FitSeconds(m.edt), 3),
                        FixedText(qvir::FitSeconds(m.t20), 3),
                        FixedText(qvir::FitSeconds(m.t30), 3),
                        FixedText(m.c50, 1),
                        FixedText(m.c80, 1)};
        // Starts at 1, as the broadband T30 is already among the fixed columns.
        for (size_t b = 1; b < run.bands.size(); ++b) {
            row.push_back(FixedText(qvir::FitSeconds(run.bands[b].measures.t30), 3));
        }
        rows.push_back(row);
    }
    PrintTable(out, rows);
}

nlohmann::ordered_json BandsJson(const std::vector<qvir::BandAnalysis>& bands) {
    nlohmann::ordered_json j = nlohmann::ordered_json::array();
    for (const qvir::BandAnalysis& b : bands) j.push_back(BandJson(b));
    return j;
}

nlohmann::ordered_json MeasuresJson(const IrSetup& setup, const IrRun& run) {
    nlohmann::ordered_json j = SetupJson(setup);
    // Merges the run's keys into the setup's object, giving one flat object with the length and
    // bands after the settings.
    j.update(RunJson(run));
    return j;
}

nlohmann::ordered_json SweepJson(const IrSetup& setup, const std::vector<IrRun>& runs) {
    nlohmann::ordered_json j = SetupJson(setup);
    j["slider"] = setup.sweptSlider;
    j["runs"] = nlohmann::ordered_json::array();
    for (const IrRun& run : runs) {
        // The slider's value goes in first so that it leads the run's object, ahead of the length
        // and bands merged in next.
        nlohmann::ordered_json r = {{"value", run.sliderValue.value_or(0.0)}};
        r.update(RunJson(run));
        j["runs"].push_back(r);
    }
    return j;
}

}  // namespace qvcli
