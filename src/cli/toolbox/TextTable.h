// Rows of text printed as aligned columns.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qvcli {

using TableRow = std::vector<std::string>;

// Each column as wide as its widest cell, two blanks apart, every line after `indent`.
void PrintTable(std::FILE* out, const std::vector<TableRow>& rows, const std::string& indent = "");

}  // namespace qvcli
