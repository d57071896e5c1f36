// Text that goes into Turtle: strings, IRIs and numbers written so that nothing an effect
// or a user supplies can end a literal or an IRI early.
#pragma once

#include <string>
#include <string_view>

namespace qvlv2 {

// A quoted Turtle string: quotes, backslashes and control characters escaped, and every byte
// that is no part of valid UTF-8 replaced by U+FFFD.
std::string TurtleString(std::string_view text);

// An absolute URI (scheme ":" ...) of printable ASCII that RFC 3986 allows, with well-formed
// percent escapes: exactly what can sit between < and > in Turtle unescaped.
bool IsSafeAbsoluteUri(std::string_view uri);

// Every byte outside A-Z a-z 0-9 - . _ ~ as %XX: reversible and safe in a URI and a file line.
std::string PercentEncode(std::string_view text);
// The inverse; false for a broken escape.
bool PercentDecode(std::string_view text, std::string& decoded);

// A finite float as a Turtle decimal or double literal that reads back as the same float.
std::string TurtleNumber(float value);

}  // namespace qvlv2
