/*
 * Measures each built-in preset of an effect and reports the results as tables, JSON or
 * decay-curve pictures, or, when a save path is given, writes one set of slider values to a preset
 * file without measuring. RunPresets checks the options before opening the effect session and then
 * takes one of these two paths; PresetsMeasuresJson takes the measuring path and returns the JSON.
 * Measuring fills one list of MeasuredPreset values, which the table, JSON and picture writers
 * only read. Pictures are written before anything is printed, so a failed picture throws before
 * any table or JSON appears.
 */
#include "PresetsCommand.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "toolbox/CliError.h"
#include "toolbox/EffectSession.h"
#include "ImpulseRender.h"
#include "toolbox/Interruption.h"
#include "IrPlot.h"
#include "IrReport.h"
#include "toolbox/NumberText.h"
#include "toolbox/Presets.h"
#include "toolbox/SafeOutputFile.h"
#include "toolbox/TextTable.h"

namespace qvcli {

namespace {

// The presets are measured on the reverberation alone (Dry Out 0): with the dry path in, the
// direct sound hides the early decay (EDT) and sets the clarity.
constexpr double kMeasureRate = 48000.0;
constexpr const char* kWetOnly = "dry-out";

// The writers call bands.front() unchecked for the broadband figures and start at index 1 for the
// octave bands, so the broadband entry must be present and stay first.
struct MeasuredPreset {
    Preset preset;
    std::vector<qvir::BandAnalysis> bands;  // broadband first, of all channels together
    qvir::ResponseMeasures measures;        // the same bands, each channel's, and the rest
};

// Returns one entry per preset, in the order given; the tables and JSON keep that order.
std::vector<MeasuredPreset> MeasurePresets(EffectSession& session,
                                           const std::vector<Preset>& presets,
                                           const std::vector<SliderInfo>& sliders, int channels) {
    std::vector<MeasuredPreset> measured;
    // An effect without this slider is measured with the preset's values alone.
    const bool hasDryPath = FindSlider(sliders, kWetOnly) != nullptr;
    for (const Preset& preset : presets) {
        PresetValues values = preset.values;
        // Added to the copy only: the preset stored below keeps its own values, so the reports
        // list its sliders without this override.
        if (hasDryPath) values.emplace_back(kWetOnly, 0.0);
        MeasuredImpulse m =
            MeasureImpulse(session,
                           {kMeasureRate, static_cast<int16_t>(channels), QVX_QUALITY_HIGH,
                            std::nullopt},
                           HeldSettings(values));
        measured.push_back({preset, std::move(m.bands), std::move(m.measures)});
    }
    return measured;
}

using Measure = std::optional<double> (*)(const qvir::DecayMeasures&);
// These three share one signature so that the per-band tables can take them as function pointers.
// An empty result means the measure could not be made and is printed as "n/a".
std::optional<double> Edt(const qvir::DecayMeasures& m) { return qvir::FitSeconds(m.edt); }
std::optional<double> T30(const qvir::DecayMeasures& m) { return qvir::FitSeconds(m.t30); }
std::optional<double> C80(const qvir::DecayMeasures& m) { return m.c80; }

// Keeps an empty value empty instead of turning it into 0, so 0.025 s becomes 25 while a missing
// mixing time still shows as "n/a".
std::optional<double> Milliseconds(std::optional<double> seconds) {
    return seconds ? std::optional<double>(*seconds * 1000.0) : std::nullopt;
}

std::optional<double> ValueOf(const std::optional<qvir::ChannelCorrelation>& c) {
    return c ? std::optional<double>(c->value) : std::nullopt;
}

// Needs at least one preset, as the headers are read from the first; MeasureAll ensures this by
// throwing on an empty list. Each preset must also list the same sliders in the same order and
// have the same bands, since the rows are filled by position. With three sliders a stereo row has
// 1 + 3 + 2 + 2 + 1 + 2 + 2 = 13 cells and a mono row 9.
void PrintPresetTables(const std::string& matchName, const std::vector<MeasuredPreset>& presets,
                       int channels) {
    const bool stereo = channels == 2;
    std::printf("Presets of %s, measured at %s Hz in %s on the reverberation alone (dry-out=0);\n"
                "EDT, T30 and C80 of %s%s:\n\n",
                matchName.c_str(), FormatNumber(kMeasureRate).c_str(), stereo ? "stereo" : "mono",
                qvir::MeasuredOn(static_cast<size_t>(channels)).c_str(),
                stereo ? ", T30 left and right of each channel alone" : "");
    std::vector<TableRow> rows(1, TableRow{"preset"});
    for (const auto& [name, value] : presets.front().preset.values) rows[0].push_back(name);
    rows[0].insert(rows[0].end(), {"EDT (s)", "T30 (s)"});
    if (stereo) rows[0].insert(rows[0].end(), {"left", "right"});
    rows[0].push_back("C80 (dB)");
    if (stereo) rows[0].insert(rows[0].end(), {"corr early", "corr late"});
    rows[0].insert(rows[0].end(), {"mixing (ms)", "density late"});
    for (const MeasuredPreset& p : presets) {
        TableRow row{p.preset.name};
        for (const auto& [name, value] : p.preset.values) row.push_back(FormatNumber(value));
        const qvir::DecayMeasures& broadband = p.bands.front().measures;
        row.insert(row.end(), {FixedText(Edt(broadband), 2), FixedText(T30(broadband), 2)});
        // Adds the "left" and "right" cells without testing `stereo`: the row matches the header
        // only if there are two channel entries for stereo and none for mono.
        for (const qvir::ChannelMeasures& c : p.measures.channels) {
            row.push_back(FixedText(T30(c.bands.front().measures), 2));
        }
        row.push_back(FixedText(C80(broadband), 1));
        if (stereo) {
            row.insert(row.end(), {FixedText(ValueOf(p.measures.correlation.early), 2),
                                   FixedText(ValueOf(p.measures.correlation.late), 2)});
        }
        row.insert(row.end(), {FixedText(Milliseconds(p.measures.echoDensity.mixingSeconds), 0),
                               FixedText(p.measures.echoDensity.lateMean, 2)});
        rows.push_back(row);
    }
    PrintTable(stdout, rows);
    std::printf("\n");
    PrintStereoNotes(stdout, nullptr, static_cast<size_t>(channels));
    // Each std::tuple deduces to the same type, with the title as a const char*, which the braced
    // list needs to be looped over. The last member is the number of decimals: two for seconds,
    // one for dB.
    for (const auto& [title, measure, decimals] :
         {std::tuple{"T30 (s)", &T30, 2}, std::tuple{"EDT (s)", &Edt, 2},
          std::tuple{"C80 (dB)", &C80, 1}}) {
        std::printf("\n%s per octave band%s:\n\n", title, stereo ? ", both channels" : "");
        TableRow header{"preset"};
        // Band 0 is the broadband one, already shown in the first table.
        for (size_t b = 1; b < presets.front().bands.size(); ++b) {
            header.push_back(presets.front().bands[b].label);
        }
        std::vector<TableRow> bandRows{header};
        for (const MeasuredPreset& p : presets) {
            TableRow row{p.preset.name};
            for (size_t b = 1; b < p.bands.size(); ++b) {
                row.push_back(FixedText(measure(p.bands[b].measures), decimals));
            }
            bandRows.push_back(row);
        }
        PrintTable(stdout, bandRows);
    }
    std::printf("\n`qvhost render --preset NAME` applies one; the names go in any case.\n");
}

nlohmann::ordered_json PresetsJson(const std::string& matchName,
                                   const std::vector<MeasuredPreset>& presets, int channels) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const MeasuredPreset& p : presets) {
        nlohmann::ordered_json sliders = nlohmann::ordered_json::object();
        for (const auto& [name, value] : p.preset.values) sliders[name] = value;
        nlohmann::ordered_json preset = {{"name", p.preset.name},
                                         {"character", p.preset.character},
                                         {"sliders", sliders},
                                         {"bands", BandsJson(p.bands)}};
        // Merges the stereo and echo density fields into the preset's own object, beside "bands";
        // false leaves out the long density profile.
        preset.update(StereoJson(p.measures, static_cast<size_t>(channels), false));
        list.push_back(preset);
    }
    return {{"effect", matchName},
            {"rate", std::lround(kMeasureRate)},
            {"channels", channels},
            {"measured_with", {std::string(kWetOnly) + "=0"}},
            {"presets", list}};
}

