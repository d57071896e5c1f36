// qvhost validate: runs the validator's tests against an effect library, each in a child
// process, and reports one line a test (or JSON).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvvalidate {

struct ValidateOptions {
    std::string plugin;
    int strictness = 5;
    std::optional<uint64_t> seed;  // a fresh one when not given
    std::optional<int> repeat;     // 10 at strictness 10, else 1
    std::vector<std::string> only;
    bool json = false;
    double timeoutSeconds = 60.0;
    bool showOutput = false;  // the effect's own stdout and stderr, on stderr
};

// The exit status: 0 every test passed, 1 some failed, 2 bad options or a file that is no effect
// (one line on stderr).
int RunValidate(const ValidateOptions& options);

}  // namespace qvvalidate
