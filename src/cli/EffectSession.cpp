/*
 * Brings an effect from a library path to where it can be used, in a fixed order: load, global
 * set-up once, then parameter set-up for each new instance. A step that fails throws, so callers
 * get only instances that are ready.
 */
#include "EffectSession.h"

#include <filesystem>

namespace qvcli {

EffectFailed EffectFailure(const std::string& step, const qvhost::CommandResult& result) {
    std::string text = "the effect failed at " + step + " with code " + std::to_string(result.code);
    if (!result.message.empty()) text += ": " + result.message;
    return EffectFailed(text, result);
}

EffectSession::EffectSession(const std::string& path, const std::string& matchName) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        throw UsageError(path + ": is a folder; qvhost scan lists the effects in it");
    }
    // The loader returns null and puts its reason in error, which becomes the whole message.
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
