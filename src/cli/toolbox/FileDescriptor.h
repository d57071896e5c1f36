// File descriptors that close themselves, and the plain operations on them the commands share.
#pragma once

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

// Everything from `from`'s position to its end into `to`; false, with errno set, when a read
// or write fails.
bool CopyToEnd(int from, int to);

// The file may be read at any position (a regular file, not a pipe or terminal).
bool IsSeekableFile(int fd);

}  // namespace qvcli
