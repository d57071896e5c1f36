// Small files the user names (preset files): read whole, but only when they are regular files
// of a bounded size, so /dev/zero, a FIFO with no writer or a huge file is refused at once.
#pragma once

#include <cstddef>
#include <string>

namespace qvcli {

// The bytes of `path`. Throws a usage error, naming `what` ("preset file"), for a file that
// cannot be opened, is no regular file or holds more than `limit` bytes.
std::string ReadSmallFile(const std::string& path, size_t limit, const std::string& what);

}  // namespace qvcli
