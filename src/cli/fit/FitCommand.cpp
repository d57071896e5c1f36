#include "FitCommand.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "CliError.h"
#include "BlindDecay.h"
#include "DecayTimeFit.h"
#include "EffectSession.h"
#include "Interruption.h"
#include "IrPlot.h"
#include "PictureFile.h"
#include "NumberText.h"
#include "ProgressBar.h"
#include "RenderCommand.h"
#include "ResponseMatch.h"
#include "SafeOutputFile.h"
#include "TargetResponse.h"
#include "TextTable.h"
#include "TimeAmount.h"

namespace qvcli {

namespace {

using Json = nlohmann::ordered_json;

Json OrNull(std::optional<double> value) { return value ? Json(*value) : Json(nullptr); }

std::optional<double> SecondsOption(const std::string& text, const char* option, double rate) {
    if (text.empty()) return std::nullopt;
    const auto time = TimeAmount::Parse(text);
    if (!time || !(time->ToSeconds(rate) > 0.0)) {
        throw UsageError(std::string(option) + ": '" + text + "' is no positive time (" +
                         kTimeForms + ")");
    }
    return time->ToSeconds(rate);
}

std::optional<double> PercentOption(const std::string& text, const char* option) {
    if (text.empty()) return std::nullopt;
    const auto value = ParseNumber(text);
    if (!value || *value < 0.0 || *value > 100.0) {
        throw UsageError(std::string(option) + ": '" + text + "' is no value from 0 to 100");
    }
    return value;
}

// "125", "1k", "1kHz", "2000 Hz": one of the octave bands at `rate`.
std::optional<qvir::OctaveBand> BandOption(const std::string& text, double rate) {
    if (text.empty()) return std::nullopt;
    std::string t;
    for (const char c : text) {
        if (c != ' ') t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (t.ends_with("hz")) t.resize(t.size() - 2);
    double scale = 1.0;
    if (t.ends_with("k")) {
        t.pop_back();
        scale = 1000.0;
    }
    const auto value = ParseNumber(t);
    std::string names;
    for (const qvir::OctaveBand& band : qvir::DesignOctaveBands(rate)) {
        if (value && std::abs(*value * scale - band.nominalHz) < 0.5) return band;
        names += (names.empty() ? "" : ", ") + (band.nominalHz >= 1000
                                                    ? std::to_string(band.nominalHz / 1000) + "k"
                                                    : std::to_string(band.nominalHz));
    }
    throw UsageError("--band: '" + text + "' is no octave band at " + FormatNumber(rate) +
                     " Hz (" + names + ")");
}

Json SettingsJson(const qvfit::TrialRenderer& trials, const qvfit::ReverbSettings& s,
                  size_t count) {
    Json j = Json::object();
    const std::vector<std::string> arguments = trials.SetArguments(s);
    for (size_t i = 0; i < count && i < arguments.size(); ++i) {
        const auto equals = arguments[i].find('=');
        j[arguments[i].substr(0, equals)] = *ParseNumber(arguments[i].substr(equals + 1));
    }
    return j;
}

// A progress line on a terminal: the trials rendered so far.
class TrialProgress {
public:
    explicit TrialProgress(bool enabled) : enabled_(enabled && StderrIsTerminal()) {}
    ~TrialProgress() {
        if (drawn_) std::fprintf(stderr, "\r\033[K");
    }
    void Show(int trials) {
        if (Interrupted()) throw CliError(kExitInterrupted, "interrupted");
        if (!enabled_) return;
        std::fprintf(stderr, "\rfitting: trial %d", trials);
        std::fflush(stderr);
        drawn_ = true;
    }

private:
    bool enabled_;
    bool drawn_ = false;
};

double PercentError(double reached, double target) { return (reached / target - 1.0) * 100.0; }

qvfit::DecayTimeTarget DecayTimeTargetOf(const FitOptions& o, double rate) {
    return {SecondsOption(o.t30, "--t30", rate), SecondsOption(o.edt, "--edt", rate),
            BandOption(o.band, rate), PercentOption(o.brightness, "--brightness"),
            PercentOption(o.diffusion, "--diffusion")};
}

Json DecayTimeFitJson(const FitOptions& o, const qvfit::DecayTimeTarget& target, double rate,
                      EffectSession& session) {
    qvfit::TrialRenderer trials(session, rate);
    TrialProgress progress(!o.quiet);
    trials.OnTrial([&](int n) { progress.Show(n); });
    const qvfit::DecayTimeResult r = qvfit::FitDecayTime(trials, target);
    Json j;
    j["mode"] = "decay-time";
    j["target"] = {{"t30_s", OrNull(target.t30)},
                   {"edt_s", OrNull(target.edt)},
                   {"band", target.band ? qvir::BandLabel(target.band->nominalHz)
                                        : std::string("broadband")},
                   {"rate", rate}};
    j["reached"] = r.reached;
    // Reverb Time, Diffusion, Decay and Brightness; the levels stay the user's.
    j["settings"] = SettingsJson(trials, r.settings, 4);
    j["measured"] = {{"t30_s", OrNull(r.t30)}, {"edt_s", OrNull(r.edt)}};
    j["error_percent"] = {
        {"t30", target.t30 && r.t30 ? Json(PercentError(*r.t30, *target.t30)) : Json(nullptr)},
        {"edt", target.edt && r.edt ? Json(PercentError(*r.edt, *target.edt)) : Json(nullptr)}};
    j["reach_s"] = {{"shortest", r.shortestSeconds > 0.0 ? Json(r.shortestSeconds) : Json(nullptr)},
                    {"longest", r.longestSeconds > 0.0 ? Json(r.longestSeconds) : Json(nullptr)}};
    j["reason"] = r.reached ? Json(nullptr) : Json(r.reason);
    j["trials"] = trials.Trials();
    return j;
}

Json MeasureRow(const std::string& name, const char* unit, std::optional<double> target,
                std::optional<double> reached) {
    Json row = {{"measure", name}, {"unit", unit}, {"target", OrNull(target)},
                {"reached", OrNull(reached)}, {"error", nullptr}};
    if (target && reached) {
        row["error"] = std::string(unit) == "s" ? PercentError(*reached, *target)
                                                : *reached - *target;
    }
    return row;
}

Json MeasureRows(const qvfit::MatchMeasures& target, const qvfit::MatchMeasures& reached,
                 bool levels) {
    Json rows = Json::array();
    for (size_t b = 0; b < target.bands.size(); ++b) {
        rows.push_back(MeasureRow("T30 " + target.bands[b].label, "s",
                                  qvir::FitSeconds(target.bands[b].measures.t30),
                                  qvir::FitSeconds(reached.bands[b].measures.t30)));
    }
    rows.push_back(MeasureRow("EDT broadband", "s", qvir::FitSeconds(target.bands[0].measures.edt),
                              qvir::FitSeconds(reached.bands[0].measures.edt)));
    rows.push_back(MeasureRow("C80 broadband", "dB", target.bands[0].measures.c80,
                              reached.bands[0].measures.c80));
    rows.push_back(MeasureRow("direct/reverberant", "dB", target.drrDb, reached.drrDb));
    for (Json& row : rows) {
        row["fitted"] = levels || row["unit"] == "s";
        if (!row["fitted"]) row["error"] = nullptr;
    }
    return rows;
}

Json MatchFitJson(const FitOptions& o, EffectSession& session) {
    const qvfit::TargetResponse response = qvfit::ReadTargetResponse(o.match);
    const qvfit::MatchMeasures target = qvfit::MeasureForMatch(response.channels, response.rate);
    qvfit::CheckDecayMeasurable(o.match, response, target.bands);
    const bool levels = response.clippedSamples == 0;
    qvfit::TrialRenderer trials(session, response.rate);
    TrialProgress progress(!o.quiet);
    trials.OnTrial([&](int n) { progress.Show(n); });
    const qvfit::MatchResult r = qvfit::MatchResponse(trials, target, levels);
    for (const auto& [path, format] :
         {std::pair{o.png, qvir::PictureFormat::Png}, std::pair{o.svg, qvir::PictureFormat::Svg}}) {
        WritePicture(path, format, [&](const qvir::PictureTarget& picture, std::string& error) {
            return qvir::DrawMatchPicture(target.bands, r.reached.bands, picture, error);
        });
    }
    Json j;
    j["mode"] = "match";
    j["target"] = {{"file", o.match},
                   {"rate", response.rate},
                   {"channels", response.channels.size()},
                   {"clipped_samples", response.clippedSamples}};
    j["levels_fitted"] = levels;
    j["settings"] = SettingsJson(trials, r.settings, 6);
    j["measures"] = MeasureRows(target, r.reached, levels);
    j["within_tolerance"] = qvfit::WorstMiss(target, r.reached, levels) <= 1.0;
    j["trials"] = trials.Trials();
    return j;
}

std::string Fixed(const Json& value, int decimals) {
    if (value.is_null()) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value.get<double>());
    return text;
}

// A blind T30 from the recording's free decays, then a decay-time fit to it.
Json RecordingFitJson(const FitOptions& o, EffectSession& session) {
    const qvfit::TargetResponse clip = qvfit::ReadTargetResponse(o.matchRecording);
    if (Interrupted()) throw CliError(kExitInterrupted, "interrupted");
    const auto estimate = qvfit::EstimateDecayTime(clip.channels, clip.rate);
    if (!estimate) {
        throw UsageError(o.matchRecording + ": fewer than " +
                         std::to_string(qvfit::kFewestDecays) +
                         " free decays (pauses of " + Fixed(qvfit::kShortestPauseSeconds, 1) +
                         " s after a sound, falling " + Fixed(qvfit::kLeastFallDb, 0) +
                         " dB, well above the noise); "
                         "no decay time can be estimated");
    }
    qvfit::DecayTimeTarget target = DecayTimeTargetOf(o, clip.rate);
    target.t30 = estimate->t30;
    Json j = DecayTimeFitJson(o, target, clip.rate, session);
    j["mode"] = "recording";
    j["estimate"] = {{"file", o.matchRecording},
                     {"t30_s", estimate->t30},
                     {"decays", estimate->decays.size()},
                     {"decays_s", estimate->decays}};
    return j;
}

std::string SetLine(const Json& settings) {
    std::string line;
    for (const auto& [name, value] : settings.items()) {
        line += (line.empty() ? "--set " : " --set ") + name + "=" +
                FormatNumber(value.get<double>());
    }
    return line;
}

void PrintDecayTimeFit(const Json& j) {
    const Json& t = j["target"];
    std::string goal;
    if (!t["t30_s"].is_null()) goal += "T30 " + Fixed(t["t30_s"], 3) + " s";
    if (!t["edt_s"].is_null()) goal += (goal.empty() ? "EDT " : ", EDT ") + Fixed(t["edt_s"], 3) + " s";
    std::printf("target: %s (%s, the reverberation alone), Diffusion %s %%, Brightness %s %%\n",
                goal.c_str(), t["band"].get<std::string>().c_str(),
                FormatNumber(j["settings"]["diffusion"].get<double>()).c_str(),
                FormatNumber(j["settings"]["brightness"].get<double>()).c_str());
    const Json& s = j["settings"];
    std::printf("%s: Reverb Time %s ms, Decay %s %%\n", j["reached"] ? "found" : "closest",
                FormatNumber(s["reverb-time"].get<double>()).c_str(),
                FormatNumber(s["decay"].get<double>()).c_str());
    const Json& m = j["measured"];
    const Json& e = j["error_percent"];
    const auto seconds = [](const Json& v) { return v.is_null() ? "n/a" : Fixed(v, 3) + " s"; };
    std::printf("measured: T30 %s%s, EDT %s%s\n", seconds(m["t30_s"]).c_str(),
                e["t30"].is_null() ? "" : (" (" + Fixed(e["t30"], 1) + " %)").c_str(),
                seconds(m["edt_s"]).c_str(),
                e["edt"].is_null() ? "" : (" (" + Fixed(e["edt"], 1) + " %)").c_str());
    std::printf("%s\n", SetLine(s).c_str());
    if (!j["reached"]) std::printf("out of reach: %s\n", j["reason"].get<std::string>().c_str());
}

// Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "+" + std::string&&.
std::string ErrorCell(const Json& row, bool seconds) {
    if (!row["fitted"]) return "not fitted";
    if (row["error"].is_null()) return "n/a";
    std::string text = row["error"].get<double>() >= 0 ? "+" : "";
    text += Fixed(row["error"], 1);
    text += seconds ? " %" : " dB";
    return text;
}

std::string MeasureCell(const Json& value, bool seconds) {
    if (value.is_null()) return "n/a";
    std::string text = Fixed(value, seconds ? 3 : 1);
    text += seconds ? " s" : " dB";
    return text;
}

void PrintMatchFit(const Json& j) {
    std::printf("target: %s, %s Hz\n", j["target"]["file"].get<std::string>().c_str(),
                FormatNumber(j["target"]["rate"].get<double>()).c_str());
    std::printf("settings: %s\n\n", SetLine(j["settings"]).c_str());
    std::vector<TableRow> rows = {{"measure", "target", "reached", "error"}};
    for (const Json& row : j["measures"]) {
        const bool seconds = row["unit"] == "s";
        rows.push_back({row["measure"].get<std::string>(), MeasureCell(row["target"], seconds),
                        MeasureCell(row["reached"], seconds), ErrorCell(row, seconds)});
    }
    PrintTable(stdout, rows);
    std::printf("\n%s: T30 and EDT within 5 %%, C80 and the direct level within 1 dB\n",
                j["within_tolerance"] ? "all within" : "not all within");
}

}  // namespace

Json Fit(const FitOptions& o) {
    const int modes =
        (!o.t30.empty() || !o.edt.empty()) + !o.match.empty() + !o.matchRecording.empty();
    if (modes != 1) {
        throw UsageError("give --t30 and/or --edt, --match IR.wav or --match-recording CLIP.wav");
    }
    if (!o.match.empty() && (!o.band.empty() || !o.brightness.empty() || !o.diffusion.empty())) {
        throw UsageError("--match fits every slider; --band, --brightness and --diffusion go "
                         "with --t30 or --edt");
    }
    if (!o.matchRecording.empty() && !o.band.empty()) {
        throw UsageError("--match-recording measures broadband; --band goes with --t30 or --edt");
    }
    if (o.match.empty() && (!o.png.empty() || !o.svg.empty())) {
        throw UsageError("--png and --svg draw a --match");
    }
    if (!o.render.empty() && o.render.size() != 2) throw UsageError("--render takes IN OUT");
    const qvfit::TrialMemory memory;
    EffectSession session(o.plugin, o.effectName);
    if (!o.match.empty()) return MatchFitJson(o, session);
    if (!o.matchRecording.empty()) return RecordingFitJson(o, session);
    if (o.rate < 1 || o.rate > kMaxRate) {
        throw UsageError("--rate must be 1 to " + std::to_string(kMaxRate) + " Hz");
    }
    return DecayTimeFitJson(o, DecayTimeTargetOf(o, o.rate), o.rate, session);
}

int RunFit(const FitOptions& o) {
    CatchInterruptions();
    const Json j = Fit(o);
    if (o.json) {
        std::printf("%s\n", j.dump(2).c_str());
    } else if (j["mode"] == "match") {
        PrintMatchFit(j);
    } else {
        if (j["mode"] == "recording") {
            std::printf("%s: T30 about %s s, from %s free decays\n",
                        j["estimate"]["file"].get<std::string>().c_str(),
                        Fixed(j["estimate"]["t30_s"], 2).c_str(),
                        FormatNumber(j["estimate"]["decays"].get<double>()).c_str());
        }
        PrintDecayTimeFit(j);
    }
    std::fflush(stdout);
    if (j["mode"] != "match" && !j["reached"]) {
        std::fprintf(stderr, "qvhost: the target is out of reach: %s\n",
                     j["reason"].get<std::string>().c_str());
        return kExitUsage;
    }
    if (!o.render.empty()) {
        RenderOptions render;
        render.plugin = o.plugin;
        render.effectName = o.effectName;
        render.input = o.render[0];
        render.output = o.render[1];
        render.tail = o.tail;
        render.quiet = o.quiet;
        for (const auto& [name, value] : j["settings"].items()) {
            render.settings.push_back(name + "=" + FormatNumber(value.get<double>()));
        }
        RunRender(render);
    }
    if (j["mode"] == "match" && !j["levels_fitted"]) {
        std::fprintf(stderr,
                     "qvhost: %s is clipped (%s samples at full scale): its direct sound's "
                     "level is lost, so C80 and the direct level were not fitted; the decay "
                     "times were\n",
                     o.match.c_str(), FormatNumber(j["target"]["clipped_samples"].get<double>()).c_str());
        return kExitUsage;
    }
    return 0;
}

}  // namespace qvcli
