/*
 * Converts between typed text and numbers without regard to the locale, and trims or lowers words
 * for matching.
 */
#include "toolbox/NumberText.h"

#include <charconv>
#include <cmath>
#include <cctype>

namespace qvcli {

std::optional<double> ParseNumber(std::string_view text) {
    text = Trim(text);
    // from_chars takes no leading '+'; accept it as people write it.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // A stop before the end refuses "25x"; the finite test refuses "inf" and "nan", which
    // from_chars reads.
    if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string FormatNumber(double value) {
    // The shortest form of a double takes at most 24 characters, so to_chars cannot run out of
    // room.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, result.ptr);
}

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    // tolower is undefined for negative values other than EOF, hence the cast.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // All blanks: there is no last character to measure to.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace qvcli
