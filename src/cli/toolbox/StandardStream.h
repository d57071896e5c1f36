// "-" on the command line: standard input or output in place of a file.
#pragma once

#include <string>

namespace qvcli {

// "-" for standard input or output.
inline bool IsStandardStream(const std::string& path) { return path == "-"; }
// How messages name `path`: "-" as `stream` ("standard input", "standard output").
inline std::string ShownName(const std::string& path, const char* stream) {
    return IsStandardStream(path) ? stream : path;
}

}  // namespace qvcli
