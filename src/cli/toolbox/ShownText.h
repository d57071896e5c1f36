// Text from a file, as a message may show it: control bytes (a NUL, an escape sequence)
// written out as \xNN so nothing reaches the terminal raw or cuts the message, and a long text
// shortened.
#pragma once

#include <string>
#include <string_view>

namespace qvcli {

// At most about `limit` bytes of `text`, escaped; "..." and the full length where cut.
std::string ShownText(std::string_view text, size_t limit = 64);

}  // namespace qvcli
