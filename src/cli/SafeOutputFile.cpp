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

SafeOutputFile::SafeOutputFile(const std::string& target) : target_(target), writePath_(target) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    const fs::file_status status = fs::status(target, ignored);
    if (fs::is_directory(status)) throw UsageError("cannot write " + target + ": is a folder");
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        temporary_ = false;
        return;
    }
    const fs::path path(target);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // A char, not "." + name: GCC 12 at -O3 warns falsely (-Wrestrict) on that string insert.
    const std::string hidden = '.' + path.filename().string() + ".qvhost-XXXXXX";
    const std::string pattern = (folder / hidden).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) throw UsageError("cannot write " + target + ": " + std::strerror(errno));
    // Replacing a file must not widen or narrow who may read it.
    const mode_t mode = fs::exists(status) ? static_cast<mode_t>(status.permissions()) & 07777
                                           : CreationMode();
    fchmod(fd, mode);
    close(fd);
    writePath_ = name.data();
}

SafeOutputFile::~SafeOutputFile() {
    if (temporary_ && !committed_) std::remove(writePath_.c_str());
}

void SafeOutputFile::Commit() {
    if (temporary_ && std::rename(writePath_.c_str(), target_.c_str()) != 0) {
        throw UsageError("cannot write " + target_ + ": " + std::strerror(errno));
    }
    committed_ = true;
}

}  // namespace qvcli
