// A sound file written from the effect's buffers, in the format the user asked for (SoundFile.h
// says how the samples travel).
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "toolbox/EarlyWriteback.h"
#include "toolbox/SoundFile.h"

#include <qvhost/SoundFormat.h>

namespace qvcli {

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
