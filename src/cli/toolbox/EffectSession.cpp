/*
 * Takes an effect from a path to ready instances: the constructor loads it and runs global set-up,
 * and NewInstance runs parameter set-up on each instance it makes. Failures are thrown, so a
 * session that exists has a loaded effect whose global set-up succeeded.
 */
#include "toolbox/EffectSession.h"

#include <filesystem>

namespace qvcli {

EffectSession::EffectSession(const std::string& path, const std::string& matchName) {
    std::error_code ignored;
    // The error code keeps a missing path from throwing here; Load then gets the path and reports
    // its own error.
    if (std::filesystem::is_directory(path, ignored)) {
        throw UsageError(path + ": is a folder; qvhost scan lists the effects in it");
    }
    std::string error;
    effect_ = qvhost::Effect::Load(host_, path, error, matchName);
    if (effect_ == nullptr) throw UsageError(error);
    const qvhost::CommandResult setup = effect_->GlobalSetup();
    if (!setup.Ok()) throw EffectFailure("global set-up", setup);
}

std::unique_ptr<qvhost::EffectInstance> EffectSession::NewInstance() {
    auto instance = std::make_unique<qvhost::EffectInstance>(*effect_);
    const qvhost::CommandResult params = instance->ParamsSetup();
    if (!params.Ok()) throw EffectFailure("parameter set-up", params);
    return instance;
}

}  // namespace qvcli
