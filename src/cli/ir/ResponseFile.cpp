/*
 * Loads a sound file into one vector of doubles per channel, and recognises effect libraries by
 * their suffix. ReadResponseFile checks the channel count, limits the frames, then picks the
 * sample type in which ReadAll pulls interleaved chunks from the reader; Append spreads each chunk
 * over the channels. A last scan over the samples ensures that a response handed back is finite
 * and not silent. Unusable files end in a UsageError, while cut or overlong ones only warn.
 */
#include "ResponseFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "toolbox/CliError.h"
#include "toolbox/SoundReader.h"

namespace qvcli {

namespace {

constexpr int64_t kChunkFrames = 65536;

// The reader's samples as doubles of full scale 1.
template <typename Sample>
void Append(const std::vector<Sample>& samples, int64_t frames, double scale,
            qvir::Channels& response) {
    const size_t channels = response.size();
    // Samples are interleaved: in stereo, index 5 goes to channel 1 as its third frame. Only
    // `frames` frames count, since the end of a last, shorter chunk still holds older data.
    for (size_t i = 0; i < static_cast<size_t>(frames) * channels; ++i) {
        response[i % channels].push_back(static_cast<double>(samples[i]) * scale);
    }
}

template <typename Sample>
void ReadAll(SoundReader& reader, int64_t frames, double scale, qvir::Channels& response) {
    std::vector<Sample> chunk(static_cast<size_t>(kChunkFrames) * response.size());
    // 100000 frames are read as [0, 65536) and [65536, 100000), the second passing on 34464.
    for (int64_t begin = 0; begin < frames; begin += kChunkFrames) {
        const int64_t end = std::min(frames, begin + kChunkFrames);
        if (!reader.Read(begin, end, chunk.data())) throw UsageError(reader.Error());
        Append(chunk, end - begin, scale, response);
    }
}

}  // namespace

bool IsEffectLibrary(const std::string& path) {
    constexpr std::string_view kSuffix = ".qvx";
    // Without this check the subtraction below would wrap around for a path shorter than the
    // suffix.
    if (path.size() < kSuffix.size()) return false;
    const std::string_view end = std::string_view(path).substr(path.size() - kSuffix.size());
    return std::equal(end.begin(), end.end(), kSuffix.begin(), [](char a, char b) {
        // Only the path's side is lowered, so the suffix itself must stay in lower case.
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

ResponseFile ReadResponseFile(const std::string& path, double longest) {
    SoundReader reader(path);
    const SF_INFO& info = reader.Info();
    if (info.channels > 2) {
        throw UsageError(reader.Name() + " has " + std::to_string(info.channels) +
                         " channels; qvhost ir measures a mono or stereo impulse response");
    }
    if (reader.HeaderFrames() > info.frames) {
        std::fprintf(stderr,
                     "qvhost: warning: %s is cut short: its header promises %lld frames, it "
                     "holds %lld\n",
                     reader.Name().c_str(), static_cast<long long>(reader.HeaderFrames()),
                     static_cast<long long>(info.frames));
    }
    // Rounded up to a whole frame: 0.5 s at 11025 Hz is 5512.5, so 5513 frames.
    const auto frames = std::min<int64_t>(
        info.frames, static_cast<int64_t>(std::ceil(longest * info.samplerate)));
    if (frames < info.frames) {
        std::fprintf(stderr,
                     "qvhost: warning: %s is longer than qvhost ir measures: only its first %g s "
                     "are read\n",
                     reader.Name().c_str(), longest);
    }
    ResponseFile file{qvir::Channels(static_cast<size_t>(info.channels)),
                      static_cast<double>(info.samplerate)};
    for (auto& channel : file.response) channel.reserve(static_cast<size_t>(frames));
    // Integers are divided by their negative full scale, so an Int16 of -32768 becomes exactly
    // -1.0. Everything else is read as float, unscaled.
    switch (reader.EffectType()) {
        case qvhost::SampleType::Int16:
            ReadAll<int16_t>(reader, frames, 1.0 / 32768.0, file.response);
            break;
        case qvhost::SampleType::Int8:
            ReadAll<int8_t>(reader, frames, 1.0 / 128.0, file.response);
            break;
        default: ReadAll<float>(reader, frames, 1.0, file.response); break;
    }
    // Stays true for a file without frames, which is therefore refused as silent.
    bool silent = true;
    for (const auto& channel : file.response) {
        for (const double s : channel) {
            if (!std::isfinite(s)) {
                throw UsageError(reader.Name() + " holds samples that are not finite");
            }
            silent = silent && s == 0.0;
        }
    }
    if (silent) throw UsageError(reader.Name() + " is silent: no response to measure");
    return file;
}

}  // namespace qvcli
