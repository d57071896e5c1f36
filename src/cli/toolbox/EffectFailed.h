// An effect's own failure as a command reports it: its code and message, and what the code
// means when the effect gave no message.
#pragma once

#include <string>
#include <utility>

#include "toolbox/CliError.h"
#include <qvhost/CommandResult.h>

namespace qvcli {

// "the effect failed at STEP with code N: message", exit status 1; the effect's code and
// message stay apart too, for callers that report them on their own.
class EffectFailed : public CliError {
public:
    EffectFailed(const std::string& text, const qvhost::CommandResult& result, std::string why)
        : CliError(kExitEffectFailed, text), result_(result), why_(std::move(why)) {}
    const qvhost::CommandResult& Result() const { return result_; }
    // The effect's message, or what its code means when it gave none: never empty.
    const std::string& Why() const { return why_; }

private:
    qvhost::CommandResult result_;
    std::string why_;
};

// The failure of the command at `step` ("global set-up") that gave `result`.
EffectFailed EffectFailure(const std::string& step, const qvhost::CommandResult& result);

}  // namespace qvcli
