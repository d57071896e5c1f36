/*
 * Builds a registry of one record and offers its records to the host's callback. RegisterReverb
 * joins the two steps and answers with a number whether they succeed, are refused or throw.
 */
#include "PluginRegistry.h"

#include <new>

#include "../entry/EffectIdentity.h"
#include "../host/HostAbi.h"

PluginRegistry BuildReverbRegistry() {
    PluginRegistry registry;
    registry.pluginPath = "Plug-Ins/Effects/Aud_Reverb";
    // Filled by position, so the order must match PluginRecord: the last three values are
    // registrationInfo, globalFlags and globalFlags2.
    const PluginRecord reverb = {
        "$$$/QV/Effect/Name/Reverb=Reverb",
        "KELO Aud Reverb",
        "$$$/Stagework/FiltersAndEffects/Category/Audio=Audio",
        "FilterMain",
        0,
        kCapabilityFlags,
        0,
    };
    registry.records.push_back(reverb);
    return registry;
}

int32_t RegisterRecords(const PluginRegistry& registry, void* registrationRef,
                        QvxRegisterEffectFn registerEffect) {
    int32_t result = 0;
    for (const PluginRecord& record : registry.records) {
        result = registerEffect(registrationRef, record.displayNameKey.c_str(),
                                record.matchName.c_str(), record.categoryKey.c_str(),
                                record.entryPointName.c_str(), kEffectKind, kRegisterNumberA,
                                kRegisterNumberB, record.registrationInfo);
        if (result != 0) break;
    }
    return result;
}

int32_t RegisterReverb(void* registrationRef, QvxRegisterEffectFn registerEffect) noexcept {
    if (registerEffect == nullptr) return QVX_ERR_BAD_STATE;
    // An exception leaving a noexcept function would terminate the process, so both catches turn
    // it into a code.
    try {
        // The temporary registry lives until RegisterRecords returns, so the c_str pointers handed
        // to the callback are valid only during this call.
        return RegisterRecords(BuildReverbRegistry(), registrationRef, registerEffect);
    } catch (const std::bad_alloc&) {
        return QVX_ERR_OUT_OF_MEMORY;
    } catch (...) {
        return QVX_ERR_BAD_STATE;
    }
}
