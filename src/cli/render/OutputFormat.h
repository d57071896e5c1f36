// The container and sample type of the output: the input's, unless --format, the output's file
// name extension or --type say otherwise.
#pragma once

#include <cstdint>
#include <string>

namespace qvcli {

// The libsndfile format (major | subtype) to write. `container` and `type` are what the user
// asked for (may be empty). Throws a usage error for a name it does not know or a combination
// the container cannot hold.
int ChooseOutputFormat(int inputFormat, const std::string& outputPath, const std::string& container,
                       const std::string& type, int channels, int rate);

// `format` for a file of `frames` frames: WAV beyond what its 32-bit sizes hold becomes RF64.
// Throws a usage error, in the user's units, when another container cannot hold them; `name`
// is the output as messages call it.
int FitOutputFormat(int format, int channels, double rate, int64_t frames,
                    const std::string& name);

}  // namespace qvcli
