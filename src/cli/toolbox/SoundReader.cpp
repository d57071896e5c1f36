#include "toolbox/SoundReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

#include "toolbox/CliError.h"
#include "toolbox/FileDescriptor.h"
#include "toolbox/StandardStream.h"
#include "toolbox/TemporaryFile.h"
#include "toolbox/TimeAmount.h"

namespace qvcli {

namespace {

constexpr double kIntScale = 2147483648.0;  // 2^31: full scale of libsndfile's int samples

SampleRoute ReadRoute(int format) {
    switch (Subtype(format)) {
        case SF_FORMAT_PCM_16: return SampleRoute::Short16;
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return SampleRoute::Short8ViaShort;
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32: return SampleRoute::FloatViaInt;
        default: return SampleRoute::Float;
    }
}

// The sample type that reaches the effect for a file of `format`.
qvhost::SampleType EffectTypeFor(int format) {
    switch (ReadRoute(format)) {
        case SampleRoute::Short16: return qvhost::SampleType::Int16;
        case SampleRoute::Short8ViaShort: return qvhost::SampleType::Int8;
        default: return qvhost::SampleType::Float32;
    }
}

// Standard input as a file that can be read more than once: as it is when it is one, else
// copied to a scratch file first.
FileDescriptor StandardInputFile() {
    if (IsSeekableFile(STDIN_FILENO)) return FileDescriptor(dup(STDIN_FILENO));
    FileDescriptor copy = OpenScratchFile();
    if (!copy.Valid() || !CopyToEnd(STDIN_FILENO, copy.Get()) ||
        lseek(copy.Get(), 0, SEEK_SET) != 0) {
        throw UsageError(std::string("cannot read standard input: ") + std::strerror(errno));
    }
    return copy;
}

// A FLAC header states the length, and libsndfile believes it: a file cut short fails with
// "lost sync" when read past the cut. The frames that can be read, found by seeking to them;
// a failed seek spoils the handle, so each probe opens the file anew.
int64_t ReadableFlacFrames(const std::function<SNDFILE*()>& open, int64_t frames, int channels) {
    std::vector<float> frame(static_cast<size_t>(channels));
    const auto readable = [&](int64_t at) {
        const SndfilePtr probe(open());
        return probe && sf_seek(probe.get(), at, SEEK_SET) == at &&
               sf_readf_float(probe.get(), frame.data(), 1) == 1;
    };
    if (frames <= 0 || readable(frames - 1)) return frames;
    int64_t good = -1;  // the last frame known to be readable
    int64_t bad = frames - 1;
    while (bad - good > 1) {
        const int64_t middle = good + (bad - good) / 2;
        (readable(middle) ? good : bad) = middle;
    }
    return good + 1;
}

}  // namespace

SoundReader::SoundReader(const std::string& path) : path_(ShownName(path, "standard input")) {
    FileDescriptor input;
    if (IsStandardStream(path)) input = StandardInputFile();
    // libsndfile closes the descriptor it is given, even when it fails to open it.
    const auto open = [&](SF_INFO* info) {
        return input.Valid() ? sf_open_fd(dup(input.Get()), SFM_READ, info, SF_TRUE)
                             : sf_open(path.c_str(), SFM_READ, info);
    };
    file_.reset(open(&info_));
    if (!file_) {
        std::error_code ignored;
        const bool folder = std::filesystem::is_directory(path, ignored);
        const std::string why = folder ? "is a folder" : SndfileError(nullptr);
        throw UsageError("cannot read " + path_ + ": " + why);
    }
    if (info_.frames > std::numeric_limits<int32_t>::max()) {
        throw UsageError(path_ + " is too long: it ends at " +
                         ClockAndFrame(info_.frames, info_.samplerate) +
                         ", a render takes at most 2147483647 frames");
    }
    if (info_.channels > std::numeric_limits<int16_t>::max() || info_.samplerate <= 0) {
        throw UsageError("cannot read " + path_ + ": unsupported channel count or rate");
    }
    route_ = ReadRoute(info_.format);
    type_ = EffectTypeFor(info_.format);
    // A header written to a pipe cannot know the length yet; what it says is a placeholder.
    const bool piped = IsStandardStream(path) && !IsSeekableFile(STDIN_FILENO);
    headerFrames_ = piped ? info_.frames : PromisedFrames(file_.get()).value_or(info_.frames);
    if ((info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) {
        // Opened by name, so that no probe moves the offset the open file reads from.
        const std::string name =
            input.Valid() ? "/proc/self/fd/" + std::to_string(input.Get()) : path;
        info_.frames = ReadableFlacFrames(
            [&] {
                SF_INFO info{};
                return sf_open(name.c_str(), SFM_READ, &info);
            },
            info_.frames, info_.channels);
    }
}

qvhost::SoundFormat SoundReader::Format() const {
    return qvhost::MakeSoundFormat(type_, info_.samplerate, static_cast<int16_t>(info_.channels),
                                   static_cast<int32_t>(info_.frames));
}

bool SoundReader::Read(int64_t begin, int64_t end, void* dest) {
    const sf_count_t count = end - begin;
    if (begin != position_ && sf_seek(file_.get(), begin, SEEK_SET) != begin) {
        error_ = "cannot seek to frame " + std::to_string(begin) + " in " + path_;
        return false;
    }
    const size_t samples = static_cast<size_t>(count) * static_cast<size_t>(info_.channels);
    sf_count_t got = 0;
    switch (route_) {
        case SampleRoute::Short16:
            got = sf_readf_short(file_.get(), static_cast<short*>(dest), count);
            break;
        case SampleRoute::Short8ViaShort: {
            shorts_.resize(samples);
            got = sf_readf_short(file_.get(), shorts_.data(), count);
            auto* out = static_cast<int8_t*>(dest);
            for (size_t i = 0; i < samples; ++i) out[i] = static_cast<int8_t>(shorts_[i] >> 8);
            break;
        }
        case SampleRoute::FloatViaInt: {
            ints_.resize(samples);
            got = sf_readf_int(file_.get(), ints_.data(), count);
            auto* out = static_cast<float*>(dest);
            for (size_t i = 0; i < samples; ++i) out[i] = static_cast<float>(ints_[i] / kIntScale);
            break;
        }
        case SampleRoute::Float:
            got = sf_readf_float(file_.get(), static_cast<float*>(dest), count);
            break;
    }
    position_ = begin + std::max<sf_count_t>(got, 0);
    if (got != count) {
        // No error of libsndfile's: the file ended early, cut short after it was opened.
        const std::string why =
            sf_error(file_.get()) != SF_ERR_NO_ERROR
                ? SndfileError(file_.get())
                : "it ends at frame " + std::to_string(position_) +
                      ", cut short while it was read";
        error_ = "cannot read frames " + std::to_string(begin) + " to " + std::to_string(end) +
                 " of " + path_ + ": " + why;
        return false;
    }
    return true;
}

}  // namespace qvcli
