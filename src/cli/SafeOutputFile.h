// An output that appears only when complete: written to a temporary file beside the target and
// renamed over it at the end, so a failed or interrupted render leaves no partial file and an
// existing file (even the input itself) untouched until then.
#pragma once

#include <string>

namespace qvcli {

class SafeOutputFile {
public:
    // Creates the temporary file. Throws a usage error when the target's folder is not
    // writable or the target is a folder.
    explicit SafeOutputFile(const std::string& target);
    // Removes the temporary file unless Commit succeeded.
    ~SafeOutputFile();
    SafeOutputFile(const SafeOutputFile&) = delete;
    SafeOutputFile& operator=(const SafeOutputFile&) = delete;

    const std::string& TemporaryPath() const { return temporary_; }
    // Renames the finished temporary file to the target. Throws a usage error on failure.
    void Commit();

private:
    std::string target_;
    std::string temporary_;
    bool committed_ = false;
};

}  // namespace qvcli
