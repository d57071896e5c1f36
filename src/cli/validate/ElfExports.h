// The dynamic symbols a shared object exports, read from the file itself: no code of the
// library runs, so a file that is no effect is told apart without loading it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qvvalidate {

// Names of the defined global and weak symbols of default or protected visibility in the
// dynamic symbol table; nothing when the file is no 64-bit little-endian ELF shared object.
std::optional<std::vector<std::string>> ReadExportedSymbols(const std::string& path);

}  // namespace qvvalidate
