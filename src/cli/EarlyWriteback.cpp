#include "EarlyWriteback.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace qvcli {

namespace {

// Large enough that the calls cost nothing, small enough that little is left at the end.
constexpr int64_t kWritebackBytes = int64_t{8} << 20;

bool IsRegularFile(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

EarlyWriteback::EarlyWriteback(int fd) : fd_(IsRegularFile(fd) ? fd : -1) {}

void EarlyWriteback::Wrote(int64_t bytes) {
    if (fd_ < 0) return;
    pending_ += bytes;
    if (pending_ < kWritebackBytes) return;
    pending_ = 0;
    // The whole file: pages already written or on their way are skipped. Only a hint, so a
    // failure here is no failure of the render; the final flush reports any real one.
    sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

}  // namespace qvcli
