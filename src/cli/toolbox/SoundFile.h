// Sound files through libsndfile, converted to and from the sample types an effect takes.
// 16-bit, 8-bit and float samples reach the effect as they are; 24- and 32-bit PCM travel as
// float scaled by 2^-31, so 24-bit survives the round trip exactly; anything else is read and
// written as libsndfile's normalised float. 8-bit goes through 16-bit shorts, which libsndfile
// converts exactly whether the file's bytes are signed or unsigned.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolbox/EarlyWriteback.h"

#include <qvhost/SoundFormat.h>

namespace qvcli {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// The frames the file's header promises, as libsndfile logged it: AIFF states the count, WAV
// the data bytes. Nothing when the log does not say.
std::optional<int64_t> PromisedFrames(SNDFILE* file);

// How samples move between the file and the effect's buffers.
enum class SampleRoute { Short16, Short8ViaShort, FloatViaInt, Float };

class SoundReader {
public:
    // `path` "-" reads standard input. Throws a usage error for a file that cannot be read or is
    // too long for a pass.
    explicit SoundReader(const std::string& path);

    const SF_INFO& Info() const { return info_; }
    // The file as messages call it.
    const std::string& Name() const { return path_; }
    qvhost::SampleType EffectType() const { return type_; }
    // What the file's header says it holds; more than Info().frames when it is cut short.
    int64_t HeaderFrames() const { return headerFrames_; }
    // The format handed to the effect: rate, channels, sample type and length.
    qvhost::SoundFormat Format() const;

    // Frames [begin, end) into `dest`, in the effect's sample type. False after a failure, with
    // the reason in Error().
    bool Read(int64_t begin, int64_t end, void* dest);
    const std::string& Error() const { return error_; }

private:
    std::string path_;
    SF_INFO info_{};
    SndfilePtr file_;
    SampleRoute route_;
    qvhost::SampleType type_;
    int64_t headerFrames_ = 0;
    int64_t position_ = 0;
    std::vector<short> shorts_;
    std::vector<int32_t> ints_;
    std::string error_;
};

class SoundWriter {
public:
    // Writes `format` (libsndfile major | subtype) from buffers of `source` samples into `fd`,
    // from its first byte; the descriptor stays open. Messages call the file `name`. Throws a
    // usage error when that cannot be done.
    SoundWriter(int fd, const std::string& name, int format, int channels, int rate,
                qvhost::SampleType source);

    // `count` frames of the source type. False after a failure, with the reason in Error().
    bool Write(const void* frames, int64_t count);
    // Flushes and closes the file; false when that failed.
    bool Close();
    const std::string& Error() const { return error_; }

private:
    std::string name_;
    int channels_;
    int fileBits_;  // of an integer PCM file written from float buffers, 0 otherwise
    SndfilePtr file_;
    SampleRoute route_;
    int sourceBytes_;  // per sample handed to Write
    EarlyWriteback writeback_;
    int64_t written_ = 0;  // frames
    std::vector<short> shorts_;
    std::vector<int32_t> ints_;
    std::string error_;
};

}  // namespace qvcli
