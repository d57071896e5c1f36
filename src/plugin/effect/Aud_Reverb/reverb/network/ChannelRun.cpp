#include "ChannelRun.h"

#include <iterator>

#include "FrameLanes.h"
#include "NetworkStages.h"
#include "SampleFormats.h"

// Dispatch: each path's entry runs the stages (NetworkStages.h) built for its instruction set,
// and the chosen path's entry runs every chunk. The target attribute cannot follow a template's
// argument, and clang takes no target pragma at an instantiation, so each path has an entry of
// its own. A chunk's entry, not the span's: flattened over the whole span the stages run slower.

namespace {

using network::RunChunk;

template <typename Format, int kChannels>
[[gnu::flatten]] void RunChunkBaseline(ChannelWalk* walks, const ChunkControls& controls,
                                       const ChannelIo<typename Format::Sample>* io) {
    RunChunk<Isa::kBaseline, Format, kChannels>(walks, controls, io);
}

#if REVERB_KERNEL_X86 && REVERB_KERNEL_PATH_CAP >= 1
// The same code for processors with AVX2, where four lanes of doubles fill one register.
template <typename Format, int kChannels>
[[gnu::target("avx2"), gnu::flatten]] void RunChunkAvx2(
    ChannelWalk* walks, const ChunkControls& controls, const ChannelIo<typename Format::Sample>* io) {
    RunChunk<Isa::kAvx2, Format, kChannels>(walks, controls, io);
}
#endif

#if REVERB_KERNEL_X86 && REVERB_KERNEL_PATH_CAP >= 2
// And for those with AVX-512, whose range and class instructions hold a slot in three steps.
template <typename Format, int kChannels>
[[gnu::target("avx2,avx512f,avx512vl,avx512dq"), gnu::flatten]] void RunChunkAvx512(
    ChannelWalk* walks, const ChunkControls& controls, const ChannelIo<typename Format::Sample>* io) {
    RunChunk<Isa::kAvx512, Format, kChannels>(walks, controls, io);
}
#endif

#if REVERB_KERNEL_NEON && REVERB_KERNEL_PATH_CAP >= 1
// On AArch64, whose Advanced SIMD every processor has: the baseline is the plain C++ code.
template <typename Format, int kChannels>
[[gnu::flatten]] void RunChunkNeon(ChannelWalk* walks, const ChunkControls& controls,
                                   const ChannelIo<typename Format::Sample>* io) {
    RunChunk<Isa::kNeon, Format, kChannels>(walks, controls, io);
}
#endif

// The entry of every path the build compiles, in the order of reverb_kernel_path::kPaths.
template <typename Format, int kChannels>
constexpr ChunkRun<Format, kChannels> kPathEntries[] = {
    RunChunkBaseline<Format, kChannels>,
#if REVERB_KERNEL_X86 && REVERB_KERNEL_PATH_CAP >= 1
    RunChunkAvx2<Format, kChannels>,
#endif
#if REVERB_KERNEL_X86 && REVERB_KERNEL_PATH_CAP >= 2
    RunChunkAvx512<Format, kChannels>,
#endif
#if REVERB_KERNEL_NEON && REVERB_KERNEL_PATH_CAP >= 1
    RunChunkNeon<Format, kChannels>,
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
ChunkRun<Format, kChannels> ChunkOnChosenPath() {
    return kPathEntries<Format, kChannels>[static_cast<int>(ChosenPath())];
}

#define QV_CHUNK_RUN(Format)                                              \
    template ChunkRun<Format, 1> ChunkOnChosenPath<Format, 1>();        \
    template ChunkRun<Format, 2> ChunkOnChosenPath<Format, 2>();
QV_CHUNK_RUN(Pcm16Samples)
QV_CHUNK_RUN(Pcm8Samples)
QV_CHUNK_RUN(FloatSamples)
#undef QV_CHUNK_RUN
