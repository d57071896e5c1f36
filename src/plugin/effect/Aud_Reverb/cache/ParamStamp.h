// The parameter-state stamp, made and compared by the host's parameter-utility suite.
#pragma once

#include "../host/HostAbi.h"

ErrorCode StoreParamState(HostInRecord* in, HostOutRecord* out, ParamStateStamp* stamp);
ErrorCode ParamStateChanged(HostInRecord* in, HostOutRecord* out, const ParamStateStamp* stored,
                            bool* changed);
