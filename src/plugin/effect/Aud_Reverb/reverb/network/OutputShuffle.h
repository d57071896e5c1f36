// The output stage's last step: a group's samples of every channel, shuffled into the buffer's
// frame order, written for the frames that are written.
#pragma once

#include <cstddef>
#include <cstring>
#include <utility>

#include "ChannelIo.h"
#include "ChunkControls.h"
#include "FrameLanes.h"
#include "RingSegments.h"

namespace network {

// A group's samples of one channel, as the buffer holds them.
template <typename Sample, int kFrames>
struct SampleLanes {
    typedef Sample Type __attribute__((vector_size(kFrames * sizeof(Sample))));
};

// A group's samples in buffer order: frame by frame, each frame's channels from the highest
// index down. Lane i of each channel's vector holds the group's frame kFrames - 1 - i.
template <int kChannels, int kFrames, typename Samples, size_t... kIndex>
[[gnu::always_inline]] inline auto InBufferOrder(const Samples* channel,
                                                 std::index_sequence<kIndex...>) {
    if constexpr (kChannels == 1) {
        return __builtin_shufflevector(channel[0], channel[0], (kFrames - 1 - int(kIndex))...);
    } else {
        // Of the two vectors joined (channel 1's, then channel 0's), frame n's channel 1 is
        // lane kFrames - 1 - n and its channel 0 lane 2 kFrames - 1 - n.
        return __builtin_shufflevector(
            channel[1], channel[0],
            (kIndex % 2 == 0 ? kFrames - 1 - int(kIndex / 2) : 2 * kFrames - 1 - int(kIndex / 2))...);
    }
}

// v = (u - lp) x wetOut + x x dryOut, to samples, for the frames that are written.
template <Isa kIsa, typename Format, int kChannels>
[[gnu::always_inline]] inline void WriteOutput(const ChunkControls& k,
                                               const double (*x)[kChunkFrames],
                                               const double (*wet)[kChunkFrames],
                                               const ChannelIo<typename Format::Sample>* io) {
    using Sample = typename Format::Sample;
    constexpr int kFrames = kGroupFrames<kIsa>;
    using Samples = typename SampleLanes<Sample, kFrames>::Type;
    // Every channel is written from the same frame on; a frame's first sample is the highest
    // channel's.
    const int first = io[0].firstWritten;
    Sample* const dst = io[kChannels - 1].dst;
    int f = first;
    for (; f + kFrames <= k.frames; f += kFrames) {
        const int r = LatestOfGroup<kFrames>(k, f);
        Samples channel[kChannels];
        for (int c = 0; c < kChannels; ++c) {
            channel[c] = __builtin_convertvector(
                Format::template FromNetwork<kIsa>(
                    LoadLanes<kFrames>(&wet[c][r]) * LoadLanes<kFrames>(&k[control::kWetOut][r]) +
                    LoadLanes<kFrames>(&x[c][r]) * LoadLanes<kFrames>(&k[control::kDryOut][r])),
                Samples);
        }
        const auto samples = InBufferOrder<kChannels, kFrames>(
            channel, std::make_index_sequence<kFrames * kChannels>());
        std::memcpy(dst + (f - first) * kChannels, &samples, sizeof samples);
    }
    for (; f < k.frames; ++f) {
        const int r = Latest(k, f);
        for (int c = 0; c < kChannels; ++c) {
            io[c].dst[(f - first) * kChannels] =
                Format::FromNetwork(wet[c][r] * k[control::kWetOut][r] + x[c][r] * k[control::kDryOut][r]);
        }
    }
}

}  // namespace network
