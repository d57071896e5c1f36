// An output that appears only when complete. A file is written unnamed beside its target
// (O_TMPFILE; a short hidden name where the file system has none) and put in place at the end,
// so a failed, interrupted or killed render leaves no partial file and an existing file (even the
// input itself) untouched until then. A symbolic link is followed and its target replaced, also
// where the way leads through /dev or /proc. A device, a pipe and "-" (standard output) are
// written where they are, never renamed over: the finished file is copied into them (a
// character device that can seek, such as /dev/null, is written directly).
#pragma once

#include <string>

#include "toolbox/FileDescriptor.h"

namespace qvcli {

class SafeOutputFile {
public:
    // Opens the place the sound is written to; a replaced file's owner, group and permissions
    // are kept where the process may set them. Throws a usage error when the target's folder
    // is not writable or the target is a folder.
    explicit SafeOutputFile(const std::string& target);
    // Removes a named temporary file unless Commit succeeded.
    ~SafeOutputFile();
    SafeOutputFile(const SafeOutputFile&) = delete;
    SafeOutputFile& operator=(const SafeOutputFile&) = delete;

    // Where the sound is to be written, from its first byte.
    int Descriptor() const { return file_.Get(); }
    // Puts the finished file in place. Throws a usage error on failure.
    void Commit();

private:
    enum class Way { Replace, Direct, CopyThrough };

    // Standard output is written from where it stands.
    void OpenInPlace(FileDescriptor destination);
    std::string RealPath(const std::string& target) const;
    void OpenReplacement(const std::string& resolved);
    void LinkReplacement();
    [[noreturn]] void Fail() const;

    std::string name_;         // as messages call it
    std::string destination_;  // the file a replacement becomes
    std::string folder_;       // its folder, with every link resolved
    Way way_ = Way::Replace;
    FileDescriptor file_;
    FileDescriptor through_;  // the pipe, device or file reached in place that gets the copy
    std::string namedTemporary_;    // a replacement's name without O_TMPFILE
    unsigned long otherLinks_ = 0;  // hard links of the replaced file that keep its old sound
    bool committed_ = false;
};

}  // namespace qvcli
