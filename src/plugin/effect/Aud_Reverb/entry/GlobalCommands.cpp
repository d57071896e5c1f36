#include "../entry/CommandHandlers.h"

ErrorCode AboutCommand(HostInRecord*, HostOutRecord*, ParamList, void*) { return 0; }  // TODO
ErrorCode GlobalSetup(HostInRecord*, HostOutRecord*, ParamList, void*) { return 0; }  // TODO
ErrorCode GlobalSetdown(HostInRecord*, HostOutRecord*, ParamList, void*) { return 0; }  // TODO