// An empty path means this format was not asked for. Interruption is checked before the output
// file is opened, and a throw while drawing skips Commit, so an incomplete picture is not put in
// place.
void WritePresetsPicture(const std::string& path, qvir::PictureFormat format,
                         const std::vector<MeasuredPreset>& presets, int channels) {
    if (path.empty()) return;
    if (Interrupted()) throw CliError(kExitInterrupted, "interrupted");
    std::vector<qvir::NamedDecay> decays;
    for (const MeasuredPreset& p : presets) {
        std::string note;
        // Builds a note such as "(L 1.52, R 1.48)", with "n/a" for a channel without a T30.
        // Without channel entries, as in mono, the note stays empty and gets no closing bracket.
        for (const qvir::ChannelMeasures& c : p.measures.channels) {
            const auto t30 = T30(c.bands.front().measures);
            note += (note.empty() ? "(" : ", ") + std::string(c.name == "left" ? "L " : "R ") +
                    (t30 ? FixedText(t30, 2) : "n/a");
        }
        if (!note.empty()) note += ")";
        decays.push_back({p.preset.name, p.bands.front().measures, note});
    }
    SafeOutputFile target(path);
    std::string error;
    const std::string title = channels == 2 ? "Presets, stereo, both channels' energy"
                                            : "Presets, mono";
    if (!qvir::DrawDecayCurvesPicture(title, decays, {target.Descriptor(), format}, error)) {
        throw UsageError(path + ": " + error);
    }
    target.Commit();
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped: if 600 of 1000
// bytes are taken, the next call offers the last 400. A call broken by a signal is repeated; a
// result of 0 counts as failure, as it would otherwise loop forever.
void WriteText(const std::string& path, const std::string& text) {
    SafeOutputFile target(path);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(target.Descriptor(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw UsageError("cannot write " + path + ": " + std::strerror(errno));
        done += static_cast<size_t>(n);
    }
    target.Commit();
}

// Every slider: its default, the preset's value, then the --set over both.
void SavePreset(EffectSession& session, const std::string& matchName,
                const std::vector<SliderInfo>& sliders, const PresetsOptions& o) {
    std::vector<SliderSetting> settings;
    for (const std::string& s : o.settings) {
        settings.push_back(ParseSliderSetting(s));
        // Checked here because the value is later read from the first key alone, which would drop
        // the rest of a keyframed setting.
        if (!settings.back().constant) {
            throw UsageError("--set " + s + ": a preset holds one value per slider, no keyframes");
        }
    }
    settings = SettingsWithPreset(o.preset, session.GetEffect(), sliders, settings);
    // The instance checks every name and range as a render would.
    const auto instance = session.NewInstance();
    // The instance serves only for this check; an exception here comes before the file is opened.
    ApplySliderSettings(*instance, sliders, settings, kMeasureRate);
    PresetValues values;
    for (const SliderInfo& slider : sliders) {
        double value = slider.defaultValue;
        // There is no break, so the last matching setting wins: with a default of 0.5, a preset's
        // 0.7 and then a --set of 0.9, the file gets 0.9. Comparing the slider found, not the
        // typed text, lets different spellings of a name reach the same slider.
        for (const SliderSetting& s : settings) {
            if (FindSlider(sliders, s.typedName) == &slider) value = s.keys.front().value;
        }
        // Sliders left at their default are written too, so the file states the full set of
        // values.
        values.emplace_back(slider.shortName, value);
    }
    WriteText(o.save, PresetFileText(matchName, values));
}

// Every preset measured and the pictures written.
std::vector<MeasuredPreset> MeasureAll(EffectSession& session, const std::string& matchName,
                                       const std::vector<SliderInfo>& sliders,
                                       const PresetsOptions& options) {
    const std::vector<Preset> builtIn = BuiltInPresets(session.GetEffect(), sliders);
    // The table printer reads the first preset unchecked and relies on this throw.
    if (builtIn.empty()) throw UsageError(matchName + " has no built-in presets");
    std::vector<MeasuredPreset> presets =
        MeasurePresets(session, builtIn, sliders, options.channels);
    // Both formats are drawn from the same measurements; each call returns at once if its path is
    // empty.
    WritePresetsPicture(options.png, qvir::PictureFormat::Png, presets, options.channels);
    WritePresetsPicture(options.svg, qvir::PictureFormat::Svg, presets, options.channels);
    return presets;
}

// Called by both entry points before the session is opened. Later code narrows the count to
// int16_t and treats whatever is not 2 as mono.
void CheckChannels(const PresetsOptions& options) {
    if (options.channels != 1 && options.channels != 2) {
        throw UsageError("--channels must be 1 or 2");
    }
}

}  // namespace

void RunPresets(const PresetsOptions& options) {
    const bool saving = !options.save.empty();
    if (!saving && (!options.preset.empty() || !options.settings.empty())) {
        throw UsageError("--preset and --set go with --save FILE.json, which writes them");
    }
    if (saving && (options.json || !options.png.empty() || !options.svg.empty())) {
        throw UsageError("--json, --png and --svg show the presets' measures; --save only writes "
                         "a preset file");
    }
    // A bare name such as "hall" is refused before any work is done, because the saved file could
    // not be loaded again under that name.
    if (saving && !NamesPresetFile(options.save)) {
        throw UsageError("--save " + options.save + ": --preset would read this name as a "
                         "built-in preset's; end it in .json or give a path with a '/'");
    }
    CheckChannels(options);
    EffectSession session(options.plugin, options.effectName);
    const std::string matchName = session.GetEffect().GetRegistration().matchName;
    const std::vector<SliderInfo> sliders = DescribeSliders(session.NewInstance()->Definitions());
    // A signal stops the measuring and leaves no file half-written.
    if (options.catchInterruptions) CatchInterruptions();
    if (saving) {
        SavePreset(session, matchName, sliders, options);
        return;
    }
    const std::vector<MeasuredPreset> presets = MeasureAll(session, matchName, sliders, options);
    if (options.json) {
        std::printf("%s\n", PresetsJson(matchName, presets, options.channels).dump(2).c_str());
    } else {
        PrintPresetTables(matchName, presets, options.channels);
    }
}

// Does not look at the save, preset, settings or json options, but still writes the pictures if
// their paths are set. Nothing is printed here; the caller gets the same object that RunPresets
// prints for JSON.
nlohmann::ordered_json PresetsMeasuresJson(const PresetsOptions& options) {
    CheckChannels(options);
    EffectSession session(options.plugin, options.effectName);
    const std::string matchName = session.GetEffect().GetRegistration().matchName;
    const std::vector<SliderInfo> sliders = DescribeSliders(session.NewInstance()->Definitions());
    if (options.catchInterruptions) CatchInterruptions();
    return PresetsJson(matchName, MeasureAll(session, matchName, sliders, options),
                       options.channels);
}

}  // namespace qvcli
