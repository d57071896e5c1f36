/*
 * Expands a format into a message buffer of kMessageBytes, piece by piece through one bounded
 * append.
 */
#include "FormatString.h"

#include <cstdio>
#include <cstring>

namespace qvhost {

void FormatMessage(char* message, const char* format, va_list args) {
    if (message == nullptr) return;
    size_t length = 0;
    auto append = [&](const char* text, size_t count) {
        // length never passes kMessageBytes - 1, so room cannot wrap below zero and the last byte
        // stays free for the terminator.
        const size_t room = kMessageBytes - 1 - length;
        const size_t n = count < room ? count : room;
        std::memmove(message + length, text, n);
        length += n;
    };
    for (const char* p = format; p != nullptr && *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            append("%", 1);
            ++p;
        } else if (p[0] == '%' && p[1] == 'l' && p[2] == 'd') {
            // The effect passes 32-bit integers: read as int, never as long.
            char number[16];
            // The longest value, -2147483648, takes 11 characters, so n is the full length and
            // never a cut one.
            const int n = std::snprintf(number, sizeof number, "%d", va_arg(args, int));
            append(number, static_cast<size_t>(n));
            p += 2;
        } else {
            append(p, 1);
        }
    }
    message[length] = '\0';
}

}  // namespace qvhost
