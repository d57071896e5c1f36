/*
 * Renders one sound file through an effect. The options are checked first, then the input is
 * opened to learn its length and rate, from which the frames to render and the output format
 * follow; only then is the output created. The rendering runs as one or more passes that pull
 * frames from the reader and push them to the writer through callbacks. Failures leave as
 * exceptions, so the output is committed only after every pass and the closing of the file have
 * succeeded.
 */
#include "RenderCommand.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>

#include "CliError.h"
#include <quorvane/qvx.h>
#include "EffectSession.h"
#include "Interruption.h"
#include "NumberText.h"
#include "OutputFormat.h"
#include "ProgressBar.h"
#include "RenderPass.h"
#include "RenderProgress.h"
#include "SafeOutputFile.h"
#include "SliderSettings.h"
#include "SoundFile.h"
#include "TimeAmount.h"

namespace qvcli {

namespace {

// Passes address frames with 32-bit numbers. ChooseSpan enforces this limit, and the narrowing
// casts in RenderPasses rely on it.
constexpr int64_t kMaxFrame = std::numeric_limits<int32_t>::max();
// What the progress callback answers to make the effect stop; any non-zero code does.
constexpr QvxErrorCode kStopRender = -128;

constexpr const char* kTimeForms = "seconds like 1.5 or 1.5s, 250ms or frames like 44100f";

// The output frames [start, end) of the input's time line.
struct Span {
    int64_t start;
    int64_t end;
};

// Nothing for an option that was not given, so callers can tell that from a time of zero. The
// option's name is passed in only for the message.
std::optional<TimeAmount> ParseTimeOption(const char* option, const std::string& text) {
    if (text.empty()) return std::nullopt;
    const auto time = TimeAmount::Parse(text);
    if (!time)
        throw UsageError(std::string(option) + ": '" + text + "' is no time (" + kTimeForms + ")");
    return time;
}

struct RangeArgument {
    std::optional<TimeAmount> start;
    std::optional<TimeAmount> end;
};

// Splits at the first colon, and an empty side stays unset: 2: starts at 2 s and runs to the end
// of the input, while :5 covers the first 5 s.
RangeArgument ParseRange(const std::string& text) {
    if (text.empty()) return {};
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        throw UsageError("--range: expected START:END, got '" + text + "'");
    return {ParseTimeOption("--range", text.substr(0, colon)),
            ParseTimeOption("--range", text.substr(colon + 1))};
}

// An end beyond the input is cut to its length, but a start beyond it is an error. The tail is
// added after that cut, so it can reach past the input: 48000 frames at 48000 Hz with a tail of
// 500ms give the span 0 to 72000.
Span ChooseSpan(const RangeArgument& range, const std::optional<TimeAmount>& tail, int64_t frames,
                double rate) {
    Span span{0, frames};
    if (range.start || range.end) {
        if (range.start) span.start = range.start->ToFrames(rate);
        if (range.end) span.end = std::min(range.end->ToFrames(rate), frames);
        if (span.start >= frames) {
            throw UsageError("--range starts at frame " + std::to_string(span.start) +
                             ", the input has " + std::to_string(frames) + " frames");
        }
        if (span.end <= span.start) throw UsageError("--range is empty");
    }
    if (tail) span.end += tail->ToFrames(rate);
    if (span.end > kMaxFrame) {
        throw UsageError("the render would end at frame " + std::to_string(span.end) +
                         ", beyond the last frame a pass can address (" +
                         std::to_string(kMaxFrame) + ")");
    }
    return span;
}

const char* CommandName(int32_t command) {
    switch (command) {
        case QVX_CMD_AUDIO_SETUP: return "audio set-up";
        case QVX_CMD_AUDIO_RENDER: return "audio render";
        case QVX_CMD_AUDIO_SETDOWN: return "audio set-down";
        default: return "a render command";
    }
}

// Goes to stderr. The speed is left out when there are no frames or no measurable time, which also
// avoids a division by zero.
void PrintSummary(const std::string& output, int64_t frames, double rate, double seconds) {
    const double sound = static_cast<double>(frames) / rate;
    std::fprintf(stderr, "%s: %lld frames, %.3f s of sound, rendered in %.3f s", output.c_str(),
                 static_cast<long long>(frames), sound, seconds);
    if (frames > 0 && seconds > 0.0) std::fprintf(stderr, " (%.1fx real time)", sound / seconds);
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
    // Checked before the texts are parsed, so of several bad options this one is reported first.
    if (options.blockFrames < 1 || options.blockFrames > kMaxBlockFrames) {
        throw UsageError("--block must be 1 to " + std::to_string(kMaxBlockFrames) + " frames");
    }
    RenderPlan plan{ParseQuality(options.quality),
                    {},
                    ParseRange(options.range),
                    ParseTimeOption("--tail", options.tail),
                    ParseTimeOption("--passes", options.passes)};
    for (const std::string& argument : options.settings) {
        plan.settings.push_back(ParseSliderSetting(argument));
    }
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
    ProgressHookup(const ProgressHookup&) = delete;
    ProgressHookup& operator=(const ProgressHookup&) = delete;

private:
    qvhost::EffectInstance& instance_;
};

// Runs [span.start, span.end) as consecutive passes of `passFrames`, streaming from `reader`
// to `writer`. Throws CliError when a pass fails.
void RenderPasses(qvhost::EffectInstance& instance, SoundReader& reader, SoundWriter& writer,
                  const Span& span, int64_t passFrames, int32_t blockFrames, bool quiet) {
    ProgressBar bar(!quiet && StderrIsTerminal());
    RenderProgress progress(bar, span.end - span.start);
    std::string streamFailure;
    // A callback can return only a code, so the reader's message is kept in streamFailure for the
    // throw after the pass. The interruption test comes first, so a signal stops the render before
    // more input is read.
    const qvhost::InputFn input = [&](int32_t begin, int32_t end, void* frames) -> QvxErrorCode {
        if (Interrupted()) return kStopRender;
        progress.OnInput(begin);
        if (reader.Read(begin, end, frames)) return 0;
        streamFailure = reader.Error();
        return qvhost::kHostErrIo;
    };
    const qvhost::OutputFn output = [&](int32_t begin, int32_t end,
                                        const void* frames) -> QvxErrorCode {
        if (Interrupted()) return kStopRender;
        progress.OnOutput(begin, end);
        if (writer.Write(frames, end - begin)) return 0;
        streamFailure = writer.Error();
        return qvhost::kHostErrIo;
    };
    // Declared after progress and bar and therefore destroyed before them, so the instance is
    // never left with a callback that refers to dead locals.
    const ProgressHookup hookup(instance, [&](int32_t done, int32_t total) -> int32_t {
        progress.OnReport(done, total);
        return Interrupted() ? kStopRender : 0;
    });

    const qvhost::SoundFormat sound = reader.Format();
    // The last pass may be shorter: a span of 0 to 100000 with passes of 44100 gives 0 to 44100,
    // 44100 to 88200 and 88200 to 100000. An empty span runs no pass.
    for (int64_t passStart = span.start; passStart < span.end;) {
        const int64_t passEnd = std::min(span.end, passStart + passFrames);
        progress.BeginPass(static_cast<int32_t>(passStart), static_cast<int32_t>(passEnd));
        const qvhost::RenderRequest request{static_cast<int32_t>(passStart),
                                            static_cast<int32_t>(passEnd - passStart), blockFrames};
        const qvhost::RenderPassResult pass =
            qvhost::RunRenderPass(instance, sound, request, input, output);
        if (!pass.result.Ok()) {
            bar.Finish();
            // An interruption makes the pass fail too, so it is tested before the other causes.
            // Next comes a read or write error, whose text says more than the code the effect
            // passed back.
            if (Interrupted()) throw CliError(kExitInterrupted, "interrupted");
            if (!streamFailure.empty()) throw UsageError(streamFailure);
            ThrowPassFailure(pass);
        }
        passStart = passEnd;
    }
}

}  // namespace

void ThrowPassFailure(const qvhost::RenderPassResult& pass) {
    // A negative failedCommand means that no effect command was to blame, so there is none to
    // name.
    if (pass.failedCommand < 0) throw UsageError("render pass refused: " + pass.result.message);
    throw EffectFailure(CommandName(pass.failedCommand), pass.result);
}

// The names must match exactly, in lower case. PlanRender calls this before any file is opened.
int32_t ParseQuality(const std::string& name) {
    if (name == "draft") return 0;
    if (name == "high") return QVX_QUALITY_HIGH;
    throw UsageError("unknown --quality '" + name + "' (draft, high)");
}

void RunRender(const RenderOptions& options) {
    const RenderPlan plan = PlanRender(options);

    SoundReader reader(options.input);
    const SF_INFO& info = reader.Info();
    const double rate = info.samplerate;
    const Span span = ChooseSpan(plan.range, plan.tail, info.frames, rate);
    // Without --passes the whole span is one pass. That length is 0 for an empty input, which is
    // allowed, so the check below looks only at a length the user gave.
    const int64_t passFrames =
        plan.passLength ? plan.passLength->ToFrames(rate) : span.end - span.start;
    if (plan.passLength && passFrames < 1) {
        throw UsageError("--passes must be at least one frame long");
    }

    EffectSession session(options.plugin, options.effectName);
    // Chosen before the output is created, so a refused format leaves an existing file of that
    // name alone.
    const int format = ChooseOutputFormat(info.format, options.output, options.container,
                                          options.sampleType, info.channels, info.samplerate);
    auto instance = session.NewInstance();
    ApplySliderSettings(*instance, DescribeSliders(instance->Definitions()), plan.settings, rate);
    instance->SetQuality(plan.quality);
    // Runs once for all passes, after the sliders and the quality have been set on the instance.
    const qvhost::CommandResult sequence = instance->SequenceSetup();
    if (!sequence.Ok()) throw EffectFailure("sequence set-up", sequence);

    // Caught before the output exists, so no signal can end the program with a part written.
    if (options.catchInterruptions) CatchInterruptions();
    SafeOutputFile target(options.output);
    SoundWriter writer(target.WritePath(), options.output, format, info.channels, info.samplerate,
                       reader.EffectType());
    const auto started = std::chrono::steady_clock::now();
    RenderPasses(*instance, reader, writer, span, passFrames, options.blockFrames, options.quiet);
    // Closing can still fail, so it comes before Commit; an error here leaves the output
    // uncommitted.
    if (!writer.Close()) throw UsageError(writer.Error());
    target.Commit();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    if (!options.quiet) PrintSummary(options.output, span.end - span.start, rate, elapsed.count());
}

}  // namespace qvcli
