/*
 * Renders sound from memory through one effect instance, keeping the render pass open between
 * calls so that later input continues where the last ended. Process checks the request, starts a
 * stream or confirms that the open one fits, then advances it piece by piece while two callbacks
 * copy samples in and out of the caller's buffers. The slider methods act on the same instance and
 * share one mutex with Process. The private helpers take no lock themselves: the mutex is not
 * recursive, and their callers already hold it. A null stream_ means the next Process call starts
 * anew, whatever its reset flag says.
 */
#include "StreamEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "toolbox/EffectFailed.h"
#include "toolbox/Interruption.h"
#include "toolbox/NumberText.h"
#include "toolbox/Presets.h"
#include "RenderCommand.h"
#include "toolbox/SliderSettings.h"
#include "toolbox/TimeAmount.h"

namespace qvpy {

namespace {

// A stream is one pass over the whole addressable time line; it ends only by a reset.
constexpr int32_t kStreamFrames = std::numeric_limits<int32_t>::max();
// About what the effect renders in a few milliseconds.
constexpr int64_t kPieceFrames = 1 << 16;

}  // namespace

// A failed sequence set-up throws from here, so no object exists whose instance was not set up.
StreamEffect::StreamEffect(const std::string& path, const std::string& matchName)
    : session_(path, matchName) {
    instance_ = session_.NewInstance();
    sliders_ = qvcli::DescribeSliders(instance_->Definitions());
    const qvhost::CommandResult sequence = instance_->SequenceSetup();
    if (!sequence.Ok()) throw qvcli::EffectFailure("sequence set-up", sequence);
}

// The reference points into sliders_, which is filled once in the constructor and not changed
// afterwards.
const qvcli::SliderInfo& StreamEffect::Find(const std::string& name) const {
    const qvcli::SliderInfo* slider = qvcli::FindSlider(sliders_, name);
    if (slider == nullptr) {
        throw UnknownSlider("unknown slider '" + name + "' (sliders: " +
                            qvcli::ListShortNames(sliders_) + ")");
    }
    return *slider;
}

double StreamEffect::Value(const std::string& name) {
    const std::lock_guard lock(mutex_);
    return instance_->SliderValue(Find(name).position);
}

void StreamEffect::SetValue(const std::string& name, double value) {
    const std::lock_guard lock(mutex_);
    // Find runs first, so an unknown name surfaces as UnknownSlider, and the setting carries the
    // slider's short name whatever form the caller typed.
    qvcli::ApplySliderSettings(*instance_, sliders_, {HeldSetting(Find(name).shortName, value)},
                               format_.rate);
}

std::vector<std::string> StreamEffect::PresetNames() const {
    std::vector<std::string> names;
    for (const qvcli::Preset& preset : qvcli::BuiltInPresets(session_.GetEffect(), sliders_)) {
        names.push_back(preset.name);
    }
    return names;
}

void StreamEffect::ApplyPreset(const std::string& preset) {
    const std::lock_guard lock(mutex_);
    // FindPreset, not SettingsWithPreset: an empty name is refused, not taken for no preset.
    const qvcli::Preset found = qvcli::FindPreset(preset, session_.GetEffect(), sliders_);
    qvcli::ApplySliderSettings(*instance_, sliders_, qvcli::HeldSettings(found.values),
                               format_.rate);
}

// Reads only the request, so it needs no lock. Process calls it too, which keeps the size promised
// to the caller and the frames written in step. Example: 44100 frames at 44100 Hz with a tail of
// "250ms" give 44100 + 11025 = 55125.
int64_t StreamEffect::OutputFrames(const ProcessRequest& request, int64_t frames) const {
    // Called for its check alone; the parsed value is dropped here.
    qvcli::ParseQuality(request.quality);
    if (request.blockFrames < 1 || request.blockFrames > qvcli::kMaxBlockFrames) {
        throw qvcli::UsageError("block must be 1 to " + std::to_string(qvcli::kMaxBlockFrames) +
                                " frames");
    }
    // As qvhost refuses a file of more channels, before the effect is asked.
    if (request.channels < 1 || request.channels > 2) {
        throw qvcli::UsageError("audio has " + std::to_string(request.channels) +
                                " channels; this effect takes mono or stereo");
    }
    // The rates a sound file can hold and qvhost renders.
    if (!(request.rate >= 1.0 && request.rate <= qvcli::kMaxRate) ||
        request.rate != std::floor(request.rate)) {
        // 1000000 rather than 1e+06, as it was typed.
        const bool whole =
            std::fabs(request.rate) < 1e15 && request.rate == std::floor(request.rate);
        // The negated range test above also catches NaN, which fails every comparison. The 1e15
        // bound keeps the cast to int64_t within range; NaN, infinities and fractions such as
        // 44100.5 go through FormatNumber instead.
        throw qvcli::UsageError("the sample rate must be a whole number of Hz, 1 to " +
                                std::to_string(qvcli::kMaxRate) + ", not " +
                                (whole ? std::to_string(static_cast<int64_t>(request.rate))
                                       : qvcli::FormatNumber(request.rate)));
    }
    const auto tail = qvcli::TimeAmount::Parse(request.tail);
    if (!tail) throw qvcli::UsageError("tail: " + qvcli::NoTimeText(request.tail));
    const int64_t total = frames + tail->ToFrames(request.rate);
    if (total > kStreamFrames) {
        throw qvcli::UsageError("a stream holds at most " + std::to_string(kStreamFrames) +
                                " frames");
    }
    return total;
}

// The order matters: the old pass goes first because it runs on the same instance, and format_ is
// set before the automation, whose times are applied at format_.rate. A throw along the way leaves
// stream_ null.
void StreamEffect::StartStream(const ProcessRequest& request, int32_t quality) {
    stream_.reset();
    format_ = qvhost::MakeSoundFormat(request.type, request.rate,
                                      static_cast<int16_t>(request.channels), kStreamFrames);
    quality_ = quality;
    blockFrames_ = request.blockFrames;
    // Keyframes of an earlier stream would otherwise play on in this one. A new stream without
    // automation therefore starts with none.
    for (const qvcli::SliderInfo& slider : sliders_) instance_->SetKeyframes(slider.position, {});
    if (request.automation != nullptr) ApplyAutomation(*request.automation);
    instance_->SetQuality(quality);
    // The final length is unknown when a stream starts, so the pass is opened over the whole time
    // line and Process advances only as far as it has frames.
    auto stream = std::make_unique<qvhost::RenderStream>(
        *instance_, format_, qvhost::RenderRequest{0, kStreamFrames, request.blockFrames});
    if (!stream->Open()) qvcli::ThrowPassFailure(stream->Result());
    // Stored only once Open has succeeded, so a non-null stream_ is an opened one.
    stream_ = std::move(stream);
}

// All names and times are resolved before anything is applied, so an unknown slider or unreadable
// time throws with the instance's keyframes untouched by this call.
void StreamEffect::ApplyAutomation(const Automation& automation) {
    std::vector<qvcli::SliderSetting> settings;
    for (const auto& [name, keys] : automation) {
        settings.push_back(KeyframeSetting(Find(name).shortName, keys, "automation of " + name));
    }
    qvcli::ApplySliderSettings(*instance_, sliders_, settings, format_.rate);
}

// The message describes the open stream, not the request, and a later mismatch overwrites an
// earlier one: a 44100 Hz mono stream asked for 48000 Hz stereo reports "1 channel(s)".
void StreamEffect::CheckContinues(const ProcessRequest& request, int32_t quality) const {
    const qvhost::SoundFormat asked = qvhost::MakeSoundFormat(
        request.type, request.rate, static_cast<int16_t>(request.channels), kStreamFrames);
    std::string differs;
    if (asked.rate != format_.rate) differs = "sample rate " + qvcli::FormatNumber(format_.rate);
    if (asked.channels != format_.channels) {
        differs = std::to_string(format_.channels) + " channel(s)";
    }
    if (asked.bytesPerSample != format_.bytesPerSample) {
        differs = "samples of another type";
    }
    if (quality != quality_) differs = "another quality";
    if (request.blockFrames != blockFrames_) differs = "block " + std::to_string(blockFrames_);
    if (!differs.empty()) {
        throw qvcli::UsageError("reset=False continues a stream of " + differs +
                                "; reset=True starts a new one");
    }
}

void StreamEffect::Process(const ProcessRequest& request, const void* input, int64_t frames,
                           void* output) {
    // Both checks run before the lock and before the stream is touched, so a request refused here
    // leaves an open stream as it was.
    const int64_t total = OutputFrames(request, frames);
    const int32_t quality = qvcli::ParseQuality(request.quality);

    const std::lock_guard lock(mutex_);
    if (request.reset || stream_ == nullptr) {
        StartStream(request, quality);
    } else {
        CheckContinues(request, quality);
        // Keyframe times count from the start of the stream, not of this call: at 44100 Hz, "0.5"
        // is already past once the stream stands at frame 44100.
        if (request.automation != nullptr) ApplyAutomation(*request.automation);
    }
    const int64_t first = stream_->Position();
    // Computed in 64 bits, so the sum cannot wrap before the test, and the later casts to int32_t
    // stay in range. At position 2147480000, 4096 more frames would reach 2147484096 and are
    // refused.
    if (first + total > kStreamFrames) {
        throw qvcli::UsageError("the stream would pass frame " + std::to_string(kStreamFrames) +
                                "; reset=True starts a new one");
    }
    const size_t bytesPerFrame = format_.BytesPerFrame();
    const auto* in = static_cast<const unsigned char*>(input);
    auto* out = static_cast<unsigned char*>(output);
    const int64_t inputEnd = first + frames;
    // Frames past the input are the tail: the pass has already filled its block with silence.
    const qvhost::InputFn pull = [&](int32_t begin, int32_t end, void* dest) -> QvxErrorCode {
        // With first 0 and 5000 input frames, a pull of [4096, 6000) copies 904 frames and leaves
        // the rest as it is.
        const int64_t stop = std::min<int64_t>(end, inputEnd);
        // Earlier frames belonged to a previous call's buffer, and the offset into `in` would be
        // negative.
        if (begin < first) return qvhost::kHostErrBadArgument;
        if (begin < stop) {
            std::memcpy(dest, in + static_cast<size_t>(begin - first) * bytesPerFrame,
                        static_cast<size_t>(stop - begin) * bytesPerFrame);
        }
        return 0;
    };
    const qvhost::OutputFn push = [&](int32_t begin, int32_t end,
                                      const void* rendered) -> QvxErrorCode {
        // The output buffer covers just [first, first + total); anything outside would be written
        // past its ends.
        if (begin < first || end > first + total) return qvhost::kHostErrBadArgument;
        std::memcpy(out + static_cast<size_t>(begin - first) * bytesPerFrame, rendered,
                    static_cast<size_t>(end - begin) * bytesPerFrame);
        return 0;
    };
    // In pieces that end on whole blocks of the stream, so that Ctrl-C is seen between them;
    // a stream stopped at a block's end renders exactly what one advance does.
    const int64_t piece = std::max<int64_t>(1, kPieceFrames / blockFrames_) * blockFrames_;
    for (int64_t done = first; done < first + total;) {
        if (qvcli::Interrupted()) {
            // The call's output is incomplete, so the pass is dropped rather than continued from
            // the middle.
            stream_.reset();
            throw qvcli::CliError(qvcli::kExitInterrupted, "interrupted");
        }
        // Ends fall on multiples of the piece counted from the stream's start, not from `first`: a
        // call of 100000 frames from frame 5000 stops at 65536, then at 105000.
        done = std::min((done / piece + 1) * piece, first + total);
        if (!stream_->Advance(static_cast<int32_t>(done), pull, push)) {
            // The result is copied out before the reset destroys the stream that holds it.
            const qvhost::RenderPassResult failed = stream_->Result();
            stream_.reset();
            qvcli::ThrowPassFailure(failed);
        }
    }
}

}  // namespace qvpy
