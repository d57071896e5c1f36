/*
 * Turns the fit options into reverb settings in one of three ways: a search for a given T30 and/or
 * EDT, a match to an impulse response, or a T30 estimated from a recording and then searched for
 * like a given one. Options are checked first, then the effect session opens, and trials rendered
 * through it drive the search. Each way returns one JSON object, and the printed text, the
 * warnings, the exit status and the optional final render are all drawn from that object. Its keys
 * are therefore a contract between the functions that build it and those that print it.
 */
#include "FitCommand.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "toolbox/CliError.h"
#include "BlindDecay.h"
#include "DecayTimeFit.h"
#include "toolbox/EffectSession.h"
#include "toolbox/Interruption.h"
#include "IrPlot.h"
#include "PictureFile.h"
#include "toolbox/NumberText.h"
#include "toolbox/ProgressBar.h"
#include "RenderCommand.h"
#include "ResponseMatch.h"
#include "toolbox/SafeOutputFile.h"
#include "TargetResponse.h"
#include "toolbox/TextTable.h"
#include "toolbox/TimeAmount.h"
#include "TrialMemory.h"

namespace qvcli {

namespace {

using Json = nlohmann::ordered_json;

// Keeps the key in the output with a null value, so the printing functions can index it without
// first asking whether it exists.
Json OrNull(std::optional<double> value) { return value ? Json(*value) : Json(nullptr); }

// These apply to a plain T30/EDT fit. A match takes rate and layout from its file; a recording
// gives its rate, and its layout too unless the caller sets the channels.
constexpr int kDefaultRate = 48000;
constexpr int kDefaultChannels = 2;

// An option as the caller typed it: "--t30" on the command line, "t30" in Python.
std::string Named(const FitOptions& o, const std::string& option) {
    // The option must start with two dashes, which are cut off: "--match-recording" becomes
    // "match_recording".
    if (!o.keywordNames) return option;
    std::string keyword = option.substr(2);
    std::replace(keyword.begin(), keyword.end(), '-', '_');
    return keyword;
}

// No value means the option was not given. The conversion is handed the rate, so pass the one the
// trials will render at.
std::optional<double> SecondsOption(const std::string& text, const std::string& option,
                                    double rate) {
    const auto time = TimeOption(option, text, true);
    if (!time) return std::nullopt;
    return time->ToSeconds(rate);
}

// Empty text means "not given" and is kept apart from 0, which is a valid setting, as is 100.
std::optional<double> PercentOption(const std::string& text, const std::string& option) {
    if (text.empty()) return std::nullopt;
    const auto value = ParseNumber(text);
    if (!value || *value < 0.0 || *value > 100.0) {
        throw UsageError(option + ": '" + text + "' is no value from 0 to 100");
    }
    return value;
}

// "125", "1k", "1kHz", "2000 Hz": one of the octave bands at `rate`.
std::optional<qvir::OctaveBand> BandOption(const std::string& text, const std::string& option,
                                           double rate) {
    // No band stands for a broadband fit.
    if (text.empty()) return std::nullopt;
    std::string t;
    for (const char c : text) {
        // Spaces go wherever they stand, so "2000 Hz" and "2000Hz" read alike. The cast is needed
        // because tolower is undefined for a negative char, which a non-ASCII byte can be.
        if (c != ' ') t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The unit must go before the "k" is looked for: "1kHz" is "1khz" here, then "1k", then "1"
    // with a scale of 1000, which gives 1000 Hz.
    if (t.ends_with("hz")) t.resize(t.size() - 2);
    double scale = 1.0;
    if (t.ends_with("k")) {
        t.pop_back();
        scale = 1000.0;
    }
    // Text that is no number is not refused yet: the loop must still run to the end to collect the
    // band names for the message.
    const auto value = ParseNumber(t);
    std::string names;
    for (const qvir::OctaveBand& band : qvir::DesignOctaveBands(rate)) {
        // Half a hertz of slack takes up rounding in the scaled value without accepting a
        // different frequency: 125.4 is taken as 125, 126 is not.
        if (value && std::abs(*value * scale - band.nominalHz) < 0.5) return band;
        names += (names.empty() ? "" : ", ") + (band.nominalHz >= 1000
                                                    ? std::to_string(band.nominalHz / 1000) + "k"
                                                    : std::to_string(band.nominalHz));
    }
    throw UsageError(option + ": '" + text + "' is no octave band at " + FormatNumber(rate) +
                     " Hz (" + names + ")");
}

// Takes the first `count` of the renderer's "name=value" arguments, so the order SetArguments
// writes them in decides what is reported: 4 leaves out the levels, 6 includes them.
Json SettingsJson(const qvfit::TrialRenderer& trials, const qvfit::ReverbSettings& s,
                  size_t count) {
    Json j = Json::object();
    const std::vector<std::string> arguments = trials.SetArguments(s);
    for (size_t i = 0; i < count && i < arguments.size(); ++i) {
        const auto equals = arguments[i].find('=');
        // The number is read back from the argument text, so the JSON holds it as written there:
        // "decay=40" gives the key "decay" with 40. Each argument must hold a number after its
        // "=", as the parse result is used unchecked.
        j[arguments[i].substr(0, equals)] = *ParseNumber(arguments[i].substr(equals + 1));
    }
    return j;
}

// A progress line on a terminal: the trials rendered so far, and the share of the fit's work
// done where it is known.
class TrialProgress {
public:
    // Redirected output gets no progress line, since its carriage returns and escape codes only
    // make sense on a terminal.
    explicit TrialProgress(bool enabled) : enabled_(enabled && StderrIsTerminal()) {}
    ~TrialProgress() {
        // Goes back to the line's start and erases it, so later output does not run into the
        // remains. This also happens when an exception ends the fit.
        if (drawn_) std::fprintf(stderr, "\r\033[K");
    }
    void Show(int trials, std::optional<double> share = std::nullopt) {
        // Checked before the test for a visible line, so an interruption stops a quiet fit too.
        // The exception leaves through the trial callback and ends the search.
        if (Interrupted()) throw CliError(kExitInterrupted, "interrupted");
        if (!enabled_) return;
        if (share) {
            // The share is held at 100 because the amount rendered can pass the estimate: 0.42
            // shows as 42 %, 1.03 as 100 %.
            std::fprintf(stderr, "\rfitting: trial %d, %.0f %% of the most a fit renders", trials,
                         std::min(100.0, *share * 100.0));
        } else {
            std::fprintf(stderr, "\rfitting: trial %d", trials);
        }
        std::fflush(stderr);
        drawn_ = true;
    }

private:
    bool enabled_;
    bool drawn_ = false;
};

// Relative and signed: 2.1 s reached for a target of 2.0 s is +5. The target must not be zero.
double PercentError(double reached, double target) { return (reached / target - 1.0) * 100.0; }

// The values fill the struct by position, and four of the five fields share one type: swapping
// fields in DecayTimeTarget would still compile but mix up the settings. They are evaluated in
// this order, so the first bad option in it is the one reported.
qvfit::DecayTimeTarget DecayTimeTargetOf(const FitOptions& o, double rate) {
    return {SecondsOption(o.t30, Named(o, "--t30"), rate),
            SecondsOption(o.edt, Named(o, "--edt"), rate),
            BandOption(o.band, Named(o, "--band"), rate),
            PercentOption(o.brightness, Named(o, "--brightness")),
            PercentOption(o.diffusion, Named(o, "--diffusion"))};
}

// The target comes separately from the options because a recording's T30 is estimated and never
// stands in them.
Json DecayTimeFitJson(const FitOptions& o, const qvfit::DecayTimeTarget& target, double rate,
                      EffectSession& session) {
    const int channels = o.channels.value_or(kDefaultChannels);
    qvfit::TrialRenderer trials(session, rate, channels);
    TrialProgress progress(!o.quiet);
    // The callback refers to `progress`, so no trial may be rendered after this function's locals
    // are gone.
    trials.OnTrial([&](int n) { progress.Show(n); });
    const qvfit::DecayTimeResult r = qvfit::FitDecayTime(trials, target);
    Json j;
    j["mode"] = "decay-time";
    j["target"] = {{"t30_s", OrNull(target.t30)},
                   {"edt_s", OrNull(target.edt)},
                   {"band", target.band ? qvir::BandLabel(target.band->nominalHz)
                                        : std::string("broadband")},
                   {"rate", rate},
                   {"channels", channels}};
    j["reached"] = r.reached;
    // Reverb Time, Diffusion, Decay and Brightness; the levels stay the user's.
    j["settings"] = r.explored ? SettingsJson(trials, r.settings, 4) : Json(nullptr);
    // Of both channels' energy summed, in stereo.
    j["measured"] = {{"t30_s", OrNull(r.t30)}, {"edt_s", OrNull(r.edt)}};
    // An error needs both a target and a measured value. For a target of 2.0 s and 2.06 s measured
    // it is 3; without either of them it is null.
    j["error_percent"] = {
        {"t30", target.t30 && r.t30 ? Json(PercentError(*r.t30, *target.t30)) : Json(nullptr)},
        {"edt", target.edt && r.edt ? Json(PercentError(*r.edt, *target.edt)) : Json(nullptr)}};
    j["reach_s"] = {{"shortest", OrNull(r.shortestSeconds)}, {"longest", OrNull(r.longestSeconds)}};
    // The reason is null exactly when the target is reached. PrintDecayTimeFit and RunFit read it
    // as a string only when it is not.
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

// Band 0 is the broadband one and supplies EDT and C80 as well. `reached` is indexed by the
// target's band count, so it must hold at least as many bands.
Json MeasureRows(const qvfit::MatchMeasures& target, const qvfit::MatchMeasures& reached,
                 bool levels) {
    Json rows = Json::array();
    for (size_t b = 0; b < target.bands.size(); ++b) {
        Json row = MeasureRow("T30 " + target.bands[b].label, "s",
                              qvir::FitSeconds(target.bands[b].measures.t30),
                              qvir::FitSeconds(reached.bands[b].measures.t30));
        // The list of reasons may be shorter than the list of bands; a band beyond its end counts
        // as having none.
        if (b < target.outOfReach.size() && !target.outOfReach[b].empty()) {
            row["reason"] = target.outOfReach[b];
        }
        rows.push_back(row);
    }
    rows.push_back(MeasureRow("EDT broadband", "s", qvir::FitSeconds(target.bands[0].measures.edt),
                              qvir::FitSeconds(reached.bands[0].measures.edt)));
    if (!target.edtOutOfReach.empty()) rows.back()["reason"] = target.edtOutOfReach;
    rows.push_back(MeasureRow("C80 broadband", "dB", target.bands[0].measures.c80,
                              reached.bands[0].measures.c80));
    if (!target.c80OutOfReach.empty()) rows.back()["reason"] = target.c80OutOfReach;
    rows.push_back(MeasureRow("direct/reverberant", "dB", target.drrDb, reached.drrDb));
    // Rows that already carry a reason keep it. The others get the clipping reason if they are in
    // dB and the levels are lost, otherwise null. Decay times stay fitted in a clipped response.
    for (Json& row : rows) {
        if (!row.contains("reason")) {
            row["reason"] = levels || row["unit"] == "s"
                                ? Json(nullptr)
                                : Json("the target is clipped: its direct sound's level is lost");
        }
        row["fitted"] = row["reason"].is_null();
    }
    // Not a band, but what a match keeps from ringing longest.
    rows.push_back(MeasureRow("T30 above the bands", "s", target.aboveBandsT30,
                              reached.aboveBandsT30));
    // Added after the loop above, so its fields are set by hand. The error is cleared because a
    // difference here is no miss: the value is only kept from growing too long.
    rows.back()["fitted"] = false;
    rows.back()["error"] = nullptr;
    rows.back()["reason"] = "not fitted; never let ring longer than the slowest band";
    return rows;
}

// Indexed by channel number, so this covers mono and stereo; a third channel would need a name
// here.
const char* const kChannelNames[] = {"left", "right"};

// The pictures asked for, each opened before the fit (a folder that cannot take it is found at
// once) and written after it.
class MatchPictures {
public:
    explicit MatchPictures(const FitOptions& o) {
        for (const auto& [path, format] : {std::pair{o.png, qvir::PictureFormat::Png},
                                           std::pair{o.svg, qvir::PictureFormat::Svg}}) {
            // An empty path means that the format was not asked for.
            if (!path.empty()) pictures_.push_back({path, format, std::make_unique<SafeOutputFile>(path)});
        }
    }
    // Each file is committed only once its picture is fully drawn. If a drawing fails, that file
    // and the ones after it stay uncommitted, while one already committed remains.
    void Write(const qvfit::MatchMeasures& target, const qvfit::MatchMeasures& reached) {
        for (Picture& p : pictures_) {
            std::string error;
            if (!qvir::DrawMatchPicture(target.bands, reached.bands,
                                        qvir::PictureTarget{p.file->Descriptor(), p.format},
                                        error)) {
                throw UsageError(p.path + ": " + error);
            }
            p.file->Commit();
        }
    }

private:
    struct Picture {
        std::string path;
        qvir::PictureFormat format;
        std::unique_ptr<SafeOutputFile> file;
    };
    std::vector<Picture> pictures_;
};

Json MatchFitJson(const FitOptions& o, EffectSession& session) {
    // Comes before the response is read and any trial is rendered, so an output path that cannot
    // be opened costs no fitting time.
    MatchPictures pictures(o);
    const qvfit::TargetResponse response = qvfit::ReadTargetResponse(o.match);
    qvfit::MatchMeasures target = qvfit::MeasureForMatch(response.channels, response.rate);
    qvfit::CheckDecayMeasurable(o.match, response, target.bands);
    // Writes its findings into `target`, so it has to run before the match and before MeasureRows,
    // which turns them into reasons.
    qvfit::MarkOutOfReach(target);
    // One clipped sample is enough to drop the level measures. The flag goes to the search, the
    // rows and the tolerance check alike, so that all three judge the same set.
    const bool levels = response.clippedSamples == 0;
    const auto channels = static_cast<int>(response.channels.size());
    qvfit::TrialRenderer trials(session, response.rate, channels);
    TrialProgress progress(!o.quiet);
    trials.OnTrial([&](int n) {
        // Rendered frames are divided by the channels, then by the budget of the first search plus
        // the second's share. With a budget of 1000 frames and a share of 0.5, 1500 frames in
        // stereo give 750 / 1500, or 50 %.
        progress.Show(n, static_cast<double>(trials.RenderedFrames()) /
                             static_cast<double>(channels) /
                             (static_cast<double>(qvfit::kBudgetFrames) *
                              (1.0 + qvfit::kSecondSearchShare)));
    });
    const qvfit::MatchResult r = qvfit::MatchResponse(trials, target, levels);
    pictures.Write(target, r.reached);
    Json j;
    j["mode"] = "match";
    j["target"] = {{"file", o.match},
                   {"rate", response.rate},
                   {"channels", response.channels.size()},
                   {"frames_read", response.channels.front().size()},
                   {"clipped_samples", response.clippedSamples}};
    j["levels_fitted"] = levels;
    j["settings"] = SettingsJson(trials, r.settings, 6);
    // Of both channels' energy summed; a stereo target is also matched channel with channel.
    j["measures"] = MeasureRows(target, r.reached, levels);
    j["channels"] = Json::array();
    for (size_t c = 0; c < target.channels.size() && c < r.reached.channels.size(); ++c) {
        j["channels"].push_back({{"channel", kChannelNames[c]},
                                 {"measures", MeasureRows(target.channels[c],
                                                          r.reached.channels[c], levels)}});
    }
    // The miss is counted in tolerances, so exactly 1 still passes.
    j["within_tolerance"] = qvfit::WorstMiss(target, r.reached, levels) <= 1.0;
    j["trials"] = trials.Trials();
    return j;
}

// The negated test also sends NaN to FormatNumber, since every comparison with it is false.
std::string Fixed(double value, int decimals) {
    // %f of a large number runs to hundreds of digits: past a billion, the shortest form.
    if (!(std::abs(value) < 1e9)) return FormatNumber(value);
    // Enough for a value under a billion: a sign, at most ten digits after rounding, the point and
    // the few decimals the callers ask for.
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Fixed(const Json& value, int decimals) {
    if (value.is_null()) return "n/a";
    return Fixed(value.get<double>(), decimals);
}

// A blind T30 from the recording's free decays, then a decay-time fit to it.
Json RecordingFitJson(const FitOptions& o, EffectSession& session) {
    const qvfit::Recording clip = qvfit::ReadRecording(o.matchRecording);
    // No progress callback is running yet, so an interruption during the reading has to be looked
    // for here.
    if (Interrupted()) throw CliError(kExitInterrupted, "interrupted");
    const auto estimate = qvfit::EstimateDecayTime(clip.level);
    // Both refusals mean that no T30 was found. This one goes first because enough pauses were
    // there but broke off into silence, which tells a dry recording from one with too few pauses.
    if (estimate.t30 <= 0.0 && estimate.cutOff >= qvfit::kFewestDecays) {
        throw UsageError(o.matchRecording + ": no reverberant decay found: its pauses fall "
                         "straight into silence (" + std::to_string(estimate.cutOff) +
                         " of them), as a dry recording's do");
    }
    if (estimate.t30 <= 0.0) {
        throw UsageError(o.matchRecording + ": no reverberant decay found: fewer than " +
                         std::to_string(qvfit::kFewestDecays) +
                         " free decays (pauses of " + Fixed(qvfit::kShortestPauseSeconds, 1) +
                         " s after a sound, falling " + Fixed(qvfit::kLeastFallDb, 0) +
                         " dB, well above the noise); "
                         "no decay time can be estimated");
    }
    // CheckOptions has refused T30, EDT and band in this mode, so only Brightness and Diffusion
    // come from the options; the estimate then supplies the T30.
    qvfit::DecayTimeTarget target = DecayTimeTargetOf(o, clip.rate);
    FitOptions layout = o;
    // A channel count given by the caller wins over the recording's own.
    if (!layout.channels) layout.channels = static_cast<int>(clip.channels);
    target.t30 = estimate.t30;
    Json j = DecayTimeFitJson(layout, target, clip.rate, session);
    // Replaces the "decay-time" set by the shared function; RunFit tells the two apart by this
    // value.
    j["mode"] = "recording";
    j["estimate"] = {{"file", o.matchRecording},
                     {"t30_s", estimate.t30},
                     {"decays", estimate.decays.size()},
                     {"decays_s", estimate.decays},
                     {"spread", estimate.spread},
                     {"uncertain", estimate.spread > qvfit::kUncertainSpread}};
    return j;
}

// Written as arguments that can be pasted: reverb-time 1800 and decay 40 give "--set
// reverb-time=1800 --set decay=40".
std::string SetLine(const Json& settings) {
    std::string line;
    for (const auto& [name, value] : settings.items()) {
        line += (line.empty() ? "--set " : " --set ") + name + "=" +
                FormatNumber(value.get<double>());
    }
    return line;
}

// " (+1.2 %)", signed either way; empty without a figure.
std::string ErrorText(const Json& percent) {
    if (percent.is_null()) return "";
    std::string text = " (";
    // Only the plus is added, as the number brings its own minus. The sign is tested before
    // rounding, so -0.04 shows as "-0.0".
    if (percent.get<double>() >= 0) text += "+";
    text += Fixed(percent, 1);
    text += " %)";
    return text;
}

// Indexing a const Json with a missing key is undefined, so DecayTimeFitJson must write every key
// read here, with null where there is no figure.
void PrintDecayTimeFit(const Json& j) {
    const Json& t = j["target"];
    std::string goal;
    if (!t["t30_s"].is_null()) goal += "T30 " + Fixed(t["t30_s"], 3) + " s";
    if (!t["edt_s"].is_null()) goal += (goal.empty() ? "EDT " : ", EDT ") + Fixed(t["edt_s"], 3) + " s";
    std::printf("target: %s (%s, %s, the reverberation alone)\n", goal.c_str(),
                t["band"].get<std::string>().c_str(),
                t["channels"] == 1 ? "mono" : "stereo, both channels' energy");
    const Json& s = j["settings"];
    // Null settings mean that no trial was rendered, so there is nothing to show but the reason.
    if (s.is_null()) {
        std::printf("out of reach: %s\n", j["reason"].get<std::string>().c_str());
        return;
    }
    std::printf("held: Diffusion %s %%, Brightness %s %%\n",
                FormatNumber(s["diffusion"].get<double>()).c_str(),
                FormatNumber(s["brightness"].get<double>()).c_str());
    std::printf("%s: Reverb Time %s ms, Decay %s %%\n", j["reached"] ? "found" : "closest",
                FormatNumber(s["reverb-time"].get<double>()).c_str(),
                FormatNumber(s["decay"].get<double>()).c_str());
    const Json& m = j["measured"];
    const Json& e = j["error_percent"];
    const auto seconds = [](const Json& v) { return v.is_null() ? "n/a" : Fixed(v, 3) + " s"; };
    std::printf("measured: T30 %s%s, EDT %s%s\n", seconds(m["t30_s"]).c_str(),
                ErrorText(e["t30"]).c_str(), seconds(m["edt_s"]).c_str(),
                ErrorText(e["edt"]).c_str());
    std::printf("%s\n", SetLine(s).c_str());
    if (!j["reached"]) std::printf("out of reach: %s\n", j["reason"].get<std::string>().c_str());
}

// Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "+" + std::string&&.
std::string ErrorCell(const Json& row, bool seconds) {
    // Tested before the error, because a row left out of the fit may still hold a computed
    // difference that must not look like a miss.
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
    const bool stereo = j["target"]["channels"] == 2;
    std::printf("target: %s, %s Hz, %s\n", j["target"]["file"].get<std::string>().c_str(),
                FormatNumber(j["target"]["rate"].get<double>()).c_str(),
                stereo ? "stereo (measures of both channels' energy; each channel's decay times "
                         "below them)"
                       : "mono");
    std::printf("settings: %s\n\n", SetLine(j["settings"]).c_str());
    std::vector<TableRow> rows = {{"measure", "target", "reached", "error"}};
    const auto add = [&](const Json& row, const std::string& suffix) {
        const bool seconds = row["unit"] == "s";
        rows.push_back({row["measure"].get<std::string>() + suffix,
                        MeasureCell(row["target"], seconds), MeasureCell(row["reached"], seconds),
                        ErrorCell(row, seconds)});
    };
    for (const Json& row : j["measures"]) add(row, "");
    for (const Json& channel : j["channels"]) {
        for (const Json& row : channel["measures"]) {
            const std::string name = row["measure"].get<std::string>();
            // Only the broadband decay times are shown for each channel; the JSON has all the
            // rows. The names are compared as text, so they must stay as MeasureRows builds them,
            // the first from band 0's label.
            if (name == "T30 broadband" || name == "EDT broadband") {
                add(row, ", " + channel["channel"].get<std::string>());
            }
        }
    }
    PrintTable(stdout, rows);
    std::printf("\n%s (T30 and EDT within 5 %%, C80 and the direct level within 1 dB)\n",
                j["within_tolerance"] ? "every measure fitted is within tolerance"
                                      : "not every measure fitted is within tolerance");
    for (const Json& row : j["measures"]) {
        // The row above the bands always has a reason, so it would be listed every time. Level
        // rows are skipped for a clipped target because RunFit explains that once for all of them.
        if (row["measure"] != "T30 above the bands" && !row["reason"].is_null() &&
            (row["unit"] == "s" || j["levels_fitted"])) {
            std::printf("%s: not followed: %s\n", row["measure"].get<std::string>().c_str(),
                        row["reason"].get<std::string>().c_str());
        }
    }
}

}  // namespace

namespace {

// What the options alone say is wrong, found before anything is loaded or rendered.
void CheckOptions(const FitOptions& o) {
    const auto n = [&](const char* option) { return Named(o, option); };
    std::vector<std::string> modes;
    // T30 and EDT together count as one mode, since a single fit can aim at both.
    if (!o.t30.empty() || !o.edt.empty()) {
        modes.push_back(o.t30.empty() ? n("--edt")
                                      : o.edt.empty() ? n("--t30") : n("--t30") + " and " + n("--edt"));
    }
    if (!o.match.empty()) modes.push_back(n("--match"));
    if (!o.matchRecording.empty()) modes.push_back(n("--match-recording"));
    if (modes.empty()) {
        throw UsageError("give " + n("--t30") + " and/or " + n("--edt") + ", " + n("--match") +
                         " (an impulse response) or " + n("--match-recording") +
                         " (a reverberant recording)");
    }
    if (modes.size() > 1) {
        std::string given;
        for (size_t i = 0; i < modes.size(); ++i) {
            // Three modes are joined as "A, B and C": nothing before the first, a comma before the
            // second, "and" before the last.
            given += (i == 0 ? "" : i + 1 == modes.size() ? " and " : ", ") + modes[i];
        }
        throw UsageError(given + " are different fits; give one of them");
    }
    if (!o.match.empty() && (!o.band.empty() || !o.brightness.empty() || !o.diffusion.empty())) {
        throw UsageError(n("--match") + " fits every slider; " + n("--band") + ", " +
                         n("--brightness") + " and " + n("--diffusion") + " go with " +
                         n("--t30") + " or " + n("--edt"));
    }
    if (!o.matchRecording.empty() && !o.band.empty()) {
        throw UsageError(n("--match-recording") + " measures broadband; " + n("--band") +
                         " goes with " + n("--t30") + " or " + n("--edt"));
    }
    if (o.match.empty() && (!o.png.empty() || !o.svg.empty())) {
        throw UsageError(n("--png") + " and " + n("--svg") + " draw a " + n("--match"));
    }
    if (o.rate && (!o.match.empty() || !o.matchRecording.empty())) {
        throw UsageError(n("--rate") + " goes with " + n("--t30") + " or " + n("--edt") + "; " +
                         n(o.match.empty() ? "--match-recording" : "--match") +
                         " fits at the file's own rate");
    }
    if (o.rate && (*o.rate < 1 || *o.rate > kMaxRate)) {
        throw UsageError(n("--rate") + " must be 1 to " + std::to_string(kMaxRate) + " Hz");
    }
    if (o.channels && !o.match.empty()) {
        throw UsageError(n("--channels") + " goes with " + n("--t30") + ", " + n("--edt") +
                         " or " + n("--match-recording") + "; " + n("--match") +
                         " renders in the response's own layout");
    }
    if (o.channels && *o.channels != 1 && *o.channels != 2) {
        throw UsageError(n("--channels") + " must be 1 (mono) or 2 (stereo)");
    }
    if (!o.render.empty() && o.render.size() != 2) throw UsageError("--render takes IN OUT");
    if (!o.tail.empty() && o.render.empty()) {
        throw UsageError("--tail goes with --render: it is how long the render goes on");
    }
    // Called only so that bad text is refused now and not after a long fit; the render is handed
    // the original text.
    TimeOption("--tail", o.tail);
    // Not opened here: a pipe would lose what was read.
    if (!o.render.empty() && o.render[0] != "-") {
        std::error_code error;
        // A folder can pass the read test below, so it is ruled out first. With an error code this
        // call does not throw; a missing path gives false and is then reported by access.
        if (std::filesystem::is_directory(o.render[0], error)) {
            throw UsageError("cannot read " + o.render[0] + ": is a folder");
        }
        if (access(o.render[0].c_str(), R_OK) != 0) {
            throw UsageError("cannot read " + o.render[0] + ": " + std::strerror(errno));
        }
    }
}

}  // namespace

Json Fit(const FitOptions& o) {
    CheckOptions(o);
    // Declared before the session, so it outlives it and lasts for the whole fit.
    const qvfit::TrialMemory memory;
    EffectSession session(o.plugin, o.effectName);
    if (!o.match.empty()) return MatchFitJson(o, session);
    if (!o.matchRecording.empty()) return RecordingFitJson(o, session);
    const int rate = o.rate.value_or(kDefaultRate);
    return DecayTimeFitJson(o, DecayTimeTargetOf(o, rate), rate, session);
}

int RunFit(const FitOptions& o) {
    // Must come before the fit, which polls for interruptions as it goes.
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
    // Warnings go to stderr, so the JSON on stdout can still be parsed.
    if (j["mode"] == "recording" && j["estimate"]["uncertain"]) {
        const Json& e = j["estimate"];
        std::fprintf(stderr,
                     "qvhost: warning: %s: its free decays disagree (%s to %s s; the middle "
                     "ones span a factor of %s), so the estimate may be off by up to about %s %%\n",
                     e["file"].get<std::string>().c_str(), Fixed(e["decays_s"].front(), 2).c_str(),
                     Fixed(e["decays_s"].back(), 2).c_str(), Fixed(e["spread"], 2).c_str(),
                     Fixed((e["spread"].get<double>() - 1.0) * 100.0, 0).c_str());
    }
    // Stdout may be buffered when redirected; flushing puts the result out before the messages and
    // the render that follow.
    std::fflush(stdout);
    // Returns before the render, so the closest settings of a missed target are shown but never
    // rendered. A match has no such stop: it renders even when outside the tolerance.
    if (j["mode"] != "match" && !j["reached"]) {
        std::fprintf(stderr, "qvhost: the target is out of reach: %s\n",
                     j["reason"].get<std::string>().c_str());
        return kExitUsage;
    }
    if (!o.render.empty()) {
        RenderOptions render;
        render.plugin = o.plugin;
        render.effectName = o.effectName;
        // CheckOptions has made sure that there are exactly two entries.
        render.input = o.render[0];
        render.output = o.render[1];
        render.tail = o.tail;
        render.quiet = o.quiet;
        // Passes on the settings reported in the JSON: four for a decay-time fit, six for a match.
        for (const auto& [name, value] : j["settings"].items()) {
            render.settings.push_back(name + "=" + FormatNumber(value.get<double>()));
        }
        RunRender(render);
    }
    // Comes after the render, so a clipped target still gets its output file, but the exit status
    // shows that the levels were not fitted.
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
