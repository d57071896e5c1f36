#include "host/HostAbi.h"
#include "registration/PluginRegistry.h"

// Called when the host scans its effects folder, before any command reaches FilterMain.
extern "C" QVX_EXPORT int32_t PluginDataEntryFunction(void* registrationRef,
                                                      RegisterEffectFn registerEffect) {
    return RegisterReverb(registrationRef, registerEffect);
}
