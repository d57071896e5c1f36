// The container and sample type of the output: the input's, unless --format, the output's file
// name extension or --type say otherwise.
#pragma once

#include <optional>
#include <string>

namespace qvcli {

// libsndfile major format for "wav", "aiff" or "flac"; nothing for other names.
std::optional<int> ParseContainer(const std::string& name);
// libsndfile subtype for "pcm8", "pcm16", "pcm24", "pcm32", "float" or "double".
std::optional<int> ParseSampleType(const std::string& name);

// The libsndfile format (major | subtype) to write. `container` and `type` are what the user
// asked for (may be empty). Throws a usage error for a name it does not know or a combination
// the container cannot hold.
int ChooseOutputFormat(int inputFormat, const std::string& outputPath,
                       const std::string& container, const std::string& type, int channels,
                       int rate);

}  // namespace qvcli
