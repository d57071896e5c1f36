/*
 * Builds a bundle in a temporary folder next to its target and then renames it into place.
 * WriteBundle drives the steps: check the target, fill a FreshFolder through WriteFile, open its
 * permissions, check again, remove the old bundle and rename. Failures are thrown as UsageError,
 * and FreshFolder's destructor then clears away what was written so far.
 */
#include "BundleWriter.h"

#include <stdlib.h>

#include <fstream>

#include "CliError.h"

namespace qvcli {

namespace fs = std::filesystem;

namespace {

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

void WriteFile(const fs::path& path, const BundleFile& file) {
    if (!file.copyFrom.empty()) {
        std::error_code error;
        fs::copy_file(file.copyFrom, path, error);
        if (error) {
            throw UsageError("cannot copy " + file.copyFrom.string() + ": " + error.message());
        }
        return;
    }
    std::ofstream out(path, std::ios::binary);
    out << file.text;
    // Closing flushes the buffer, so a write that fails only then, as on a full disk, is still
    // seen by the check below.
    out.close();
    if (!out) throw UsageError("cannot write " + path.string());
}

// Removes the fresh folder unless it was moved into place.
class FreshFolder {
public:
    // For a target x.lv2 the pattern is .x.lv2-XXXXXX in the same parent folder, which lets the
    // later rename work without copying. mkdtemp overwrites the X's in the string, hence the
    // writable buffer.
    explicit FreshFolder(const fs::path& target) {
        // Appended piece by piece: GCC 12 warns wrongly about "." + std::string at -O3.
        std::string name = ".";
        name += target.filename().string();
        name += "-XXXXXX";
        std::string pattern = (target.parent_path() / name).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw UsageError("cannot create a folder in " + target.parent_path().string());
        }
        path_ = pattern;
    }
    ~FreshFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    FreshFolder(const FreshFolder&) = delete;
    FreshFolder& operator=(const FreshFolder&) = delete;

    const fs::path& Path() const { return path_; }
    void Kept() { path_.clear(); }

private:
    fs::path path_;
};

}  // namespace

void WriteBundle(const fs::path& target, const std::vector<BundleFile>& files,
                 const std::string& marker) {
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) {
        throw UsageError("cannot create " + target.parent_path().string() + ": " + error.message());
    }
    CheckReplaceable(target, marker);
    FreshFolder fresh(target);
    for (const BundleFile& file : files) WriteFile(fresh.Path() / file.name, file);
    // mkdtemp's folder is private; a bundle is read by whoever runs the host.
    fs::permissions(fresh.Path(),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    error);
    CheckReplaceable(target, marker);
    // The old folder has to go first, because rename cannot replace a directory that still has
    // files in it. A target that does not exist is no error here.
    fs::remove_all(target, error);
    if (error) throw UsageError("cannot replace " + target.string() + ": " + error.message());
    fs::rename(fresh.Path(), target, error);
    if (error) throw UsageError("cannot write " + target.string() + ": " + error.message());
    fresh.Kept();
}

}  // namespace qvcli
