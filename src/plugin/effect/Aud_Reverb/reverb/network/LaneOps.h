// Every path's lane operations, for the code that runs on them all.
#pragma once

#include "IsaAvx2.h"
#include "IsaAvx512.h"
#include "IsaBaseline.h"
#include "IsaNeon.h"
