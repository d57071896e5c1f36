/*
 * Writes the measures of one response, or of a sweep's runs, as text tables and as JSON. Both
 * forms start from the same IrRun and IrSetup; small helpers turn each optional value into a cell
 * or a JSON value, so a value that is missing reads "n/a" in a table and null in JSON. The first
 * entry of a band list is the broadband one, which the tables read without checking, so that list
 * must not be empty. Table headers and rows are built separately and have to keep the same order
 * and number of columns.
 */
#include "IrReport.h"

#include <cmath>

#include "toolbox/NumberText.h"
#include "toolbox/TextTable.h"

namespace qvcli {

// 1.23456 with 3 decimals reads "1.235". The buffer bounds the text at 31 characters, so a huge
// value is cut short and cannot overrun it.
std::string FixedText(std::optional<double> value, int decimals) {
    if (!value) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, *value);
    return text;
}

namespace {

// What the profile is rounded to in JSON: finer than it can be measured in 20 ms.
constexpr double kProfileResolution = 0.001;

// Returns r for a poor fit as well, so the table can show the number that explains the "n/a*"
// above it.
std::optional<double> Correlation(const std::optional<qvir::DecayFit>& fit) {
    return fit ? std::optional<double>(fit->correlation) : std::nullopt;
}

// A measured decay time; "n/a*" for a poor fit, which the table's note explains.
std::string DecayCell(const std::optional<qvir::DecayFit>& fit) {
    // Tested first, to tell a poor fit from one that does not exist, which reads plain "n/a".
    if (fit && fit->poor) return "n/a*";
    return FixedText(qvir::FitSeconds(fit), 3);
}

// Null both for a good fit and for none at all; only a poor one has text. A decay's line falls, so
// r is normally negative and is shown by its size: -0.912 reads 0.912.
nlohmann::ordered_json Reason(const std::optional<qvir::DecayFit>& fit) {
    if (!fit || !fit->poor) return nullptr;
    char text[96];
    std::snprintf(text, sizeof text, "poor fit: |r| = %.3f is below %.2f", std::abs(fit->correlation),
                  qvir::kPoorestCorrelation);
    return text;
}

// An absent value stays in the output as null, so every band has the same keys. Both branches name
// the JSON type because the conditional needs one common type.
nlohmann::ordered_json OrNull(std::optional<double> value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// Passes a missing time through, so FixedText can still print "n/a": 0.0384 s becomes 38.4.
std::optional<double> Milliseconds(std::optional<double> seconds) {
    return seconds ? std::optional<double>(*seconds * 1000.0) : std::nullopt;
}

// The first line: how the response was made, or which file it is; a sweep's lengths are in
// its table.
std::string Describe(const IrSetup& setup, std::optional<double> lengthSeconds) {
    std::string text =
        setup.file.empty() ? "impulse response: " : "impulse response " + setup.file + ": ";
    text += FormatNumber(setup.rate) + " Hz, " + std::to_string(setup.channels) +
            (setup.channels == 1 ? " channel" : " channels");
    if (lengthSeconds) text += ", " + FixedText(lengthSeconds, 3) + " s";
    // Only a response that was made has a quality. Settings are listed here in both cases, while
    // SetupJson writes them only when there is no file.
    if (setup.file.empty()) text += ", quality " + setup.quality;
    for (const std::string& s : setup.settings) text += ", " + s;
    return text;
}

nlohmann::ordered_json BandJson(const qvir::BandAnalysis& b) {
    const qvir::DecayMeasures& m = b.measures;
    // Picks one frequency of the band through a pointer to member; an entry without a band gives
    // null for all three.
    const auto hz = [&](double qvir::OctaveBand::*field) {
        return b.band ? std::optional<double>((*b.band).*field) : std::nullopt;
    };
    // A braced list of name and value pairs becomes a JSON object, in the order written. Each
    // decay time is followed by its r and its reason, which lets a reader tell a poor fit from a
    // missing one.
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

nlohmann::ordered_json EchoDensityJson(const qvir::EchoDensity& d, bool withProfile) {
    nlohmann::ordered_json j = {{"mixing_time_s", OrNull(d.mixingSeconds)},
                                {"late_mean", OrNull(d.lateMean)}};
    // Without the profile its start and step are left out too, as they only serve to place its
    // values.
    if (!withProfile) return j;
    nlohmann::ordered_json profile = nlohmann::ordered_json::array();
    for (const double v : d.profile) {
        // Rounds to the nearest step: 0.98765 becomes 988 steps, or 0.988.
        profile.push_back(std::round(v / kProfileResolution) * kProfileResolution);
    }
    // Value i of the profile belongs to first_s + i * step_s, counted from the onset.
    j["first_s"] = d.firstSeconds;
    j["step_s"] = d.stepSeconds;
    j["profile"] = profile;
    return j;
}

nlohmann::ordered_json CorrelationJson(const std::optional<qvir::ChannelCorrelation>& c) {
    if (!c) return nullptr;
    return {{"value", c->value}, {"lag_s", c->lagSeconds}, {"from_s", c->fromSeconds},
            {"to_s", c->toSeconds}};
}

// A sweep's runs leave out the echo density profiles, thousands of values each.
nlohmann::ordered_json RunJson(const IrRun& run, size_t channels, bool withProfile) {
    nlohmann::ordered_json j = {{"length_s", run.lengthSeconds},
                                {"bands", BandsJson(run.measures.bands)}};
    // Update adds StereoJson's keys at the top level; none of them is "length_s" or "bands", so
    // nothing is overwritten.
    j.update(StereoJson(run.measures, channels, withProfile));
    return j;
}

nlohmann::ordered_json SetupJson(const IrSetup& setup) {
    // Rounded to an integer, so the rate is written as 48000 and not as 48000.0.
    nlohmann::ordered_json j = {{"rate", std::lround(setup.rate)}, {"channels", setup.channels}};
    if (setup.file.empty()) {
        j["quality"] = setup.quality;
        j["settings"] = setup.settings;
    } else {
        j["file"] = setup.file;
    }
    return j;
}

// Per channel and for both: broadband EDT and T30, then T30 in every band, and the mixing time.
void PrintChannelTable(std::FILE* out, const qvir::ResponseMeasures& m) {
    // The columns here must match the row lambda below one for one: eight bands give 3 + 7 + 2 =
    // 12.
    TableRow header = {"", "EDT (s)", "T30 (s)"};
    // Starts at 1 because broadband already has its own two columns.
    for (size_t b = 1; b < m.bands.size(); ++b) header.push_back("T30 " + m.bands[b].label);
    header.insert(header.end(), {"mixing (ms)", "density late"});
    std::vector<TableRow> rows = {header};
    const auto row = [&](const std::string& name, const std::vector<qvir::BandAnalysis>& bands,
                         const qvir::EchoDensity& density) {
        const qvir::DecayMeasures& broadband = bands.front().measures;
        TableRow r = {name, DecayCell(broadband.edt), DecayCell(broadband.t30)};
        // Each channel must have as many bands as the combined measures, or its last two cells
        // would slide under the wrong headings.
        for (size_t b = 1; b < bands.size(); ++b) r.push_back(DecayCell(bands[b].measures.t30));
        r.insert(r.end(), {FixedText(Milliseconds(density.mixingSeconds), 0),
                           FixedText(density.lateMean, 2)});
        rows.push_back(r);
    };
    // The channels come first and the combined measures last; a mono response has no channel
    // entries and so prints a single row.
    for (const qvir::ChannelMeasures& c : m.channels) row(c.name, c.bands, c.echoDensity);
    row(m.channels.empty() ? "mono" : "both", m.bands, m.echoDensity);
    PrintTable(out, rows);
}

}  // namespace

// The channel count comes from the caller and decides about the correlation, while per_channel
// follows the measures and is an empty array if they hold no channels.
nlohmann::ordered_json StereoJson(const qvir::ResponseMeasures& m, size_t channels,
                                  bool withProfile) {
    nlohmann::ordered_json perChannel = nlohmann::ordered_json::array();
    for (const qvir::ChannelMeasures& c : m.channels) {
        perChannel.push_back({{"channel", c.name},
                              {"bands", BandsJson(c.bands)},
                              {"echo_density", EchoDensityJson(c.echoDensity, withProfile)}});
    }
    nlohmann::ordered_json correlation = nullptr;
    // With two channels the object is there even if a correlation could not be found, and that
    // part is null; with any other count the whole entry is null.
    if (channels == 2) {
        correlation = {{"max_lag_s", qvir::kCorrelationLagSeconds},
                       {"early", CorrelationJson(m.correlation.early)},
                       {"late", CorrelationJson(m.correlation.late)}};
    }
    nlohmann::ordered_json density = {{"window_s", qvir::kEchoDensityWindowSeconds}};
    // Adds the density's values beside the window length, in the same object.
    density.update(EchoDensityJson(m.echoDensity, withProfile));
    return {{"measured_on", qvir::MeasuredOn(channels)},
            {"per_channel", perChannel},
            {"correlation", correlation},
            {"echo_density", density}};
}

// With `m` null it explains the correlation columns in words; with measures it prints their
// values. The note on mixing follows in either case, for any number of channels.
void PrintStereoNotes(std::FILE* out, const qvir::ResponseMeasures* m, size_t channels) {
    // Testing for null here is what lets the next branch read `m` without a check.
    if (channels == 2 && m == nullptr) {
        std::fprintf(out,
                     "corr early, late: the largest |normalised cross-correlation| between the "
                     "channels over lags of +-1 ms\n  (the stereo analogue of IACC), in the first "
                     "80 ms after the onset and from there on\n");
    } else if (channels == 2) {
        const auto cell = [](const std::optional<qvir::ChannelCorrelation>& c) {
            if (!c) return std::string("n/a");
            char text[64];
            // The sign of the lag is always printed: a value of 0.4567 at 0.00025 s reads "0.457
            // (lag +0.25 ms)".
            std::snprintf(text, sizeof text, "%.3f (lag %+.2f ms)", c->value,
                          c->lagSeconds * 1000.0);
            return std::string(text);
        };
        // The temporary strings behind c_str() live until this whole call ends, so the pointers
        // stay valid.
        std::fprintf(out,
                     "correlation between the channels: early (0-80 ms) %s, late (80 ms on) %s\n"
                     "  the largest |normalised cross-correlation| over lags of +-1 ms, the "
                     "stereo analogue of IACC\n",
                     cell(m->correlation.early).c_str(), cell(m->correlation.late).c_str());
    }
    std::fprintf(out,
                 "mixing (ms): where the normalised echo density (the share of samples outside "
                 "one standard deviation\n  in a 20 ms Hann window, over Gaussian noise's "
                 "0.3173; each channel's own, then their mean) first reaches 1,\n  from the "
                 "onset; density late: its mean from 80 ms on\n");
}

// Prints the setup, a table with one column per band, then the table per channel and the notes
// that explain the terms.
void PrintMeasuresTable(std::FILE* out, const IrSetup& setup, const IrRun& run) {
    const size_t channels = static_cast<size_t>(setup.channels);
    std::fprintf(out, "%s\n", Describe(setup, run.lengthSeconds).c_str());
    std::fprintf(out, "measured on %s\n\n", qvir::MeasuredOn(channels).c_str());
    // The table is turned on its side, with a row per measure and a column per band. The row
    // count, `names` and `cells` must agree in number and order, as all are matched by index.
    std::vector<TableRow> rows(12);
    const std::vector<std::string> names = {"",         "EDT (s)",    "  r",        "T20 (s)",
                                            "  r",      "T30 (s)",    "  r",        "C50 (dB)",
                                            "C80 (dB)", "floor (dB)", "cut at (s)", "onset (s)"};
    for (size_t i = 0; i < rows.size(); ++i) rows[i].push_back(names[i]);
    for (const qvir::BandAnalysis& b : run.measures.bands) {
        const qvir::DecayMeasures& m = b.measures;
        // A missing noise floor reads "silent" and not "n/a", since here it is a finding: the
        // response ends in silence.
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
        for (size_t i = 0; i < rows.size(); ++i) rows[i].push_back(cells[i]);
    }
    PrintTable(out, rows);
    std::fprintf(out, "\n%s:\n\n", channels == 2 ? "Each channel and both" : "Decay and mixing");
    PrintChannelTable(out, run.measures);
    std::fprintf(out, "\n");
    // Passing the measures selects the form that prints the correlation values, as they are in no
    // table above.
    PrintStereoNotes(out, &run.measures, channels);
    std::fprintf(out,
                 "floor: the noise floor against the loudest 10 ms (silent: the response ends in "
                 "silence); cut at: where the integration stops\n");
    std::fprintf(out,
                 "n/a*: a poor fit, |r| below %.2f: the decay curve is no straight line over the "
                 "span, so its slope is no decay time\n",
                 qvir::kPoorestCorrelation);
}

void PrintSweepTable(std::FILE* out, const IrSetup& setup, const std::vector<IrRun>& runs) {
    const bool stereo = setup.channels == 2;
    std::fprintf(out, "%s\n", Describe(setup, std::nullopt).c_str());
    std::fprintf(out, "measured on %s\n\n",
                 qvir::MeasuredOn(static_cast<size_t>(setup.channels)).c_str());
    std::vector<TableRow> rows;
    TableRow header = {setup.sweptSlider, "length (s)", "EDT (s)", "T20 (s)", "T30 (s)"};
    // The rows add one cell per channel entry, so a stereo run must have exactly two of them and
    // any other run none.
    if (stereo) header.insert(header.end(), {"T30 left", "T30 right"});
    header.insert(header.end(), {"C50 (dB)", "C80 (dB)"});
    // The band headings come from the first run, so all runs must share its bands. A sweep without
    // runs prints the header alone.
    if (!runs.empty()) {
        for (size_t b = 1; b < runs.front().measures.bands.size(); ++b) {
            header.push_back("T30 " + runs.front().measures.bands[b].label);
        }
    }
    rows.push_back(header);
    for (const IrRun& run : runs) {
        const qvir::DecayMeasures& m = run.measures.bands.front().measures;
        // A run without a slider value is shown as 0. The decay times skip DecayCell, so "n/a*"
        // does not occur here and this table needs no note on it.
        TableRow row = {FormatNumber(run.sliderValue.value_or(0.0)),
                        FixedText(run.lengthSeconds, 1),
                        FixedText(qvir::FitSeconds(m.edt), 3),
                        FixedText(qvir::FitSeconds(m.t20), 3),
                        FixedText(qvir::FitSeconds(m.t30), 3)};
        for (const qvir::ChannelMeasures& c : run.measures.channels) {
            row.push_back(FixedText(qvir::FitSeconds(c.bands.front().measures.t30), 3));
        }
        row.insert(row.end(), {FixedText(m.c50, 1), FixedText(m.c80, 1)});
        for (size_t b = 1; b < run.measures.bands.size(); ++b) {
            row.push_back(FixedText(qvir::FitSeconds(run.measures.bands[b].measures.t30), 3));
        }
        rows.push_back(row);
    }
    PrintTable(out, rows);
}

// Keeps the order of the bands, broadband first; an empty list gives an empty array, not null.
nlohmann::ordered_json BandsJson(const std::vector<qvir::BandAnalysis>& bands) {
    nlohmann::ordered_json j = nlohmann::ordered_json::array();
    for (const qvir::BandAnalysis& b : bands) j.push_back(BandJson(b));
    return j;
}

nlohmann::ordered_json MeasuresJson(const IrSetup& setup, const IrRun& run) {
    nlohmann::ordered_json j = SetupJson(setup);
    // A single response carries its full echo density profile, next to the setup's keys at the top
    // level.
    j.update(RunJson(run, static_cast<size_t>(setup.channels), true));
    return j;
}

nlohmann::ordered_json SweepJson(const IrSetup& setup, const std::vector<IrRun>& runs) {
    nlohmann::ordered_json j = SetupJson(setup);
    j["slider"] = setup.sweptSlider;
    // Created before the loop so that a sweep without runs still has an empty array here.
    j["runs"] = nlohmann::ordered_json::array();
    for (const IrRun& run : runs) {
        nlohmann::ordered_json r = {{"value", run.sliderValue.value_or(0.0)}};
        // Leaves the profiles out, and puts the run's measures beside its slider value in one
        // object.
        r.update(RunJson(run, static_cast<size_t>(setup.channels), false));
        j["runs"].push_back(r);
    }
    return j;
}

}  // namespace qvcli
