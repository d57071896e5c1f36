/*
 * Turns the options of one `ir` run into a measured result and reports it. MeasureIr serves both
 * the printing and the JSON entry point: a sound file goes to MeasureFile, an effect through
 * PlanIr to MeasureOne or MeasureSweep. The plan carries the parsed settings for rendering next to
 * the setup the report shows, so a preset has to be added to both. Pictures and the WAV are
 * written while measuring, before the result is printed, so a failure there leaves standard output
 * empty.
 */
#include "IrCommand.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

#include "toolbox/CliError.h"
#include "toolbox/EffectSession.h"
#include "ImpulseRender.h"
#include "toolbox/Interruption.h"
#include "IrPlot.h"
#include "IrReport.h"
#include "toolbox/NumberText.h"
#include "PictureFile.h"
#include "toolbox/Presets.h"
#include "RenderCommand.h"
#include "ResponseFile.h"
#include "toolbox/SafeOutputFile.h"
#include "toolbox/SliderSettings.h"
#include "toolbox/SoundWriter.h"
#include "toolbox/TimeAmount.h"

namespace qvcli {

namespace {

// These defaults are filled in by PlanIr rather than in IrOptions, so that RefuseEffectOptions can
// still tell an option that was given from one that was not.
constexpr int kDefaultRate = 48000;
constexpr int kDefaultChannels = 2;
constexpr const char* kDefaultQuality = "high";

struct Sweep {
    // The name as typed, without surrounding blanks; MeasureSweep looks it up once the effect's
    // sliders are known.
    std::string slider;
    std::vector<double> values;
};

Sweep ParseSweep(const std::string& text) {
    const auto equals = text.find('=');
    // Something must stand on both sides of the first equals sign: '=5' and 'Mix=' are both
    // refused. The loop below therefore runs at least once, and a parsed sweep has at least one
    // value.
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) {
        throw UsageError("--sweep: expected NAME=V1,V2,..., got '" + text + "'");
    }
    Sweep sweep{std::string(Trim(std::string_view(text).substr(0, equals))), {}};
    size_t begin = equals + 1;
    // With 'Mix=1,2' (7 characters) `begin` goes 4, 6, 8 and the loop ends. Because the bound is
    // inclusive, the empty item after a trailing comma still reaches ParseNumber instead of being
    // dropped unseen.
    while (begin <= text.size()) {
        // Without a further comma, find gives npos, and the minimum turns it into the end of the
        // text.
        const size_t comma = std::min(text.find(',', begin), text.size());
        const std::string item = text.substr(begin, comma - begin);
        const auto value = ParseNumber(item);
        if (!value) throw UsageError("--sweep: '" + item + "' is no number");
        sweep.values.push_back(*value);
        begin = comma + 1;
    }
    return sweep;
}

// Everything checked before the effect is loaded.
struct IrPlan {
    // What the report says of the run; its settings are texts, while `settings` below holds the
    // parsed form that is rendered.
    IrSetup setup;
    int32_t quality;
    std::vector<SliderSetting> settings;
    // None lets MeasureImpulse lengthen the render until the response has rung out.
    std::optional<int32_t> lengthFrames;
    std::optional<Sweep> sweep;
};

IrPlan PlanIr(const IrOptions& o) {
    const int rate = o.rate == kNotGiven ? kDefaultRate : o.rate;
    const int channels = o.channels == kNotGiven ? kDefaultChannels : o.channels;
    const std::string quality = o.quality.empty() ? kDefaultQuality : o.quality;
    if (rate < 1 || rate > kMaxRate) {
        throw UsageError("--rate must be 1 to " + std::to_string(kMaxRate) + " Hz");
    }
    if (channels != 1 && channels != 2) throw UsageError("--channels must be 1 or 2");
    IrPlan plan{{static_cast<double>(rate), channels, quality, o.settings, "", ""},
                ParseQuality(quality),
                {},
                std::nullopt,
                std::nullopt};
    for (const std::string& s : o.settings) plan.settings.push_back(ParseSliderSetting(s));
    // Comes after the rate check, as turning the time into seconds and then into frames both
    // depend on the rate.
    if (const auto time = TimeOption("--length", o.length)) {
        plan.lengthFrames = LengthFrames(time->ToSeconds(plan.setup.rate), plan.setup.rate);
    }
    if (!o.sweep.empty()) {
        plan.sweep = ParseSweep(o.sweep);
        if (!o.wav.empty())
            throw UsageError("--wav writes one response; it cannot go with --sweep");
    }
    return plan;
}

// The options that make the effect's response have nothing to do with a file's.
void RefuseEffectOptions(const IrOptions& o) {
    // Texts and lists count as given when not empty, numbers when they differ from kNotGiven. A
    // new option that only suits an effect needs a row here, or it would be ignored without a word
    // for a sound file.
    const std::pair<bool, const char*> effectOnly[] = {
        {!o.preset.empty(), "--preset"},  {!o.settings.empty(), "--set"},
        {o.rate != kNotGiven, "--rate"},  {o.channels != kNotGiven, "--channels"},
        {!o.length.empty(), "--length"},  {!o.quality.empty(), "--quality"},
        {!o.sweep.empty(), "--sweep"},    {!o.wav.empty(), "--wav"},
        {!o.effectName.empty(), "--effect"}};
    for (const auto& [given, option] : effectOnly) {
        if (given) {
            throw UsageError(std::string(option) + " goes with an effect library (.qvx); " +
                             o.plugin + " is a response to measure as it is");
        }
    }
}

// One render's results: the run goes into the report, the response into the WAV and pictures, and
// the share of energy decides on the note about ringing.
struct Measured {
    IrRun run;
    qvir::Channels response;
    double secondHalfDb;
};

Measured Measure(EffectSession& session, const IrPlan& plan,
                 const std::vector<SliderSetting>& settings) {
    MeasuredImpulse m = MeasureImpulse(
        session,
        {plan.setup.rate, static_cast<int16_t>(plan.setup.channels), plan.quality,
         plan.lengthFrames},
        settings);
    // The slider value is left empty here; MeasureSweep fills it in afterwards.
    return {{std::nullopt, m.lengthSeconds, std::move(m.measures)}, std::move(m.response),
            m.secondHalfDb};
}

void StopIfInterrupted() {
    if (Interrupted()) throw CliError(kExitInterrupted, "interrupted");
}

void WriteResponse(const std::string& path, const qvir::Channels& response, double rate) {
    // Keeps an interrupted run from starting on the output file.
    StopIfInterrupted();
    const size_t channels = response.size();
    // Needs at least one channel, since the frame count is read from the first.
    const size_t frames = response.front().size();
    std::vector<float> interleaved(frames * channels);
    for (size_t i = 0; i < interleaved.size(); ++i) {
        interleaved[i] = static_cast<float>(response[i % channels][i / channels]);
    }
    SafeOutputFile target(path);
    SoundWriter writer(target.Descriptor(), path, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                       static_cast<int>(channels), static_cast<int>(rate),
                       qvhost::SampleType::Float32);
    if (!writer.Write(interleaved.data(), static_cast<int64_t>(frames)) || !writer.Close()) {
        throw UsageError(writer.Error());
    }
    // Comes last, once the writer has closed without an error; the throw above skips it, so a
    // failed write is not committed.
    target.Commit();
}

// Measures that need more decay than the render holds come out n/a; say why.
void NoteIfStillRinging(const Measured& m) {
    // The same limit at which MeasureImpulse stops lengthening, so the note appears only for a
    // given --length or when the longest render was not enough.
    if (m.secondHalfDb <= kRungOutDb) return;
    std::fprintf(stderr,
                 "qvhost: note: the last half of the %.3f s response still holds %.1f dB of its "
                 "energy; a longer --length measures more\n",
                 m.run.lengthSeconds, m.secondHalfDb);
}

// What a run of `qvhost ir` measured, before it is printed.
struct IrResult {
    IrSetup setup;
    std::vector<IrRun> runs;
    // A flag rather than a count of runs, because a sweep of one value has a single run too and is
    // still reported as a sweep.
    bool swept = false;  // the runs are a sweep's
};

void WriteResponsePictures(const IrOptions& o, const qvir::Channels& response, double rate,
                           const IrRun& run) {
    // WritePicture is called for both formats, even with an empty path where the option was not
    // given.
    for (const auto& [path, format] :
         {std::pair{o.png, qvir::PictureFormat::Png}, std::pair{o.svg, qvir::PictureFormat::Svg}}) {
        WritePicture(path, format, [&](const qvir::PictureTarget& target, std::string& error) {
            return qvir::DrawResponsePicture(response, rate, run.measures, target, error);
        });
    }
}

IrResult MeasureOne(EffectSession& session, const IrPlan& plan, const IrOptions& o) {
    Measured m = Measure(session, plan, plan.settings);
    NoteIfStillRinging(m);
    if (!o.wav.empty()) WriteResponse(o.wav, m.response, plan.setup.rate);
    WriteResponsePictures(o, m.response, plan.setup.rate, m.run);
    // Moved only now, as the pictures above still read the run's measures.
    return {plan.setup, {std::move(m.run)}, false};
}

// Measures one run per value, in the order given, and draws them as one picture at the end. The
// plan is not const because the swept slider's name is entered in its setup.
IrResult MeasureSweep(EffectSession& session, IrPlan& plan, const IrOptions& o) {
    const Sweep& sweep = *plan.sweep;
    // The slider and every value are checked, on an instance of their own, before anything
    // renders.
    const auto probe = session.NewInstance();
    const std::vector<SliderInfo> sliders = DescribeSliders(probe->Definitions());
    const SliderInfo* slider = FindSlider(sliders, sweep.slider);
    if (slider == nullptr) throw UsageError("--sweep: unknown slider '" + sweep.slider + "'");
    plan.setup.sweptSlider = slider->shortName;
    // A header that names one value while the sweep measures others misleads.
    for (const SliderSetting& setting : plan.settings) {
        // Both names are looked up in the same list, so comparing addresses finds the same slider
        // even if it was typed differently.
        if (FindSlider(sliders, setting.typedName) == slider) {
            throw UsageError("--sweep " + slider->shortName + " and --set " + setting.typedName +
                             " set the same slider; leave out the --set");
        }
    }
    std::vector<std::vector<SliderSetting>> settingsPerValue;
    for (const double value : sweep.values) {
        // Each value gets its own copy of the common settings, with the swept slider appended
        // after them.
        settingsPerValue.push_back(plan.settings);
        settingsPerValue.back().push_back(
            {slider->shortName, {{*TimeAmount::Parse("0"), value}}, true});
        // Applied to the probe only to let a bad value throw. The renders use instances of their
        // own, so what is left on the probe does not reach them.
        ApplySliderSettings(*probe, sliders, settingsPerValue.back(), plan.setup.rate);
    }
    std::vector<IrRun> runs;
    for (size_t i = 0; i < sweep.values.size(); ++i) {
        Measured m = Measure(session, plan, settingsPerValue[i]);
        NoteIfStillRinging(m);
        // Only the run is kept; the response is freed at the end of each turn, so a long sweep
        // does not pile up samples.
        runs.push_back(std::move(m.run));
        // Must be set for each run, as the picture code below dereferences it without a check.
        runs.back().sliderValue = sweep.values[i];
    }
    for (const auto& [path, format] :
         {std::pair{o.png, qvir::PictureFormat::Png}, std::pair{o.svg, qvir::PictureFormat::Svg}}) {
        WritePicture(path, format, [&](const qvir::PictureTarget& target, std::string& error) {
            std::vector<qvir::SweepPoint> points;
            for (const IrRun& run : runs) {
                // The first band is the broadband one. A missing or poor fit enters the point as
                // none rather than as a misleading time.
                const qvir::DecayMeasures& b = run.measures.bands.front().measures;
                points.push_back(
                    {*run.sliderValue, qvir::FitSeconds(b.t30), qvir::FitSeconds(b.edt)});
            }
            const std::string measuredOn =
                qvir::MeasuredOn(static_cast<size_t>(plan.setup.channels));
            return qvir::DrawSweepPicture(slider->name, measuredOn, points, target, error);
        });
    }
    return {plan.setup, std::move(runs), true};
}

IrResult MeasureFile(const IrOptions& o) {
    // Refused before the file is read, so a wrong option costs no measuring.
    RefuseEffectOptions(o);
    ResponseFile file = ReadResponseFile(o.plugin, kLongestResponseSeconds);
    const double frames = static_cast<double>(file.response.front().size());
    IrRun run{std::nullopt, frames / file.rate, qvir::MeasureResponse(file.response, file.rate)};
    // An interruption during the measuring ends the run here, before any picture is written.
    StopIfInterrupted();
    WriteResponsePictures(o, file.response, file.rate, run);
    // The rate and channel count are the file's own; the fields that describe an effect stay
    // empty.
    IrSetup setup{file.rate, static_cast<int>(file.response.size()), "", {}, "", o.plugin};
    return {std::move(setup), {std::move(run)}, false};
}

IrResult MeasureIr(const IrOptions& options) {
    // Comes first, so that loading the effect and rendering are covered as well.
    if (options.catchInterruptions) CatchInterruptions();
    if (!IsEffectLibrary(options.plugin)) return MeasureFile(options);
    IrPlan plan = PlanIr(options);
    EffectSession session(options.plugin, options.effectName);
    if (!options.preset.empty()) {
        // The preset's values go first, in the settings and in what the report says of them.
        const auto probe = session.NewInstance();
        const Preset preset =
            FindPreset(options.preset, session.GetEffect(), DescribeSliders(probe->Definitions()));
        const std::vector<SliderSetting> settings = HeldSettings(preset.values);
        std::vector<std::string> texts;
        for (const auto& [name, value] : preset.values) {
            texts.push_back(name + "=" + FormatNumber(value));
        }
        // Placed in front, so that a --set of the same slider comes after the preset's value and
        // counts over it. The report's texts are put in the same order.
        plan.settings.insert(plan.settings.begin(), settings.begin(), settings.end());
        plan.setup.settings.insert(plan.setup.settings.begin(), texts.begin(), texts.end());
    }
    return plan.sweep ? MeasureSweep(session, plan, options) : MeasureOne(session, plan, options);
}

nlohmann::ordered_json ResultJson(const IrResult& result) {
    // front() is valid because a plain measurement holds exactly one run.
    return result.swept ? SweepJson(result.setup, result.runs)
                        : MeasuresJson(result.setup, result.runs.front());
}

}  // namespace

void RunIr(const IrOptions& options) {
    const IrResult result = MeasureIr(options);
    if (options.json) {
        std::printf("%s\n", ResultJson(result).dump(2).c_str());
    } else if (result.swept) {
        PrintSweepTable(stdout, result.setup, result.runs);
    } else {
        PrintMeasuresTable(stdout, result.setup, result.runs.front());
    }
}

// Does not look at `options.json`; pictures and a WAV that were asked for are still written.
nlohmann::ordered_json IrJson(const IrOptions& options) {
    return ResultJson(MeasureIr(options));
}

}  // namespace qvcli
