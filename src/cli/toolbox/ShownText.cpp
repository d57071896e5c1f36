/*
 * Escapes text for messages and cuts it once the escaped form reaches the limit.
 */
#include "toolbox/ShownText.h"

#include <cstdio>

namespace qvcli {

std::string ShownText(std::string_view text, size_t limit) {
    std::string shown;
    size_t k = 0;
    for (; k < text.size() && shown.size() < limit; ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        // A backslash is doubled so that a literal \x0a in the text can be told from an escaped
        // byte.
        if (c < 0x20 || c == 0x7f || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, c == '\\' ? "\\\\" : "\\x%02x", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    // The limit counts escaped bytes, and the last escape may overshoot it by up to three.
    if (k == text.size()) return shown;
    // Cut between characters, not inside one of UTF-8's multi-byte sequences.
    while (k < text.size() && (static_cast<unsigned char>(text[k]) & 0xc0) == 0x80) {
        shown += text[k++];
    }
    if (k == text.size()) return shown;
    return shown + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace qvcli
