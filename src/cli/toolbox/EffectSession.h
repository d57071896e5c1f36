// A loaded effect, set up and ready for instances: host, library, global set-up. Everything a
// command needs from the host library before it renders or lists anything.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "toolbox/CliError.h"
#include <qvhost/CommandResult.h>
#include <qvhost/Effect.h>
#include <qvhost/EffectInstance.h>
#include <qvhost/Host.h>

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

EffectFailed EffectFailure(const std::string& step, const qvhost::CommandResult& result);

class EffectSession {
public:
    // Loads `path` (the effect named `matchName`, or the first one) and runs global set-up.
    // Throws a usage error for a file that is no effect, an effect failure when set-up fails.
    EffectSession(const std::string& path, const std::string& matchName);

    qvhost::Effect& GetEffect() { return *effect_; }
    const qvhost::Effect& GetEffect() const { return *effect_; }

    // A new instance whose sliders are defined (parameter set-up has run).
    std::unique_ptr<qvhost::EffectInstance> NewInstance();

private:
    qvhost::Host host_;
    std::unique_ptr<qvhost::Effect> effect_;
};

}  // namespace qvcli
