#include "../entry/CommandHandlers.h"

ErrorCode RenderAudio(HostInRecord*, HostOutRecord*, ParamList, void*) { return 0; }  // TODO
