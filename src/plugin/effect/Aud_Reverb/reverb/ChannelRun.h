// One channel's network over one chunk of frames, on the fastest path this processor offers.
#pragma once

#include "ChannelWalk.h"

template <typename Format>
void RunChannel(ChannelWalk& walk, const ChunkControls& controls,
                const ChannelIo<typename Format::Sample>& io);
