// The two ways a command fails. The program prints the text as one line "qvhost: ..." and
// exits with the status: 2 for what the user or the files got wrong, 1 for an effect's failure.
#pragma once

#include <stdexcept>
#include <string>

namespace qvcli {

inline constexpr int kExitEffectFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

class CliError : public std::runtime_error {
public:
    CliError(int exitStatus, const std::string& text)
        : std::runtime_error(text), exitStatus_(exitStatus) {}
    int ExitStatus() const { return exitStatus_; }

private:
    int exitStatus_;
};

// Bad options, unreadable or unwritable files, a library that is no effect.
inline CliError UsageError(const std::string& text) { return CliError(kExitUsage, text); }

}  // namespace qvcli
