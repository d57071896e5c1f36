#include "../entry/CommandHandlers.h"

ErrorCode ParamsSetup(HostInRecord*, HostOutRecord*, ParamList, void*) { return 0; }  // TODO
