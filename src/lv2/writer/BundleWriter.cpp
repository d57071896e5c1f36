#include "BundleWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "toolbox/CliError.h"
#include "toolbox/FileDescriptor.h"
#include "toolbox/Interruption.h"

namespace qvcli {

namespace fs = std::filesystem;

namespace {

// The fresh bundle is written inside a hidden folder whose own manifest declares nothing, so
// a host that scans the folder left by kill -9 loads nothing from it, and the next run
// removes it.
constexpr const char* kManifest = "manifest.ttl";
constexpr const char* kEmptyManifest = "# A bundle being written by qvhost lv2; none yet.\n";

void CheckReplaceable(const fs::path& target, const std::string& marker) {
    std::error_code error;
    // The link itself is examined, not what it points to, so a symbolic link to a bundle is
    // refused, and so is a folder whose marker is a link.
    const fs::file_status status = fs::symlink_status(target, error);
    if (!fs::exists(status)) return;
    if (!fs::is_directory(status) || !fs::is_regular_file(fs::symlink_status(target / marker))) {
        throw UsageError(target.string() +
                         ": exists and is no bundle written by qvhost lv2; "
                         "move it away or choose another folder");
    }
}

void StopIfInterrupted() {
    if (Interrupted()) throw CliError(kExitInterrupted, "interrupted");
}

[[noreturn]] void CannotWrite(const fs::path& path) {
    throw UsageError("cannot write " + path.string() + ": " + std::strerror(errno));
}

void WriteAll(int fd, const std::string& text, const fs::path& path) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno != EINTR) CannotWrite(path);
        if (put > 0) done += static_cast<size_t>(put);
    }
}

// `shown`: the name messages give, the file's place in the finished bundle.
void WriteFile(const fs::path& path, const BundleFile& file, const fs::path& shown) {
    StopIfInterrupted();
    mode_t mode = 0644;
    FileDescriptor source;
    if (!file.copyFrom.empty()) {
        source = FileDescriptor(open(file.copyFrom.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat status {};
        if (!source.Valid() || fstat(source.Get(), &status) != 0) {
            throw UsageError("cannot copy " + file.copyFrom.string() + ": " +
                             std::strerror(errno));
        }
        mode = status.st_mode & 0777;
    }
    const FileDescriptor out(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!out.Valid()) CannotWrite(shown);
    if (source.Valid()) {
        if (!CopyToEnd(source.Get(), out.Get())) CannotWrite(shown);
    } else {
        WriteAll(out.Get(), file.text, shown);
    }
    // A full disk may be told only when the data is flushed.
    if (fsync(out.Get()) != 0) CannotWrite(shown);
}

// The fresh folders' names: ".NAME.lv2-XXXXXX" beside the bundle.
std::string FreshPrefix(const fs::path& target) {
    // Appended piece by piece: GCC 12 warns wrongly about "." + std::string at -O3.
    std::string prefix = ".";
    prefix += target.filename().string();
    prefix += "-";
    return prefix;
}

// A folder of a run of ours holds a lock on it while the run lives; one that can be locked
// was left by a run that was killed.
bool LockFolder(const FileDescriptor& folder) {
    return folder.Valid() && flock(folder.Get(), LOCK_EX | LOCK_NB) == 0;
}

void RemoveLeftFolders(const fs::path& target) {
    const std::string prefix = FreshPrefix(target);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(target.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0 ||
            !entry.is_directory(error) || entry.is_symlink(error)) {
            continue;
        }
        const FileDescriptor folder(open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (LockFolder(folder)) fs::remove_all(entry.path(), error);
    }
}

// The hidden folder, removed with whatever it holds at the end.
class FreshFolder {
public:
    explicit FreshFolder(const fs::path& target) {
        std::string pattern = (target.parent_path() / (FreshPrefix(target) + "XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw UsageError("cannot create a folder in " + target.parent_path().string() + ": " +
                             std::strerror(errno));
        }
        top_ = pattern;
        lock_ = FileDescriptor(open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        LockFolder(lock_);
        SetFileToRemoveOnSecondSignal(top_.string());
    }
    // Apart from the constructor, so that the destructor removes what a failure leaves.
    void Prepare(const fs::path& target) const {
        // Read by whoever runs the host, whatever the umask: a host of another user that
        // scans a left folder reads its empty manifest too.
        if (chmod(top_.c_str(), 0755) != 0) CannotWrite(target);
        WriteFile(top_ / kManifest, {kManifest, kEmptyManifest, {}}, target);
        if (mkdir(Bundle().c_str(), 0700) != 0 || chmod(Bundle().c_str(), 0755) != 0) {
            CannotWrite(target);
        }
    }
    ~FreshFolder() {
        const SignalBlock block;
        std::error_code ignored;
        fs::remove_all(top_, ignored);
        SetFileToRemoveOnSecondSignal("");
    }
    FreshFolder(const FreshFolder&) = delete;
    FreshFolder& operator=(const FreshFolder&) = delete;

    // Where the new bundle is written; after an exchange, the old one.
    fs::path Bundle() const { return top_ / "bundle"; }
    fs::path Aside() const { return top_ / "old"; }

private:
    fs::path top_;
    FileDescriptor lock_;
};

int RenameWith(const fs::path& from, const fs::path& to, unsigned int flags) {
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
}

// The new bundle in, the old one out, in one step: a host sees the one or the other.
void PutInPlace(const FreshFolder& fresh, const fs::path& target) {
    const SignalBlock block;
    if (RenameWith(fresh.Bundle(), target, RENAME_NOREPLACE) == 0) return;
    if (errno != EEXIST && errno != EINVAL) CannotWrite(target);
    if (errno == EEXIST && RenameWith(fresh.Bundle(), target, RENAME_EXCHANGE) == 0) return;
    // A file system without renameat2's flags: the old bundle aside, the new one in, the old
    // one back if that fails.
    const bool hadOld = rename(target.c_str(), fresh.Aside().c_str()) == 0;
    if (!hadOld && errno != ENOENT) CannotWrite(target);
    if (rename(fresh.Bundle().c_str(), target.c_str()) != 0) {
        const int why = errno;
        if (hadOld) rename(fresh.Aside().c_str(), target.c_str());
        errno = why;
        CannotWrite(target);
    }
}

}  // namespace

void WriteBundle(const fs::path& target, const std::vector<BundleFile>& files,
                 const std::string& marker) {
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) {
        throw UsageError("cannot create " + target.parent_path().string() + ": " + error.message());
    }
    CheckReplaceable(target, marker);
    RemoveLeftFolders(target);
    const FreshFolder fresh(target);
    fresh.Prepare(target);
    for (const BundleFile& file : files) {
        WriteFile(fresh.Bundle() / file.name, file, target / file.name);
    }
    StopIfInterrupted();
    CheckReplaceable(target, marker);
    PutInPlace(fresh, target);
}

}  // namespace qvcli
