// Numbers and words as the user types them on the command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvcli {

// A finite decimal number filling all of `text` ("25", "-0.5", "1e3"), or nothing.
std::optional<double> ParseNumber(std::string_view text);

// Shortest form that reads back as the same number, for messages and listings: 5000, 0.1,
// 2.5e-07, 100.0000001.
std::string FormatNumber(double value);

// Names and keywords as typed, for matching in any case.
std::string LowerCase(std::string_view text);

// `text` without leading and trailing blanks.
std::string_view Trim(std::string_view text);

}  // namespace qvcli
