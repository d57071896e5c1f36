// The networks of a sound's channels over one chunk of frames, on the fastest path this
// processor offers. walks and io hold one entry per channel.
#pragma once

#include "ChannelIo.h"
#include "ChannelWalk.h"
#include "ChunkControls.h"

// The code paths the kernel has (reverb_kernel_path::kPaths), each for a processor that has the
// one before's instructions too. The best one this processor runs, up to the build's cap, is
// taken unless a test or benchmark asks for another.
bool KernelPathRuns(Isa path);
// False, and nothing changes, when this processor (or this build) cannot run `path`.
bool UseKernelPath(Isa path);

template <typename Format, int kChannels>
using ChunkRun = void (*)(ChannelWalk* walks, const ChunkControls& controls,
                          const ChannelIo<typename Format::Sample>* io);

// The chosen path's run of a chunk (NetworkStages.h), looked up once for each span.
template <typename Format, int kChannels>
ChunkRun<Format, kChannels> ChunkOnChosenPath();
