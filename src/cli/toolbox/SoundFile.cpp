#include "toolbox/SoundFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "toolbox/CliError.h"
#include "toolbox/FileDescriptor.h"
#include "toolbox/NumberText.h"
#include "toolbox/StandardStream.h"
#include "toolbox/TemporaryFile.h"
#include "toolbox/TimeAmount.h"

namespace qvcli {

namespace {

constexpr double kIntScale = 2147483648.0;  // 2^31: full scale of libsndfile's int samples

int Subtype(int format) { return format & SF_FORMAT_SUBMASK; }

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

// Bits of an integer PCM subtype, 0 for anything else.
int PcmBits(int format) {
    switch (Subtype(format)) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return 8;
        case SF_FORMAT_PCM_16: return 16;
        case SF_FORMAT_PCM_24: return 24;
        case SF_FORMAT_PCM_32: return 32;
        default: return 0;
    }
}

// A float sample as libsndfile's int at the file's resolution: rounded to the nearest step of
// the file's bits and clamped to its range, so libsndfile's shift to the file is exact.
int32_t QuantiseToInt(float sample, int bits) {
    const double steps = std::ldexp(1.0, bits - 1);
    const double level = std::floor(static_cast<double>(sample) * steps + 0.5);
    // A float file may hold NaN; it has no integer to become, silence is the honest one.
    if (std::isnan(level)) return 0;
    const double clamped = std::clamp(level, -steps, steps - 1.0);
    return static_cast<int32_t>(clamped * std::ldexp(1.0, 32 - bits));
}

// libsndfile's reason without its decoration: "System error : No such file or directory." reads
// better as "No such file or directory" after our own "cannot read PATH: ".
std::string SndfileError(SNDFILE* file) {
    std::string text = sf_strerror(file);
    for (const std::string_view prefix : {"System error : ", "Error : "}) {
        if (text.starts_with(prefix)) text.erase(0, prefix.size());
    }
    if (text.ends_with('.')) text.pop_back();
    return text;
}

// The number after "KEY :" on a line of libsndfile's log of how it parsed the header.
std::optional<int64_t> LogNumber(std::string_view log, std::string_view key) {
    for (size_t begin = 0; begin < log.size();) {
        const size_t end = std::min(log.find('\n', begin), log.size());
        std::string_view line = Trim(log.substr(begin, end - begin));
        begin = end + 1;
        if (!line.starts_with(key)) continue;
        line = Trim(line.substr(key.size()));
        if (!line.starts_with(':')) continue;
        line = Trim(line.substr(1));
        int64_t value = 0;
        if (std::from_chars(line.data(), line.data() + line.size(), value).ec == std::errc()) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<int64_t> PromisedFrames(SNDFILE* file) {
    std::string log(8192, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    log.resize(strnlen(log.data(), log.size()));
    if (const auto frames = LogNumber(log, "Frames")) return frames;
    const auto bytes = LogNumber(log, "data");
    const auto blockAlign = LogNumber(log, "Block Align");
    if (bytes && blockAlign && *blockAlign > 0) return *bytes / *blockAlign;
    return std::nullopt;
}

namespace {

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

SoundWriter::SoundWriter(int fd, const std::string& name, int format, int channels, int rate,
                         qvhost::SampleType source)
    : name_(name),
      channels_(channels),
      fileBits_(0),
      sourceBytes_(qvhost::MakeSoundFormat(source, rate, 1, 0).bytesPerSample) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    // A descriptor of libsndfile's own, which it closes even when it fails to open it.
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own >= 0) file_.reset(sf_open_fd(own, SFM_WRITE, &info, SF_TRUE));
    if (!file_) throw UsageError("cannot write " + name + ": " + SndfileError(nullptr));
    writeback_.Start(own);
    // Float written to an integer file saturates instead of wrapping around, and integers
    // written to a float file are scaled to full scale 1.0 rather than stored as they are.
    sf_command(file_.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_command(file_.get(), SFC_SET_SCALE_INT_FLOAT_WRITE, nullptr, SF_TRUE);
    switch (source) {
        case qvhost::SampleType::Int16: route_ = SampleRoute::Short16; break;
        case qvhost::SampleType::Int8: route_ = SampleRoute::Short8ViaShort; break;
        case qvhost::SampleType::Float32:
            fileBits_ = PcmBits(format);
            route_ = fileBits_ != 0 ? SampleRoute::FloatViaInt : SampleRoute::Float;
            break;
    }
}

bool SoundWriter::Write(const void* frames, int64_t count) {
    const size_t samples = static_cast<size_t>(count) * static_cast<size_t>(channels_);
    sf_count_t put = 0;
    switch (route_) {
        case SampleRoute::Short16:
            put = sf_writef_short(file_.get(), static_cast<const short*>(frames), count);
            break;
        case SampleRoute::Short8ViaShort: {
            shorts_.resize(samples);
            const auto* in = static_cast<const int8_t*>(frames);
            for (size_t i = 0; i < samples; ++i) shorts_[i] = static_cast<short>(in[i] * 256);
            put = sf_writef_short(file_.get(), shorts_.data(), count);
            break;
        }
        case SampleRoute::FloatViaInt: {
            ints_.resize(samples);
            const auto* in = static_cast<const float*>(frames);
            for (size_t i = 0; i < samples; ++i) ints_[i] = QuantiseToInt(in[i], fileBits_);
            put = sf_writef_int(file_.get(), ints_.data(), count);
            break;
        }
        case SampleRoute::Float:
            put = sf_writef_float(file_.get(), static_cast<const float*>(frames), count);
            break;
    }
    if (put != count) {
        error_ = "cannot write " + name_ + ": " + SndfileError(file_.get());
        return false;
    }
    written_ += put;
    writeback_.Wrote(static_cast<int64_t>(samples) * sourceBytes_);
    return true;
}

bool SoundWriter::Close() {
    // libsndfile's FLAC encoder starts with the first frames; without any it would leave no
    // stream header, and the file would be no FLAC at all.
    if (written_ == 0) sf_command(file_.get(), SFC_UPDATE_HEADER_NOW, nullptr, 0);
    writeback_.Stop();
    sf_write_sync(file_.get());
    const int result = sf_close(file_.release());
    if (result != 0) {
        error_ = "cannot finish " + name_ + ": " + sf_error_number(result);
        return false;
    }
    return true;
}

}  // namespace qvcli
