// The code path the kernel takes: reverb_kernel_path::kPaths, each for a processor that has the
// one before's instructions too. The best one this processor runs, up to the build's cap, is
// taken unless a test or benchmark asks for another.
#pragma once

#include "FrameLanes.h"

bool KernelPathRuns(Isa path);
// False, and nothing changes, when this processor (or this build) cannot run `path`.
bool UseKernelPath(Isa path);
Isa ChosenKernelPath();
