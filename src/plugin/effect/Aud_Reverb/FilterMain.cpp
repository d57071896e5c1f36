/*
 * Exports the entry point for the host's commands; it reads none of its arguments and returns 0.
 */
#include "entry/CommandHandlers.h"
#include "host/Commands.h"

// TODO: dispatch table.
extern "C" __attribute__((visibility("default"))) ErrorCode FilterMain(int32_t, HostInRecord*,
                                                                       HostOutRecord*, ParamDef**,
                                                                       void*) {
    return 0;
}
