#pragma once

#include <cstdint>

namespace qvcli {

// Starts the disk write of an output file's pages while the render goes on, a few megabytes at
// a time, so the flush before the file takes its name waits only for the last of them.
// Descriptors of anything but a regular file are left alone.
class EarlyWriteback {
public:
    explicit EarlyWriteback(int fd);

    // `bytes` more have been written to the descriptor.
    void Wrote(int64_t bytes);

private:
    int fd_;  // -1 when not a regular file
    int64_t pending_ = 0;
};

}  // namespace qvcli
