/*
 * Converts strings, URIs and numbers to and from the restricted text that Turtle and the bridge's
 * config lines can hold. Strings are escaped and their malformed UTF-8 replaced, while URIs are
 * checked and refused rather than repaired. Percent-encoding and decoding are a pair that carries
 * arbitrary bytes through one line of plain ASCII.
 */
#include "TurtleText.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace qvlv2 {

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at `at`, or 0.
size_t Utf8Length(std::string_view text, size_t at) {
    // The caller must pass an index inside the text, as the lead byte is read before the length
    // check.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) return 1;
    // C0 and C1 are left out because they could only start overlong forms of ASCII. The narrowed
    // limits below do the same for longer sequences: E0 and F0 raise the lower bound against
    // overlong forms, and F4 lowers the upper one to stop at U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        // Just the second byte has the narrowed range; later ones take the full 80 to BF.
        const unsigned char min = i == 1 ? low : 0x80;
        const unsigned char max = i == 1 ? high : 0xBF;
        if (next < min || next > max) return 0;
    }
    return length;
}

bool IsUnreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string TurtleString(std::string_view text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        const size_t length = Utf8Length(text, at);
        if (length == 0) {
            out += kReplacement;
            // Skips a single byte, so a valid character right after a broken one survives: C3
            // followed by "A" gives the replacement character and then "A".
            ++at;
            continue;
        }
        if (length > 1) {
            out.append(text, at, length);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
        at += length;
    }
    return out + "\"";
}

// Wants a scheme that starts with a letter, a colon and at least one character after it. Spaces,
// double quotes, angle brackets and line breaks are refused, so an accepted URI can stand between
// < and > in Turtle and on one config line.
bool IsSafeAbsoluteUri(std::string_view uri) {
    const size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == uri.size()) return false;
    if (!std::isalpha(static_cast<unsigned char>(uri[0]))) return false;
    for (size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(uri[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    // Unreserved, gen-delims and sub-delims of RFC 3986, and '%' before two hex digits.
    static constexpr std::string_view kAllowed = ":/?#[]@!$&'()*+,;=";
    for (size_t i = colon + 1; i < uri.size(); ++i) {
        const auto c = static_cast<unsigned char>(uri[i]);
        if (c == '%') {
            // Both digits must lie inside the text: "%4" at the end fails.
            if (i + 2 >= uri.size() || HexValue(uri[i + 1]) < 0 || HexValue(uri[i + 2]) < 0) {
                return false;
            }
            i += 2;
        } else if (!IsUnreserved(c) &&
                   kAllowed.find(static_cast<char>(c)) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

std::string PercentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // The unsigned value keeps the table index below within 0 to 15 for bytes from 80 up; E9
        // becomes "%E9".
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

// Accepts hex digits in either case and leaves '+' as it is. On false, `decoded` holds whatever
// came before the bad escape.
bool PercentDecode(std::string_view text, std::string& decoded) {
    decoded.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return false;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

std::string TurtleNumber(float value) {
    char text[32];
    // Nine significant digits are enough to read the same float back. The value must be finite,
    // because infinity and NaN have no numeric form here.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    std::string out = text;
    // "100" would be an integer literal; a port's range and default are floats.
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

}  // namespace qvlv2
