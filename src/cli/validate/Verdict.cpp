#include "Verdict.h"

#include <unistd.h>

#include <cerrno>

namespace qvvalidate {

namespace {

int channel = -1;

void SendLine(const std::string& kind, const std::string& text) {
    if (channel < 0) return;
    std::string line = kind;
    if (!text.empty()) line += " " + text;
    // One message is one line: the parent splits on newlines.
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    line += '\n';
    for (size_t sent = 0; sent < line.size();) {
        const ssize_t n = write(channel, line.data() + sent, line.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

void SetVerdictChannel(int fd) { channel = fd; }

void Progress(const std::string& step) { SendLine("step", step); }

void SendVerdict(const std::string& verdict, const std::string& text) { SendLine(verdict, text); }

void Fail(const std::string& what) {
    SendVerdict("fail", what);
    _exit(0);
}

void Skip(const std::string& why) {
    SendVerdict("skip", why);
    _exit(0);
}

}  // namespace qvvalidate
