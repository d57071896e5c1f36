// The shared object's file checked against its own ELF headers before it is mapped: the loader
// maps segments a cut-short file does not hold, and touching them ends the process with SIGBUS.
#pragma once

#include <string>

namespace qvhost {

// Empty when every header, segment and section table the file describes lies inside it, or
// when the file is no ELF object of this machine's class (the loader then refuses it itself);
// otherwise why it cannot be loaded.
std::string CheckLibraryImage(const std::string& path);

}  // namespace qvhost
