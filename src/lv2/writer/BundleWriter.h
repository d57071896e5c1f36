// Writes a bundle folder as a whole: every file goes into a fresh folder beside the target,
// which then takes the target's place in one step, so a failed, interrupted or killed write
// leaves no half bundle a host would load and an earlier bundle of qvhost's stays as it was
// until then. A target that is anything else is never touched.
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
