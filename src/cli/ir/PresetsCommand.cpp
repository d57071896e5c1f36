#include "PresetsCommand.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CliError.h"
#include "EffectSession.h"
#include "ImpulseRender.h"
#include "Interruption.h"
#include "IrPlot.h"
#include "IrReport.h"
#include "NumberText.h"
#include "Presets.h"
#include "SafeOutputFile.h"
#include "TextTable.h"

namespace qvcli {

namespace {

// The presets are measured on the reverberation alone (Dry Out 0): with the dry path in, the
// direct sound hides the early decay (EDT) and sets the clarity.
constexpr double kMeasureRate = 48000.0;
constexpr const char* kWetOnly = "dry-out";

struct MeasuredPreset {
    Preset preset;
    std::vector<qvir::BandAnalysis> bands;  // broadband first
};

std::vector<MeasuredPreset> MeasurePresets(EffectSession& session, const std::string& matchName,
                                           const std::vector<SliderInfo>& sliders) {
    std::vector<MeasuredPreset> measured;
    const bool hasDryPath = FindSlider(sliders, kWetOnly) != nullptr;
    for (const Preset& listed : BuiltInPresets(matchName)) {
        const Preset preset = FindPreset(listed.name, matchName, sliders);
        PresetValues values = preset.values;
        if (hasDryPath) values.emplace_back(kWetOnly, 0.0);
        MeasuredImpulse m =
            MeasureImpulse(session, {kMeasureRate, 1, QVX_QUALITY_HIGH, std::nullopt},
                           HeldSettings(values));
        measured.push_back({preset, std::move(m.bands)});
    }
    return measured;
}

using Measure = std::optional<double> (*)(const qvir::DecayMeasures&);
std::optional<double> Edt(const qvir::DecayMeasures& m) { return qvir::FitSeconds(m.edt); }
std::optional<double> T30(const qvir::DecayMeasures& m) { return qvir::FitSeconds(m.t30); }
std::optional<double> C80(const qvir::DecayMeasures& m) { return m.c80; }

void PrintPresetTables(const std::string& matchName, const std::vector<MeasuredPreset>& presets) {
    std::printf("Presets of %s, measured at %s Hz on the reverberation alone (dry-out=0):\n\n",
                matchName.c_str(), FormatNumber(kMeasureRate).c_str());
    std::vector<TableRow> rows(1, TableRow{"preset"});
    for (const auto& [name, value] : presets.front().preset.values) rows[0].push_back(name);
    rows[0].insert(rows[0].end(), {"EDT (s)", "T30 (s)", "C80 (dB)"});
    for (const MeasuredPreset& p : presets) {
        TableRow row{p.preset.name};
        for (const auto& [name, value] : p.preset.values) row.push_back(FormatNumber(value));
        const qvir::DecayMeasures& broadband = p.bands.front().measures;
        row.insert(row.end(), {FixedText(Edt(broadband), 2), FixedText(T30(broadband), 2),
                               FixedText(C80(broadband), 1)});
        rows.push_back(row);
    }
    PrintTable(stdout, rows);
    for (const auto& [title, measure, decimals] :
         {std::tuple{"T30 (s)", &T30, 2}, std::tuple{"EDT (s)", &Edt, 2},
          std::tuple{"C80 (dB)", &C80, 1}}) {
        std::printf("\n%s per octave band:\n\n", title);
        TableRow header{"preset"};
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
                                   const std::vector<MeasuredPreset>& presets) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const MeasuredPreset& p : presets) {
        nlohmann::ordered_json sliders = nlohmann::ordered_json::object();
        for (const auto& [name, value] : p.preset.values) sliders[name] = value;
        list.push_back({{"name", p.preset.name},
                        {"character", p.preset.character},
                        {"sliders", sliders},
                        {"bands", BandsJson(p.bands)}});
    }
    return {{"effect", matchName},
            {"rate", std::lround(kMeasureRate)},
            {"measured_with", {std::string(kWetOnly) + "=0"}},
            {"presets", list}};
}

void WritePresetsPicture(const std::string& path, qvir::PictureFormat format,
                         const std::vector<MeasuredPreset>& presets) {
    if (path.empty()) return;
    if (Interrupted()) throw CliError(kExitInterrupted, "interrupted");
    std::vector<qvir::NamedDecay> decays;
    for (const MeasuredPreset& p : presets) {
        decays.push_back({p.preset.name, p.bands.front().measures});
    }
    SafeOutputFile target(path);
    std::string error;
    if (!qvir::DrawDecayCurvesPicture("Presets, broadband", decays,
                                      {target.Descriptor(), format}, error)) {
        throw UsageError(path + ": " + error);
    }
    target.Commit();
}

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
        if (!settings.back().constant) {
            throw UsageError("--set " + s + ": a preset holds one value per slider, no keyframes");
        }
    }
    settings = SettingsWithPreset(o.preset, matchName, sliders, settings);
    // The instance checks every name and range as a render would.
    const auto instance = session.NewInstance();
    ApplySliderSettings(*instance, sliders, settings, kMeasureRate);
    PresetValues values;
    for (const SliderInfo& slider : sliders) {
        double value = slider.defaultValue;
        for (const SliderSetting& s : settings) {
            if (FindSlider(sliders, s.typedName) == &slider) value = s.keys.front().value;
        }
        values.emplace_back(slider.shortName, value);
    }
    WriteText(o.save, PresetFileText(matchName, values));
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
    if (saving && !NamesPresetFile(options.save)) {
        throw UsageError("--save " + options.save + ": --preset would read this name as a "
                         "built-in preset's; end it in .json or give a path with a '/'");
    }
    EffectSession session(options.plugin, options.effectName);
    const std::string matchName = session.GetEffect().GetRegistration().matchName;
    const std::vector<SliderInfo> sliders = DescribeSliders(session.NewInstance()->Definitions());
    // A signal stops the measuring and leaves no file half-written.
    CatchInterruptions();
    if (saving) {
        SavePreset(session, matchName, sliders, options);
        return;
    }
    if (BuiltInPresets(matchName).empty()) {
        throw UsageError(matchName + " has no built-in presets");
    }
    const std::vector<MeasuredPreset> presets = MeasurePresets(session, matchName, sliders);
    WritePresetsPicture(options.png, qvir::PictureFormat::Png, presets);
    WritePresetsPicture(options.svg, qvir::PictureFormat::Svg, presets);
    if (options.json) {
        std::printf("%s\n", PresetsJson(matchName, presets).dump(2).c_str());
    } else {
        PrintPresetTables(matchName, presets);
    }
}

}  // namespace qvcli
