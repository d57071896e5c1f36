// The bridge in a host's audio thread: two instances of the reverb, run on a thread other
// than the one that activated them, in blocks of 1, 64 and 4096 frames with Wet Out ramping,
// allocate nothing (neither memory nor host handles) and give finite samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#include "AllocationCounter.h"
#include "HeapProbe.h"
#include "TestHost.h"

namespace lv2test {
namespace {

using qvlv2::HeapProbe;

constexpr double kRate = 48000.0;
constexpr uint32_t kBlocks[] = {1, 64, 4096};
constexpr uint32_t kFramesPerSize = 8192;

// A count of zero below means something only if the counter sees what a thread allocates.
TEST(AllocationCount, SeesAnAllocationOnAnotherThread) {
    if (!AllocationsCounted()) GTEST_SKIP() << "the sanitizer's allocator is not counted here";
    const AllocationCount count;
    std::thread([] {
        void* volatile block = std::malloc(64);
        std::free(block);
    }).join();
    EXPECT_GE(count.Calls(), 1u);
}

void FillNoise(Instance& instance, uint32_t frames, uint32_t& seed) {
    for (int ch = 0; ch < instance.Channels(); ++ch) {
        for (uint32_t i = 0; i < frames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            instance.Input(ch)[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        }
    }
}

struct RunTally {
    uint64_t allocations = 0;
    uint64_t newHandles = 0;
    bool finite = true;
    std::vector<float> left;  // every output frame of channel 0
};

// Runs every block size on `instance`, the input prepared between blocks, the counters armed
// only around run.
RunTally RunBlocks(Instance& instance, const HeapProbe& probe) {
    RunTally tally;
    uint32_t seed = 1;
    uint32_t step = 0;
    for (const uint32_t block : kBlocks) {
        for (uint32_t done = 0; done < kFramesPerSize; done += block) {
            FillNoise(instance, block, seed);
            instance.Control("wet_out") = static_cast<float>(step++ % 400);
            const uint64_t handlesBefore = probe.newHandleCalls(instance.Handle());
            {
                const AllocationCount count;
                instance.Run(block);
                tally.allocations += count.Calls();
            }
            tally.newHandles += probe.newHandleCalls(instance.Handle()) - handlesBefore;
            for (uint32_t i = 0; i < block; ++i) {
                for (int ch = 0; ch < instance.Channels(); ++ch) {
                    tally.finite = tally.finite && std::isfinite(instance.Output(ch)[i]);
                }
                tally.left.push_back(instance.Output(0)[i]);
            }
        }
    }
    return tally;
}

TEST(RealTimeRun, TwoInstancesRunWithoutAllocatingOnAnotherThread) {
    TestHost host;
    for (const std::string& uri : {kReverbUri, kReverbMonoUri}) {
        SCOPED_TRACE(uri);
        Instance first(host, uri, kRate, 4096);
        Instance second(host, uri, kRate, 4096);
        const auto* probe = static_cast<const HeapProbe*>(first.Extension(qvlv2::kHeapProbeUri));
        ASSERT_NE(probe, nullptr);
        const uint64_t liveBeforeActivate = probe->liveHandles(first.Handle());
        first.Control("reverb_time") = 250.0f;
        second.Control("reverb_time") = 250.0f;
        first.Activate();
        second.Activate();
        const uint64_t liveAfterActivate = probe->liveHandles(first.Handle());

        RunTally a;
        RunTally b;
        std::thread audio([&] {
            a = RunBlocks(first, *probe);
            b = RunBlocks(second, *probe);
        });
        audio.join();

        if (AllocationsCounted()) {
            EXPECT_EQ(a.allocations, 0u);
            EXPECT_EQ(b.allocations, 0u);
        }
        EXPECT_EQ(a.newHandles + b.newHandles, 0u);
        EXPECT_EQ(probe->liveHandles(first.Handle()), liveAfterActivate);
        EXPECT_TRUE(a.finite && b.finite);
        // The instances share nothing: the same input and controls give the same output.
        EXPECT_EQ(a.left, b.left);
        EXPECT_NE(a.left, std::vector<float>(a.left.size(), 0.0f));

        // The pass's handles go with the deactivation, and the next activation starts afresh.
        first.Deactivate();
        EXPECT_EQ(probe->liveHandles(first.Handle()), liveBeforeActivate);
        EXPECT_GT(liveAfterActivate, liveBeforeActivate);
    }
    EXPECT_TRUE(host.Messages().empty()) << host.Messages().front();
}

}  // namespace
}  // namespace lv2test
