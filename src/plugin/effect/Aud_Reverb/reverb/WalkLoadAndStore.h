// A channel's walk (network/ChannelWalk.h) as the state keeps it between calls.
#pragma once

#include "ReverbState.h"
#include "network/ChannelWalk.h"

// Takes ring ch of every line, row ch of the state's tap offsets and element ch of its filter;
// works out the channel's walk shape anew where the state's no longer holds.
void LoadChannelWalk(ReverbState& state, int ch, ChannelWalk& walk);
// Writes the ring positions back into the lines' pointer tables.
void StoreChannelWalk(const ChannelWalk& walk, const ReverbState& state, int ch);

