// A loaded effect, set up and ready for instances: host, library, global set-up. Everything a
// command needs from the host library before it renders or lists anything.
#pragma once

#include <memory>
#include <string>

#include <qvhost/CommandResult.h>
#include <qvhost/Effect.h>
#include "toolbox/EffectFailed.h"
#include <qvhost/EffectInstance.h>
#include <qvhost/Host.h>

namespace qvcli {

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
