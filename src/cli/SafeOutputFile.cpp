#include "SafeOutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "CliError.h"

namespace qvcli {

namespace {

// The mode a plainly created file would get, since mkstemp makes it private.
mode_t CreationMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

SafeOutputFile::SafeOutputFile(const std::string& target) : target_(target) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    if (fs::is_directory(target, ignored))
        throw UsageError("cannot write " + target + ": is a folder");
    const fs::path path(target);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + path.filename().string() + ".qvhost-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) throw UsageError("cannot write " + target + ": " + std::strerror(errno));
    fchmod(fd, CreationMode());
    close(fd);
    temporary_ = name.data();
}

SafeOutputFile::~SafeOutputFile() {
    if (!committed_) std::remove(temporary_.c_str());
}

void SafeOutputFile::Commit() {
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        throw UsageError("cannot write " + target_ + ": " + std::strerror(errno));
    }
    committed_ = true;
}

}  // namespace qvcli
