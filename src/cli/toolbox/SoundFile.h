// Sound files through libsndfile, converted to and from the sample types an effect takes
// (SoundReader.h, SoundWriter.h). 16-bit, 8-bit and float samples reach the effect as they
// are; 24- and 32-bit PCM travel as float scaled by 2^-31, so 24-bit survives the round trip
// exactly; anything else is read and written as libsndfile's normalised float. 8-bit goes
// through 16-bit shorts, which libsndfile converts exactly whether the file's bytes are
// signed or unsigned.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

// The subtype of a libsndfile format (major | subtype).
inline int Subtype(int format) { return format & SF_FORMAT_SUBMASK; }

// libsndfile's reason for the last failure on `file` (null: of the last open), without its
// decoration.
std::string SndfileError(SNDFILE* file);

}  // namespace qvcli
