// The container and sample type of the output: the input's, unless --format, the output's file
// name extension or --type say otherwise.
#pragma once

#include <string>

namespace qvcli {

// The libsndfile format (major | subtype) to write. `container` and `type` are what the user
// asked for (may be empty). Throws a usage error for a name it does not know or a combination
// the container cannot hold.
int ChooseOutputFormat(int inputFormat, const std::string& outputPath, const std::string& container,
                       const std::string& type, int channels, int rate);

}  // namespace qvcli
