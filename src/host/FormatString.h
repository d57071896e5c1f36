// The host's FormatString: "%ld" prints one 32-bit integer argument, "%%" prints '%', anything
// else is copied as it is; the result is cut to the 256-byte message and always NUL-terminated.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace qvhost {

inline constexpr size_t kMessageBytes = 256;

void FormatMessage(char* message, const char* format, va_list args);

}  // namespace qvhost
