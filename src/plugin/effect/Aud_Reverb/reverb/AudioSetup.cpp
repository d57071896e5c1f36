#include "../entry/CommandHandlers.h"

ErrorCode AudioSetup(HostInRecord*, HostOutRecord*, ParamList, void*) { return 0; }  // TODO
ErrorCode AudioSetdown(HostInRecord*, HostOutRecord*, ParamList, void*) { return 0; }  // TODO
