#include "toolbox/SafeOutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "toolbox/CliError.h"
#include "toolbox/Interruption.h"
#include "toolbox/StandardStream.h"
#include "toolbox/TemporaryFile.h"

namespace qvcli {

namespace fs = std::filesystem;

namespace {

// The loop limit of the kernel's own path walk.
constexpr int kMaxLinks = 40;
// Short, so any name the file system takes for OUT also leaves room for the temporary one.
constexpr const char* kTemporaryPrefix = ".qvhost-";

// The mode a plainly created file would get, since temporary files are made private.
mode_t CreationMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Devices and the kernel's views of processes; their links (/dev/stdout, /proc/self/fd/1) lead
// to pipes and terminals, not to files that could be replaced.
bool InSystemTree(const fs::path& path) {
    std::error_code ignored;
    const fs::path absolute = fs::absolute(path, ignored).lexically_normal();
    auto part = absolute.begin();
    if (part == absolute.end() || ++part == absolute.end()) return false;
    return *part == "dev" || *part == "proc";
}

struct Resolved {
    fs::path path;
    bool inSystemTree;
};

// `target` with its symbolic links followed to the file they end at (which may not exist yet).
Resolved FollowLinks(const std::string& target) {
    fs::path path = target;
    for (int step = 0; step < kMaxLinks; ++step) {
        if (InSystemTree(path)) return {path, true};
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error))) return {path, false};
        const fs::path link = fs::read_symlink(path, error);
        if (error) throw UsageError("cannot write " + target + ": " + error.message());
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    throw UsageError("cannot write " + target + ": " + std::strerror(ELOOP));
}

std::string RandomSuffix() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string suffix;
    for (int k = 0; k < 6; ++k) suffix += kLetters[random() % (sizeof(kLetters) - 1)];
    return suffix;
}

}  // namespace

SafeOutputFile::SafeOutputFile(const std::string& target)
    : name_(ShownName(target, "standard output")) {
    if (IsStandardStream(target)) {
        OpenInPlace(FileDescriptor(dup(STDOUT_FILENO)));
        return;
    }
    const Resolved resolved = FollowLinks(target);
    std::error_code ignored;
    const fs::file_status status = fs::status(resolved.path, ignored);
    if (fs::is_directory(status)) throw UsageError("cannot write " + name_ + ": is a folder");
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        // The user's own path: the kernel follows the links that lead out of the file system.
        OpenInPlace(FileDescriptor(open(target.c_str(), O_WRONLY | O_CLOEXEC)));
        return;
    }
    std::string path = resolved.path.string();
    // Past /proc's links, the file system's own (a link yet to be made a file) still count.
    if (resolved.inSystemTree) path = FollowLinks(RealPath(path)).path.string();
    OpenReplacement(path);
}

// A file reached through /dev or /proc (/proc/self/cwd/x.wav, /dev/shm/x.wav) is replaced
// under its own name like any other; one that has no name the process can reach (deleted, or
// in another mount namespace) is refused before anything is written, as copying into it
// would leave it partial on a failure.
std::string SafeOutputFile::RealPath(const std::string& target) const {
    const fs::path path(target);
    const bool exists = access(target.c_str(), F_OK) == 0;
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const fs::path reached = exists ? path : folder;
    std::error_code error;
    const fs::path real = fs::canonical(reached, error);
    struct stat given {};
    struct stat found {};
    if (error || stat(reached.c_str(), &given) != 0 || stat(real.c_str(), &found) != 0 ||
        given.st_dev != found.st_dev || given.st_ino != found.st_ino) {
        throw UsageError("cannot write " + name_ +
                         ": it has no path of its own to be replaced by, so a failed render "
                         "would leave it partial; give the file's own path");
    }
    return exists ? real.string() : (real / path.filename()).string();
}

