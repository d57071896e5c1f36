// The networks of a sound's channels over one chunk of frames, on the fastest path this
// processor offers. walks and io hold one entry per channel.
#pragma once

#include "ChannelWalk.h"

template <typename Format, int kChannels>
void RunChannels(ChannelWalk* walks, const ChunkControls& controls,
                 const ChannelIo<typename Format::Sample>* io);
