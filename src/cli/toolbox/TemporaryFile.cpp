/*
 * Opens files that have no name in any folder, so they vanish when their last descriptor closes,
 * falling back to a named one.
 */
#include "toolbox/TemporaryFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace qvcli {

FileDescriptor OpenUnnamedFileIn(const std::string& folder) {
    return FileDescriptor(open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
}

FileDescriptor OpenScratchFile() {
    const std::string folder = std::filesystem::temp_directory_path().string();
    FileDescriptor file = OpenUnnamedFileIn(folder);
    if (file.Valid()) return file;
    // Without O_TMPFILE: a named file, unnamed at once.
    std::string name = folder + "/qvhost-XXXXXX";
    // mkostemp replaces the X's in `name` itself, so unlink below gets the real path.
    file = FileDescriptor(mkostemp(name.data(), O_CLOEXEC));
    if (file.Valid()) unlink(name.c_str());
    return file;
}

}  // namespace qvcli
