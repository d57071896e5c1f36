// Writes a bundle folder as a whole: every file goes into a fresh folder beside the target,
// which then replaces the target, so a failed write leaves no half bundle and an earlier
// bundle of qvhost's stays as it was. A target that is anything else is never touched.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qvcli {

struct BundleFile {
    std::string name;  // inside the bundle
    std::string text;  // written when `copyFrom` is empty
    std::filesystem::path copyFrom;
};

// Throws a usage error when the target is not a bundle written by qvhost or the files cannot
// be written. `marker` is the file that identifies a bundle of qvhost's.
void WriteBundle(const std::filesystem::path& target, const std::vector<BundleFile>& files,
                 const std::string& marker);

}  // namespace qvcli
