#include "toolbox/SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "toolbox/CliError.h"
#include "toolbox/FileDescriptor.h"

namespace qvcli {

std::string ReadSmallFile(const std::string& path, size_t limit, const std::string& what) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer before it can be refused.
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status {};
    if (!file.Valid() || fstat(file.Get(), &status) != 0) {
        throw UsageError(path + ": cannot read the " + what + ": " + std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        throw UsageError(path + ": is no regular file; a " + what + " must be one");
    }
    const std::string tooLarge = path + ": is larger than a " + what + " may be (at most " +
                                 std::to_string(limit / (1 << 20)) + " MB)";
    if (static_cast<unsigned long long>(status.st_size) > limit) throw UsageError(tooLarge);
    // Read to the end, not to the size stat gave: the file may grow meanwhile.
    std::string text(limit + 1, '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = read(file.Get(), text.data() + got, text.size() - got);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw UsageError(path + ": cannot read the " + what + ": " + std::strerror(errno));
        }
        got += static_cast<size_t>(n);
    }
    if (got > limit) throw UsageError(tooLarge);
    text.resize(got);
    return text;
}

}  // namespace qvcli
