// Files without a name, for output that must not appear before it is complete and for input
// that has to be read more than once: nothing is left behind, even after kill -9.
#pragma once

#include <string>

#include "toolbox/FileDescriptor.h"

namespace qvcli {

// An unnamed file in `folder` that linkat can give a name later (O_TMPFILE); invalid, with
// errno set, where the file system has none.
FileDescriptor OpenUnnamedFileIn(const std::string& folder);

// An unnamed scratch file in the temporary folder, never to be named; invalid, with errno set,
// when none can be made.
FileDescriptor OpenScratchFile();

}  // namespace qvcli
