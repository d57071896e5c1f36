// The slots of lines 3 and 4's all-pass taps, worked out from the lines' lengths.
#pragma once

#include "ReverbState.h"

// Computes a state's tap offsets from the lengths of its lines 3 and 4.
void ComputeTapOffsets(ReverbState* state);
