/*
 * Sends a child's steps and verdict as lines over one file descriptor, and keeps the latest step
 * in a static buffer for use after a crash. Until SetVerdictChannel is called nothing is sent,
 * though Fail and Skip still end the process.
 */
#include "Verdict.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qvvalidate {

namespace {

int channel = -1;
char lastStep[512] = "";

// A write may take only part of the data or be interrupted by a signal, so it is repeated until
// all is sent; another error drops the rest.
void WriteAll(const char* data, size_t size) {
    for (size_t sent = 0; sent < size;) {
        const ssize_t n = write(channel, data + sent, size - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

void SendLine(const std::string& kind, const std::string& text) {
    if (channel < 0) return;
    std::string line = kind;
    if (!text.empty()) line += " " + text;
    // One message is one line: the parent splits on newlines.
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    line += '\n';
    WriteAll(line.data(), line.size());
}

}  // namespace

void SetVerdictChannel(int fd) { channel = fd; }

void Progress(const std::string& step) {
    const size_t kept = std::min(step.size(), sizeof lastStep - 1);
    std::memcpy(lastStep, step.data(), kept);
    lastStep[kept] = '\0';
    SendLine("step", step);
}

const char* LastStep() { return lastStep; }

std::string AtLastStep(const std::string& what) {
    return lastStep[0] == '\0' ? what : std::string(lastStep) + ": " + what;
}

void SendVerdict(const std::string& verdict, const std::string& text) { SendLine(verdict, text); }

void Fail(const std::string& what) {
    SendVerdict("fail", what);
    // The status is 0 even here, since the verdict travels in the line. _exit runs no destructors
    // or exit handlers.
    _exit(0);
}

void FailFromSignal(const char* what) {
    if (channel >= 0) {
        WriteAll("fail ", 5);
        WriteAll(what, std::strlen(what));
        WriteAll("\n", 1);
    }
    _exit(0);
}

void Skip(const std::string& why) {
    SendVerdict("skip", why);
    _exit(0);
}

}  // namespace qvvalidate
