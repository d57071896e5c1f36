// Files without a name, for output that must not appear before it is complete and for input
// that has to be read more than once: nothing is left behind, even after kill -9.
#pragma once

#include <string>

namespace qvcli {

// A descriptor that closes itself.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();

private:
    int fd_;
};

// An unnamed file in `folder` that linkat can give a name later (O_TMPFILE); invalid, with
// errno set, where the file system has none.
FileDescriptor OpenUnnamedFileIn(const std::string& folder);

// An unnamed scratch file in the temporary folder, never to be named; invalid, with errno set,
// when none can be made.
FileDescriptor OpenScratchFile();

// Everything from `from`'s position to its end into `to`; false, with errno set, when a read
// or write fails.
bool CopyToEnd(int from, int to);

// The file may be read at any position (a regular file, not a pipe or terminal).
bool IsSeekableFile(int fd);

// "-" for standard input or output.
inline bool IsStandardStream(const std::string& path) { return path == "-"; }
// How messages name `path`: "-" as `stream` ("standard input", "standard output").
inline std::string ShownName(const std::string& path, const char* stream) {
    return IsStandardStream(path) ? stream : path;
}

}  // namespace qvcli
