// The parameter-state stamp, made and compared by the host's parameter-utility suite.
#pragma once

#include "../host/HostAbi.h"

QvxErrorCode StoreParamState(QvxHostInRecord* in, QvxHostOutRecord* out, QvxParamStateStamp* stamp);
QvxErrorCode ParamStateChanged(QvxHostInRecord* in, QvxHostOutRecord* out,
                               const QvxParamStateStamp* stored, bool* changed);
