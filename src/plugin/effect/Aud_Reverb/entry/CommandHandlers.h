// The handlers FilterMain dispatches to. Each takes the host's records and returns the code
// that FilterMain hands back unchanged; `output` is never read.
#pragma once

#include "../host/HostAbi.h"

#define COMMAND_HANDLER(name) \
    QvxErrorCode name(QvxHostInRecord* in, QvxHostOutRecord* out, QvxParamList params, void* output)

COMMAND_HANDLER(AboutCommand);
COMMAND_HANDLER(GlobalSetup);
COMMAND_HANDLER(GlobalSetdown);
COMMAND_HANDLER(ParamsSetup);
COMMAND_HANDLER(SequenceSetup);    // QVX_CMD_SEQUENCE_SETUP and QVX_CMD_SEQUENCE_RESETUP
COMMAND_HANDLER(SequenceRelease);  // QVX_CMD_SEQUENCE_FLATTEN and QVX_CMD_SEQUENCE_SETDOWN
COMMAND_HANDLER(AudioSetup);
COMMAND_HANDLER(AudioSetdown);
COMMAND_HANDLER(RenderAudio);

#undef COMMAND_HANDLER
