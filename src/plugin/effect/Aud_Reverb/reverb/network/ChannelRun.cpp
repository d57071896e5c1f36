#include "ChannelRun.h"

#include <iterator>

#include "FrameLanes.h"
#include "NetworkStages.h"
#include "SampleFormats.h"

// Dispatch: each path's entry runs the stages (NetworkStages.h) built for its instruction set,
// and the chosen path's entry runs every chunk.

namespace {

using network::RunChannelsBody;

template <typename Format, int kChannels>
[[gnu::flatten]] void RunChannelsBaseline(ChannelWalk* walks, const ChunkControls& controls,
                         const ChannelIo<typename Format::Sample>* io) {
    RunChannelsBody<Isa::kBaseline, Format, kChannels>(walks, controls, io);
}

#if REVERB_KERNEL_X86 && REVERB_KERNEL_PATH_CAP >= 1
// The same code for processors with AVX2, where four lanes of doubles fill one register.
template <typename Format, int kChannels>
[[gnu::target("avx2"), gnu::flatten]] void RunChannelsAvx2(
    ChannelWalk* walks, const ChunkControls& controls, const ChannelIo<typename Format::Sample>* io) {
    RunChannelsBody<Isa::kAvx2, Format, kChannels>(walks, controls, io);
}
#endif

#if REVERB_KERNEL_X86 && REVERB_KERNEL_PATH_CAP >= 2
// And for those with AVX-512, whose range and class instructions hold a slot in three steps.
template <typename Format, int kChannels>
[[gnu::target("avx2,avx512f,avx512vl,avx512dq"), gnu::flatten]] void RunChannelsAvx512(
    ChannelWalk* walks, const ChunkControls& controls, const ChannelIo<typename Format::Sample>* io) {
    RunChannelsBody<Isa::kAvx512, Format, kChannels>(walks, controls, io);
}
#endif

#if REVERB_KERNEL_NEON && REVERB_KERNEL_PATH_CAP >= 1
// On AArch64, whose Advanced SIMD every processor has: the baseline is the plain C++ code.
template <typename Format, int kChannels>
[[gnu::flatten]] void RunChannelsNeon(ChannelWalk* walks, const ChunkControls& controls,
                                      const ChannelIo<typename Format::Sample>* io) {
    RunChannelsBody<Isa::kNeon, Format, kChannels>(walks, controls, io);
}
#endif

template <typename Format, int kChannels>
using PathEntry = void (*)(ChannelWalk*, const ChunkControls&,
                           const ChannelIo<typename Format::Sample>*);

// The entry of every path the build compiles, in the order of reverb_kernel_path::kPaths.
template <typename Format, int kChannels>
constexpr PathEntry<Format, kChannels> kPathEntries[] = {
    RunChannelsBaseline<Format, kChannels>,
#if REVERB_KERNEL_X86 && REVERB_KERNEL_PATH_CAP >= 1
    RunChannelsAvx2<Format, kChannels>,
#endif
#if REVERB_KERNEL_X86 && REVERB_KERNEL_PATH_CAP >= 2
    RunChannelsAvx512<Format, kChannels>,
#endif
#if REVERB_KERNEL_NEON && REVERB_KERNEL_PATH_CAP >= 1
    RunChannelsNeon<Format, kChannels>,
#endif
};
static_assert(std::size(kPathEntries<FloatSamples, 1>) == REVERB_KERNEL_PATH_CAP + 1,
              "an entry for every path up to the cap");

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

template <typename Format, int kChannels>
void RunChannels(ChannelWalk* walks, const ChunkControls& controls,
                 const ChannelIo<typename Format::Sample>* io) {
    kPathEntries<Format, kChannels>[static_cast<int>(ChosenPath())](walks, controls, io);
}

#define QV_RUN_CHANNELS(Format)                                              \
    template void RunChannels<Format, 1>(ChannelWalk*, const ChunkControls&, \
                                         const ChannelIo<Format::Sample>*);  \
    template void RunChannels<Format, 2>(ChannelWalk*, const ChunkControls&, \
                                         const ChannelIo<Format::Sample>*);
QV_RUN_CHANNELS(Pcm16Samples)
QV_RUN_CHANNELS(Pcm8Samples)
QV_RUN_CHANNELS(FloatSamples)
#undef QV_RUN_CHANNELS
