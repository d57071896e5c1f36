// What a pass starts with: the control values a host connects after activation and before
// the first run, and a change of a slider the effect fixes when a pass starts (the reverb's
// Reverb Time), which the bridge meets with a fresh pass from the host's worker and a
// crossfade, or without a worker only at the first run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "AllocationCounter.h"
#include "HeapProbe.h"
#include "TestHost.h"
#include "cli/CliTestSupport.h"

namespace lv2test {
namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;
// 20 ms at 48 kHz, the bridge's crossfade.
constexpr uint32_t kCrossfade = 960;

float Noise(uint32_t frame, int channel) {
    uint32_t x = frame * 2654435761u + static_cast<uint32_t>(channel) * 40503u + 1u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
}

// Block `block` of the noise, or silence before frame `from`.
void FillBlock(Instance& instance, uint32_t block, uint32_t from = 0) {
    for (int ch = 0; ch < instance.Channels(); ++ch) {
        for (uint32_t i = 0; i < kBlock; ++i) {
            const uint32_t frame = block * kBlock + i;
            instance.Input(ch)[i] = frame < from ? 0.0f : Noise(frame, ch);
        }
    }
}

void Append(std::vector<float>& out, Instance& instance) {
    out.insert(out.end(), instance.Output(0).begin(), instance.Output(0).begin() + kBlock);
}

using PassStart = clitest::CliTest;

TEST_F(PassStart, RenderingStartsAtTheValuesConnectedBeforeTheFirstRun) {
    ASSERT_EQ(Qvhost({"lv2", std::string(QV_FIXTURES_DIR) + "/c-gain.qvx", dir_.string()}).status,
              0);
    TestHost host(PathOf("qvx-c-gain.lv2"));
    // A muted gain is silent from frame 0, not ramping down from the default over a block.
    for (const std::string uri : {"urn:qvhost:QVX%20C%20Gain", "urn:qvhost:QVX%20C%20Gain-mono"}) {
        Instance gain(host, uri, kRate, kBlock);
        gain.Activate();
        gain.Control("gain") = 0.0f;
        FillBlock(gain, 0);
        gain.Run(kBlock);
        for (int ch = 0; ch < gain.Channels(); ++ch) {
            EXPECT_EQ(gain.Output(ch), std::vector<float>(kBlock, 0.0f)) << uri;
        }
    }
    // Values set after activation sound exactly as the same values set before it. So does a
    // Reverb Time without a worker, the pass opened again before any of it is heard; with one,
    // a fresh pass is asked for (and faded in as the next test shows).
    for (const bool worker : {true, false}) {
        SCOPED_TRACE(worker ? "with a worker" : "without a worker");
        const auto set = [&](Instance& reverb) {
            if (!worker) reverb.Control("reverb_time") = 300.0f;
            reverb.Control("dry_out") = 0.0f;
            reverb.Control("wet_out") = 200.0f;
        };
        std::vector<float> outputs[2];
        for (const bool before : {true, false}) {
            Instance reverb(host, kReverbUri, kRate, kBlock, worker);
            if (before) set(reverb);
            reverb.Activate();
            if (!before) set(reverb);
            for (uint32_t b = 0; b < 8; ++b) {
                FillBlock(reverb, b);
                reverb.Run(kBlock);
                Append(outputs[before], reverb);
                if (worker) {
                    EXPECT_EQ(reverb.Work(), 0u);
                }
            }
        }
        EXPECT_EQ(outputs[0], outputs[1]);
    }
    Instance reverb(host, kReverbUri, kRate, kBlock);
    reverb.Activate();
    reverb.Control("reverb_time") = 300.0f;
    reverb.Run(kBlock);
    EXPECT_EQ(reverb.Work(), 1u);
}

TEST(FreshPass, AReverbTimeChangeWhileRunningCrossfadesToAFreshPassWithoutAllocatingInRun) {
    TestHost host;
    Instance changed(host, kReverbUri, kRate, kBlock);
    Instance kept(host, kReverbUri, kRate, kBlock);   // stays at 100 ms
    Instance fresh(host, kReverbUri, kRate, kBlock);  // at 300 ms from the change on
    const auto* probe = static_cast<const qvlv2::HeapProbe*>(
        changed.Extension(qvlv2::kHeapProbeUri));
    ASSERT_NE(probe, nullptr);
    const uint64_t liveBefore = probe->liveHandles(changed.Handle());
    constexpr uint32_t kChangeBlock = 4;
    // The change is seen by run 4, the worker prepares the pass after it, and it fades in
    // from run 5 on.
    constexpr uint32_t kSwapFrame = (kChangeBlock + 1) * kBlock;
    fresh.Control("reverb_time") = 300.0f;
    for (Instance* instance : {&changed, &kept, &fresh}) instance->Activate();

    std::vector<float> out[3];
    std::vector<size_t> jobs;
    uint64_t allocations = 0;
    uint64_t newHandles = 0;
    for (uint32_t b = 0; b < 16; ++b) {
        if (b == kChangeBlock) changed.Control("reverb_time") = 300.0f;
        FillBlock(changed, b);
        FillBlock(kept, b);
        FillBlock(fresh, b, kSwapFrame);
        const uint64_t handles = probe->newHandleCalls(changed.Handle());
        {
            const AllocationCount count;
            changed.Run(kBlock);
            allocations += count.Calls();
        }
        newHandles += probe->newHandleCalls(changed.Handle()) - handles;
        kept.Run(kBlock);
        fresh.Run(kBlock);
        Append(out[0], changed);
        Append(out[1], kept);
        Append(out[2], fresh);
        jobs.push_back(changed.Work());
    }
    if (AllocationsCounted()) {
        EXPECT_EQ(allocations, 0u);
    }
    EXPECT_EQ(newHandles, 0u);
    // One preparation after the change, one closing of the old pass when the fade is over.
    std::vector<size_t> expectedJobs(16, 0);
    expectedJobs[kChangeBlock] = 1;
    expectedJobs[(kSwapFrame + kCrossfade - 1) / kBlock] = 1;
    EXPECT_EQ(jobs, expectedJobs);

    // Before the swap the old pass plays; along the fade a blend of the old and the new one;
    // after it the new pass alone, sample for sample a pass at 300 ms begun at the swap.
    const auto frames = [&](const std::vector<float>& v, size_t from, size_t to) {
        return std::vector<float>(v.begin() + static_cast<long>(from),
                                  v.begin() + static_cast<long>(to));
    };
    const size_t fadeEnd = (kSwapFrame + kCrossfade + kBlock - 1) / kBlock * kBlock;
    EXPECT_EQ(frames(out[0], 0, kSwapFrame), frames(out[1], 0, kSwapFrame));
    EXPECT_EQ(frames(out[0], fadeEnd, out[0].size()), frames(out[2], fadeEnd, out[2].size()));
    EXPECT_NE(frames(out[0], fadeEnd, out[0].size()), frames(out[1], fadeEnd, out[1].size()));
    for (size_t i = kSwapFrame; i < kSwapFrame + kCrossfade; ++i) {
        const float low = std::min(out[1][i], out[2][i]);
        const float high = std::max(out[1][i], out[2][i]);
        ASSERT_TRUE(out[0][i] >= low - 1e-6f && out[0][i] <= high + 1e-6f) << "frame " << i;
    }

    // A change whose pass is still being prepared at deactivation is dropped; the next
    // activation starts afresh at the port's value and everything is freed at the end.
    changed.Control("reverb_time") = 500.0f;
    changed.Run(kBlock);
    changed.Deactivate();
    changed.Activate();
    EXPECT_EQ(changed.Work(), 1u);
    changed.Run(kBlock);
    EXPECT_EQ(changed.Work(), 0u);
    changed.Deactivate();
    EXPECT_EQ(probe->liveHandles(changed.Handle()), liveBefore);
    EXPECT_TRUE(host.Messages().empty()) << host.Messages().front();
}

TEST(FreshPass, WithoutAWorkerAChangeWhileRunningWaitsForTheNextActivation) {
    TestHost host;
    Instance changed(host, kReverbUri, kRate, kBlock, false);
    Instance kept(host, kReverbUri, kRate, kBlock, false);
    ASSERT_EQ(host.Messages().size(), 2u);
    EXPECT_NE(host.Messages()[0].find("no LV2 worker, so a change of Reverb Time (ms) is heard "
                                      "only from the next activation"),
              std::string::npos)
        << host.Messages()[0];
    changed.Activate();
    kept.Activate();
    std::vector<float> out[2];
    for (uint32_t b = 0; b < 12; ++b) {
        if (b == 2) changed.Control("reverb_time") = 300.0f;
        for (Instance* instance : {&changed, &kept}) {
            FillBlock(*instance, b);
            instance->Run(kBlock);
        }
        Append(out[0], changed);
        Append(out[1], kept);
    }
    EXPECT_EQ(out[0], out[1]);
}

}  // namespace
}  // namespace lv2test
