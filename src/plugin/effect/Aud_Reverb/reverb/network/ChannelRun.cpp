#include "ChannelRun.h"

namespace {

Isa& ChosenPath() {
    static Isa path = reverb_kernel_path::BestOnThisProcessor();
    return path;
}

}  // namespace

bool KernelPathRuns(Isa path) {
    static const Isa best = reverb_kernel_path::BestOnThisProcessor();
    return path <= best;
}

bool UseKernelPath(Isa path) {
    if (!KernelPathRuns(path)) return false;
    ChosenPath() = path;
    return true;
}

Isa ChosenKernelPath() { return ChosenPath(); }
