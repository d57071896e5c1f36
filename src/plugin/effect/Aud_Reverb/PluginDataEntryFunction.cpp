#include "host/HostAbi.h"

// TODO: registration.
extern "C" __attribute__((visibility("default"))) int32_t PluginDataEntryFunction(void*,
                                                                                  RegisterEffectFn) {
    return 0;
}
