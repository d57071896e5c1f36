// An output that appears only when complete: written to a temporary file beside the target and
// renamed over it at the end, so a failed or interrupted render leaves no partial file and an
// existing file (even the input itself) untouched until then. A target that exists but is no
// regular file (/dev/null, a pipe) is written as it is: renaming over it would replace the
// device or pipe with a plain file.
#pragma once

#include <string>

namespace qvcli {

class SafeOutputFile {
public:
    // Creates the temporary file, with the permissions of the file it will replace. Throws a
    // usage error when the target's folder is not writable or the target is a folder.
    explicit SafeOutputFile(const std::string& target);
    // Removes the temporary file unless Commit succeeded.
    ~SafeOutputFile();
    SafeOutputFile(const SafeOutputFile&) = delete;
    SafeOutputFile& operator=(const SafeOutputFile&) = delete;

    // Where the sound is to be written: the temporary file, or the target itself.
    const std::string& WritePath() const { return writePath_; }
    // Renames the finished temporary file to the target. Throws a usage error on failure.
    void Commit();

private:
    std::string target_;
    std::string writePath_;
    bool temporary_ = true;
    bool committed_ = false;
};

}  // namespace qvcli
