// The library's global data: the string table loaded at global set-up.
#pragma once

#include "../host/HostAbi.h"

struct GlobalData {
    void* stringTable;  // what LoadStrings left in its slot
};

static_assert(sizeof(GlobalData) == 8);