void SafeOutputFile::OpenInPlace(FileDescriptor destination) {
    if (!destination.Valid()) Fail();
    struct stat status {};
    if (fstat(destination.Get(), &status) != 0) Fail();
    way_ = Way::Direct;
    if (S_ISCHR(status.st_mode) && lseek(destination.Get(), 0, SEEK_CUR) >= 0) {
        file_ = std::move(destination);  // /dev/null, /dev/full: seeks do no harm
        return;
    }
    // A pipe cannot go back to finish a header: the finished sound is copied through, so
    // nothing reaches it until the render has succeeded.
    way_ = Way::CopyThrough;
    through_ = std::move(destination);
    file_ = OpenScratchFile();
    if (!file_.Valid()) Fail();
}

void SafeOutputFile::OpenReplacement(const std::string& resolved) {
    const fs::path path(resolved);
    std::error_code error;
    folder_ = fs::canonical(path.has_parent_path() ? path.parent_path() : fs::path("."), error)
                  .string();
    if (error) throw UsageError("cannot write " + name_ + ": " + error.message());
    destination_ = (fs::path(folder_) / path.filename()).string();

    // linkat names an unnamed file through its /proc entry.
    if (access("/proc/self/fd", X_OK) == 0) file_ = OpenUnnamedFileIn(folder_);
    if (!file_.Valid()) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) Fail();
        std::string name = folder_ + "/" + kTemporaryPrefix + "XXXXXX";
        file_ = FileDescriptor(mkostemp(name.data(), O_CLOEXEC));
        if (!file_.Valid()) Fail();
        namedTemporary_ = name;
        SetFileToRemoveOnSecondSignal(namedTemporary_);
    }

    struct stat existing {};
    if (stat(destination_.c_str(), &existing) == 0) {
        // Root may give the new file back to the old one's owner; others keep their own.
        if (fchown(file_.Get(), existing.st_uid, existing.st_gid) != 0) {
            [[maybe_unused]] const int ignoredResult = fchown(file_.Get(), -1, existing.st_gid);
        }
        fchmod(file_.Get(), existing.st_mode & 07777);
        otherLinks_ = existing.st_nlink > 1 ? existing.st_nlink - 1 : 0;
    } else {
        fchmod(file_.Get(), CreationMode());
    }
}

SafeOutputFile::~SafeOutputFile() {
    if (namedTemporary_.empty() || committed_) return;
    const SignalBlock block;
    unlink(namedTemporary_.c_str());
    SetFileToRemoveOnSecondSignal("");
}

void SafeOutputFile::Commit() {
    switch (way_) {
        case Way::Direct: break;
        case Way::CopyThrough:
            if (lseek(file_.Get(), 0, SEEK_SET) != 0 || !CopyToEnd(file_.Get(), through_.Get())) {
                Fail();
            }
            break;
        case Way::Replace: {
            const SignalBlock block;
            if (namedTemporary_.empty()) {
                LinkReplacement();
            } else if (rename(namedTemporary_.c_str(), destination_.c_str()) != 0) {
                Fail();
            }
            SetFileToRemoveOnSecondSignal("");
            break;
        }
    }
    committed_ = true;
    if (otherLinks_ > 0) {
        std::fprintf(stderr,
                     "qvhost: warning: %s had %lu more hard link%s, which keep%s the earlier "
                     "sound\n",
                     name_.c_str(), otherLinks_, otherLinks_ == 1 ? "" : "s",
                     otherLinks_ == 1 ? "s" : "");
    }
}

// An unnamed file cannot be linked over an existing one: it gets a short name first and is
// renamed over the target, so the target is replaced in one step.
void SafeOutputFile::LinkReplacement() {
    const std::string self = "/proc/self/fd/" + std::to_string(file_.Get());
    for (;;) {
        const std::string name = folder_ + "/" + kTemporaryPrefix + RandomSuffix();
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            Fail();
        }
        if (rename(name.c_str(), destination_.c_str()) != 0) {
            const int why = errno;
            unlink(name.c_str());
            errno = why;
            Fail();
        }
        return;
    }
}

void SafeOutputFile::Fail() const {
    throw UsageError("cannot write " + name_ + ": " + std::strerror(errno));
}

}  // namespace qvcli
