#include "../entry/CommandHandlers.h"

ErrorCode SequenceSetup(HostInRecord*, HostOutRecord*, ParamList, void*) { return 0; }  // TODO
ErrorCode SequenceRelease(HostInRecord*, HostOutRecord*, ParamList, void*) { return 0; }  // TODO
