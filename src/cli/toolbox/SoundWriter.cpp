#include "toolbox/SoundWriter.h"

#include <fcntl.h>

#include <algorithm>
#include <cmath>

#include "toolbox/CliError.h"

namespace qvcli {

namespace {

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

}  // namespace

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
