// A sound file read frame by frame in the sample type the effect takes (SoundFile.h says which).
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "toolbox/SoundFile.h"

#include <qvhost/SoundFormat.h>

namespace qvcli {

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

}  // namespace qvcli
