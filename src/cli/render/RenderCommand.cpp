#include "RenderCommand.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "toolbox/CliError.h"
#include <quorvane/qvx.h>
#include "toolbox/EffectFailed.h"
#include "toolbox/EffectSession.h"
#include "toolbox/Interruption.h"
#include "toolbox/NumberText.h"
#include "OutputFormat.h"
#include "toolbox/Presets.h"
#include "toolbox/ProgressBar.h"
#include "ReadAhead.h"
#include <qvhost/RenderPass.h>
#include "RenderProgress.h"
#include "toolbox/SafeOutputFile.h"
#include "toolbox/SliderSettings.h"
#include "toolbox/SoundReader.h"
#include "toolbox/SoundWriter.h"
#include "toolbox/StandardStream.h"
#include "toolbox/TimeAmount.h"
#include "WriteBehind.h"

namespace qvcli {

int32_t ParseQuality(const std::string& typed) {
    // Case is ignored in the comparison, while the error repeats the name as it was typed.
    const std::string name = LowerCase(typed);
    if (name == "draft") return QVX_QUALITY_DRAFT;
    if (name == "high") return QVX_QUALITY_HIGH;
    throw UsageError("unknown --quality '" + typed + "' (draft, high)");
}

const char* CommandName(int32_t command) {
    switch (command) {
        case QVX_CMD_AUDIO_SETUP: return "audio set-up";
        case QVX_CMD_AUDIO_RENDER: return "audio render";
        case QVX_CMD_AUDIO_SETDOWN: return "audio set-down";
        default: return "a render command";
    }
}

namespace {

// Passes address frames with int32_t. ChooseSpan refuses a span that ends beyond this, so the
// narrowing casts in RenderPasses keep their values.
constexpr int64_t kMaxFrame = std::numeric_limits<int32_t>::max();
// What the progress callback answers to make the effect stop; any non-zero code does.
constexpr QvxErrorCode kStopRender = -128;

// The output frames [start, end) of the input's time line; the effect hears the input up to
// `heard` and silence after it, in the tail.
struct Span {
    int64_t start;
    int64_t end;
    int64_t heard;
};

// A side left empty stays without a value, and ChooseSpan then uses the input's own start or end.
struct RangeArgument {
    std::optional<TimeAmount> start;
    std::optional<TimeAmount> end;
};

// "1:30" and "2:05.5": a whole number, ':', then two digits below 60 and maybe a fraction,
// as a clock is written. As a range that is 1 s to 30 s, rarely what was meant.
bool LooksLikeClock(std::string_view start, std::string_view end) {
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const std::string_view seconds = end.substr(0, end.find('.'));
    // Comparing as text with "60" works because both are two digits long. For "05.5" the seconds
    // are "05" and the rest is "5"; "05." is no clock time, as nothing follows the point.
    return digits(start) && digits(seconds) && seconds.size() == 2 && seconds < "60" &&
           (seconds.size() == end.size() || digits(end.substr(seconds.size() + 1)));
}

// A batch renders each file with the same options: one warning of each is enough.
void WarnOnce(const std::string& text) {
    // Shared by all calls in the process, so the lock covers both the set and the printing.
    static std::mutex mutex;
    static std::set<std::string> given;
    const std::lock_guard lock(mutex);
    if (given.insert(text).second) std::fprintf(stderr, "qvhost: warning: %s\n", text.c_str());
}

// START:END, or START..END when a clock time's colons would make ':' ambiguous.
RangeArgument ParseRange(const std::string& text) {
    if (text.empty()) return {};
    size_t split = text.find("..");
    size_t gap = 2;
    if (split == std::string::npos) {
        split = text.find(':');
        gap = 1;
        if (split == std::string::npos)
            throw UsageError("--range: expected START:END, got '" + text + "'");
        if (text.find(':', split + 1) != std::string::npos) {
            throw UsageError("--range: '" + text +
                             "' has more than one ':'; write clock times as START..END "
                             "(1:30..2:05.5)");
        }
        const std::string_view start = std::string_view(text).substr(0, split);
        const std::string_view end = std::string_view(text).substr(split + 1);
        if (LooksLikeClock(start, end)) {
            WarnOnce("--range " + text + " is " + FormatNumber(*ParseNumber(start)) + " s to " +
                     FormatNumber(*ParseNumber(end)) + " s; for the clock time " + text +
                     " write " + text + ".. (from it) or .." + text + " (up to it)");
        }
    }
    return {TimeOption("--range", text.substr(0, split)),
            TimeOption("--range", text.substr(split + gap))};
}

Span ChooseSpan(const RangeArgument& range, const std::optional<TimeAmount>& tail, int64_t frames,
                double rate) {
    // By default the whole input is rendered and heard. A range of frames 96000 to 192000 in an
    // input of 480000, with a tail of 48000, gives start 96000, end 240000 and heard 192000.
    Span span{0, frames, frames};
    if (range.start || range.end) {
        if (range.start) span.start = range.start->ToFrames(rate);
        // An end beyond the input is cut to its length, whereas a start there is refused below.
        if (range.end) span.end = std::min(range.end->ToFrames(rate), frames);
        if (span.start >= frames) {
            throw UsageError("--range starts at " + ClockAndFrame(span.start, rate) +
                             ", after the input's end at " + ClockAndFrame(frames, rate));
        }
        if (span.end <= span.start) throw UsageError("--range is empty");
        // With a range, the tail is fed silence even where the input has more sound after the
        // range's end.
        span.heard = span.end;
    }
    // The tail is added after the range checks, so it cannot make an empty range pass, and before
    // the limit check, since it may push the end over the limit.
    if (tail) span.end += tail->ToFrames(rate);
    if (span.end > kMaxFrame) {
        throw UsageError("the render would end at " + ClockAndFrame(span.end, rate) +
                         ", beyond the last frame a pass can address, " +
                         ClockAndFrame(kMaxFrame, rate));
    }
    return span;
}

void PrintSummary(const std::string& output, int64_t frames, double rate, double seconds) {
    // Shorter renders measure the effect's set-up and the clock's grain, not its speed.
    constexpr double kTimedSeconds = 0.1;
    constexpr double kTimedSound = 1.0;
    // 480000 frames at 48000 Hz are 10 s of sound; rendered in 2 s, they show as 5.0x real time.
    const double sound = static_cast<double>(frames) / rate;
    std::fprintf(stderr, "%s: %lld frame%s, %.6g s of sound, rendered in %.3f s", output.c_str(),
                 static_cast<long long>(frames), frames == 1 ? "" : "s", sound, seconds);
    if (sound >= kTimedSound && seconds >= kTimedSeconds) {
        std::fprintf(stderr, " (%.1fx real time)", sound / seconds);
    }
    std::fprintf(stderr, "\n");
}

// Everything taken from the options alone, checked before any file is opened.
struct RenderPlan {
    int32_t quality;
    std::vector<SliderSetting> settings;
    RangeArgument range;
    std::optional<TimeAmount> tail;
    std::optional<TimeAmount> passLength;
};

RenderPlan PlanRender(const RenderOptions& options) {
    if (options.blockFrames < 1 || options.blockFrames > kMaxBlockFrames) {
        throw UsageError("--block must be 1 to " + std::to_string(kMaxBlockFrames) + " frames");
    }
    RenderPlan plan{ParseQuality(options.quality),
                    {},
                    ParseRange(options.range),
                    TimeOption("--tail", options.tail),
                    TimeOption("--passes", options.passes)};
    for (const std::string& argument : options.settings) {
        plan.settings.push_back(ParseSliderSetting(argument));
    }
    plan.settings.insert(plan.settings.end(), options.sliders.begin(), options.sliders.end());
    return plan;
}

// The instance reports progress to `callback` while this lives; the callback may hold
// references to locals, so it must not outlive them even when a pass throws.
class ProgressHookup {
public:
    ProgressHookup(qvhost::EffectInstance& instance,
                   qvhost::EffectInstance::ProgressCallback callback)
        : instance_(instance) {
        instance_.SetProgressCallback(std::move(callback));
    }
    ~ProgressHookup() { instance_.SetProgressCallback(nullptr); }
    // A copy would remove the callback from the instance when it was destroyed, while the first
    // hookup still needed it.
    ProgressHookup(const ProgressHookup&) = delete;
    ProgressHookup& operator=(const ProgressHookup&) = delete;

private:
    qvhost::EffectInstance& instance_;
};

// Runs [span.start, span.end) as consecutive passes of `passFrames`, streaming from `reader`
// to `writer`. Throws CliError when a pass fails.
void RenderPasses(qvhost::EffectInstance& instance, SoundReader& reader, WriteBehind& writer,
                  const Span& span, int64_t passFrames, int32_t blockFrames, bool quiet) {
    ProgressBar bar(!quiet && StderrIsTerminal());
    RenderProgress progress(bar, span.end - span.start);
    const qvhost::SoundFormat sound = reader.Format();
    ReadAhead ahead(reader, sound.BytesPerFrame());
    std::string streamFailure;
    const qvhost::InputFn input = [&](int32_t begin, int32_t end, void* dest) -> QvxErrorCode {
        if (Interrupted()) return kStopRender;
        progress.OnInput(begin);
        const int64_t heardEnd = std::clamp<int64_t>(span.heard, begin, end);
        const size_t frameBytes = sound.BytesPerFrame();
        std::memset(static_cast<unsigned char*>(dest) + (heardEnd - begin) * frameBytes, 0,
                    static_cast<size_t>(end - heardEnd) * frameBytes);
        if (heardEnd == begin || ahead.Read(begin, heardEnd, dest)) return 0;
        streamFailure = ahead.Error();
        return qvhost::kHostErrIo;
    };
    const qvhost::OutputFn output = [&](int32_t begin, int32_t end,
                                        const void* rendered) -> QvxErrorCode {
        if (Interrupted()) return kStopRender;
        progress.OnOutput(begin, end);
        if (writer.Write(rendered, end - begin)) return 0;
        streamFailure = writer.Error();
        return qvhost::kHostErrIo;
    };
    const ProgressHookup hookup(instance, [&](int32_t done, int32_t total) -> int32_t {
        progress.OnReport(done, total);
        return Interrupted() ? kStopRender : 0;
    });

    for (int64_t passStart = span.start; passStart < span.end;) {
        const int64_t passEnd = std::min(span.end, passStart + passFrames);
        progress.BeginPass(static_cast<int32_t>(passStart), static_cast<int32_t>(passEnd));
        const qvhost::RenderRequest request{static_cast<int32_t>(passStart),
                                            static_cast<int32_t>(passEnd - passStart), blockFrames};
        const qvhost::RenderPassResult pass =
            qvhost::RunRenderPass(instance, sound, request, input, output);
        if (!pass.result.Ok()) {
            bar.Finish();
            if (Interrupted()) throw CliError(kExitInterrupted, "interrupted");
            if (!streamFailure.empty()) throw UsageError(streamFailure);
            ThrowPassFailure(pass);
        }
        passStart = passEnd;
    }
}

// At high quality the effect's feedback cache keeps its states at least this far apart and
// none before it: a pass that starts less than this after the last kept state runs again from
// that state, or from the start of the sound in the first second.
constexpr double kCacheSpacingSeconds = 1.0;

void WarnOfShortPasses(const Span& span, int64_t passFrames, double rate, int32_t quality) {
    // Nothing is said when a single pass covers the span. At 48000 Hz, passes of 24000 frames in a
    // longer high-quality render give the warning, with 0.5 s as their length.
    if (quality != QVX_QUALITY_HIGH || passFrames >= span.end - span.start ||
        static_cast<double>(passFrames) >= kCacheSpacingSeconds * rate) {
        return;
    }
    std::fprintf(stderr,
                 "qvhost: warning: --passes shorter than 1 s cannot continue from the effect's "
                 "feedback cache: each pass of %s s runs again from up to 1 s before it\n",
                 FormatNumber(static_cast<double>(passFrames) / rate).c_str());
}

// What the effect cannot take is refused before anything is loaded; what libsndfile passed over
// in silence is said.
void CheckInput(const SoundReader& reader) {
    const std::string& path = reader.Name();
    const SF_INFO& info = reader.Info();
    if (info.channels > 2) {
        throw UsageError(path + " has " + std::to_string(info.channels) +
                         " channels; this effect takes mono or stereo");
    }
    if (info.samplerate > kMaxRate) {
        throw UsageError(path + " has a rate of " + std::to_string(info.samplerate) +
                         " Hz; qvhost renders at most " + std::to_string(kMaxRate) + " Hz");
    }
    // Only a warning: the render goes on with the frames that are there.
    if (reader.HeaderFrames() > info.frames) {
        std::fprintf(stderr, "qvhost: warning: %s is cut short: its header promises %lld frames, "
                             "it holds %lld\n",
                     path.c_str(), static_cast<long long>(reader.HeaderFrames()),
                     static_cast<long long>(info.frames));
    }
}

}  // namespace

void ThrowPassFailure(const qvhost::RenderPassResult& pass) {
    // A negative failedCommand stands for a refusal by the host, so there is no command to name in
    // the message.
    if (pass.failedCommand < 0) throw UsageError("render pass refused: " + pass.result.message);
    throw EffectFailure(CommandName(pass.failedCommand), pass.result);
}

// The render itself, signals already caught where the caller wants them.
static void Render(const RenderOptions& options) {
    const RenderPlan plan = PlanRender(options);

    SoundReader reader(options.input);
    CheckInput(reader);
    const SF_INFO& info = reader.Info();
    const double rate = info.samplerate;
    const Span span = ChooseSpan(plan.range, plan.tail, info.frames, rate);
    const int64_t passFrames =
        plan.passLength ? plan.passLength->ToFrames(rate) : span.end - span.start;
    if (plan.passLength && passFrames < 1) {
        throw UsageError("--passes must be at least one frame long");
    }
    WarnOfShortPasses(span, passFrames, rate, plan.quality);

    EffectSession session(options.plugin, options.effectName);
    const std::string outputName = ShownName(options.output, "standard output");
    const int format = FitOutputFormat(
        ChooseOutputFormat(info.format, options.output, options.container, options.sampleType,
                           info.channels, info.samplerate),
        info.channels, rate, span.end - span.start, outputName);
    auto instance = session.NewInstance();
    const std::vector<SliderInfo> sliders = DescribeSliders(instance->Definitions());
    ApplySliderSettings(*instance, sliders,
                        SettingsWithPreset(options.preset, session.GetEffect(), sliders,
                                           plan.settings),
                        rate);
    instance->SetQuality(plan.quality);
    const qvhost::CommandResult sequence = instance->SequenceSetup();
    if (!sequence.Ok()) throw EffectFailure("sequence set-up", sequence);

    SafeOutputFile target(options.output);
    SoundWriter writer(target.Descriptor(), outputName, format, info.channels, info.samplerate,
                       reader.EffectType());
    const auto started = std::chrono::steady_clock::now();
    WriteBehind behind(writer, reader.Format().BytesPerFrame());
    RenderPasses(*instance, reader, behind, span, passFrames, options.blockFrames, options.quiet);
    if (!behind.Finish()) throw UsageError(behind.Error());
    target.Commit();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    if (!options.quiet) PrintSummary(outputName, span.end - span.start, rate, elapsed.count());
}

void RunRender(const RenderOptions& options) {
    // Before any file is opened: a preset or input that keeps the program waiting is left
    // with exit status 130 on Ctrl-C, as a render is.
    if (options.catchInterruptions) CatchInterruptions();
    RunInterruptible([&] { Render(options); });
}

}  // namespace qvcli
