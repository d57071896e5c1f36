// What a pass starts with: the control values a host connects after activation and before
// the first run, and changes of a slider the effect fixes when a pass starts (the reverb's
// Reverb Time), which the bridge meets with a fresh pass that has run the recent input as its
// lead-in, and a crossfade, whether the host's worker is queued, runs inside schedule_work or
// is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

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

// Block `block` of the noise; with `bursts`, 100 ms of it every 400 ms and silence between.
void FillBlock(Instance& instance, uint32_t block, bool bursts = false) {
    for (int ch = 0; ch < instance.Channels(); ++ch) {
        for (uint32_t i = 0; i < kBlock; ++i) {
            const uint32_t frame = block * kBlock + i;
            const bool on = !bursts || (frame / 4800) % 4 == 0;
            instance.Input(ch)[i] = on ? Noise(frame, ch) : 0.0f;
        }
    }
}

void Append(std::vector<float>& out, Instance& instance) {
    out.insert(out.end(), instance.Output(0).begin(), instance.Output(0).begin() + kBlock);
}

std::vector<float> Frames(const std::vector<float>& v, size_t from, size_t to) {
    return {v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(to)};
}

double Rms(const std::vector<float>& v) {
    double sum = 0;
    for (const float x : v) sum += static_cast<double>(x) * x;
    return std::sqrt(sum / static_cast<double>(v.size()));
}

const char* Name(Worker worker) {
    switch (worker) {
        case Worker::kQueued: return "queued worker";
        case Worker::kInside: return "worker inside schedule_work";
        case Worker::kNone: return "no worker";
    }
    return "";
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
    // Values set after activation sound as the same values set before it: the reverb takes
    // its low-pass coefficient from Brightness at a pass's first block, so the first run
    // starts a fresh pass, heard at once inside schedule_work (nothing of the other has been
    // heard: no crossfade) and after a crossfade otherwise.
    for (const Worker worker : {Worker::kInside, Worker::kQueued, Worker::kNone}) {
        SCOPED_TRACE(Name(worker));
        constexpr uint32_t kBlocks = 12;
        std::vector<float> outputs[2];
        for (const bool before : {true, false}) {
            Instance reverb(host, kReverbUri, kRate, kBlock, worker);
            const auto set = [&] {
                reverb.Control("brightness") = 70.0f;
                reverb.Control("dry_out") = 0.0f;
                reverb.Control("wet_out") = 200.0f;
            };
            if (before) set();
            reverb.Activate();
            if (!before) set();
            for (uint32_t b = 0; b < kBlocks; ++b) {
                FillBlock(reverb, b);
                reverb.Run(kBlock);
                Append(outputs[before], reverb);
                if (worker == Worker::kQueued) reverb.Work();
                if (worker == Worker::kNone && b == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
            }
        }
        const size_t from = worker == Worker::kInside ? 0 : kBlock + kCrossfade;
        EXPECT_EQ(Frames(outputs[0], from, outputs[0].size()),
                  Frames(outputs[1], from, outputs[1].size()));
    }
    Instance reverb(host, kReverbUri, kRate, kBlock);
    reverb.Activate();
    reverb.Control("reverb_time") = 300.0f;
    reverb.Run(kBlock);
    EXPECT_EQ(reverb.Work(), 1u);
    // Without a host's worker the first run hands the pass to the bridge's own thread: it
    // allocates nothing (and so takes none of the host library's locks).
    Instance alone(host, kReverbUri, kRate, kBlock, Worker::kNone);
    alone.Activate();
    alone.Control("reverb_time") = 300.0f;
    FillBlock(alone, 0);
    const AllocationCount count(AllocationCount::Threads::kArmingThread);
    alone.Run(kBlock);
    if (AllocationsCounted()) {
        EXPECT_EQ(count.Calls(), 0u);
    }
}

// Reverb Time 100 -> 300 -> 1000 -> 50 ms, each change in the silence between bursts of noise.
TEST(FreshPass, EveryReverbTimeChangeKeepsTheTailWhateverTheWorker) {
    constexpr uint32_t kBlocks = 300;
    const std::vector<std::pair<uint32_t, float>> changes = {
        {0, 100.0f}, {60, 300.0f}, {140, 1000.0f}, {220, 50.0f}};
    TestHost host;
    // The reference: a pass at each Reverb Time from the start, fed the same input.
    std::vector<std::vector<float>> fixed(changes.size());
    for (size_t i = 0; i < changes.size(); ++i) {
        Instance instance(host, kReverbUri, kRate, kBlock);
        instance.Control("reverb_time") = changes[i].second;
        instance.Control("dry_out") = 0.0f;
        instance.Activate();
        for (uint32_t b = 0; b < kBlocks; ++b) {
            FillBlock(instance, b, true);
            instance.Run(kBlock);
            Append(fixed[i], instance);
        }
    }
    for (const Worker worker : {Worker::kQueued, Worker::kInside, Worker::kNone}) {
        SCOPED_TRACE(Name(worker));
        Instance changed(host, kReverbUri, kRate, kBlock, worker);
        changed.Control("dry_out") = 0.0f;
        changed.Activate();
        std::vector<float> out;
        std::vector<uint32_t> jobBlocks;
        uint64_t allocations = 0;
        for (uint32_t b = 0; b < kBlocks; ++b) {
            const auto change = std::find_if(changes.begin() + 1, changes.end(),
                                             [&](const auto& c) { return c.first == b; });
            if (change != changes.end()) changed.Control("reverb_time") = change->second;
            FillBlock(changed, b, true);
            {
                // Without a host worker the bridge's own thread prepares the pass meanwhile.
                const AllocationCount count(AllocationCount::Threads::kArmingThread);
                changed.Run(kBlock);
                allocations += count.Calls();
            }
            Append(out, changed);
            if (worker == Worker::kQueued) {
                for (size_t jobs = changed.Work(); jobs > 0; --jobs) jobBlocks.push_back(b);
            }
            // The bridge's own worker thread gets time to prepare the pass before the next run.
            if (worker == Worker::kNone && change != changes.end()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        }
        if (worker != Worker::kInside && AllocationsCounted()) {
            EXPECT_EQ(allocations, 0u);
        }
        // Inside schedule_work the fresh pass fades in from the block of the change, otherwise
        // from the next one; after the fade it is, sample for sample, a pass that ran at its
        // Reverb Time from the start: the tail of the earlier input is kept.
        const uint32_t delay = worker == Worker::kInside ? 0 : 1;
        EXPECT_EQ(Frames(out, 0, changes[1].first * kBlock),
                  Frames(fixed[0], 0, changes[1].first * kBlock));
        for (size_t i = 1; i < changes.size(); ++i) {
            SCOPED_TRACE(changes[i].second);
            const size_t swap = (changes[i].first + delay) * kBlock;
            const size_t end = i + 1 < changes.size() ? changes[i + 1].first * kBlock : out.size();
            EXPECT_EQ(Frames(out, swap + kCrossfade, end), Frames(fixed[i], swap + kCrossfade, end));
            EXPECT_GT(Rms(Frames(fixed[i], swap, swap + 4800)), 1e-3);  // a tail, not silence
            // Along the fade, a blend of the old tail and the new one.
            for (size_t f = swap; f < swap + kCrossfade; ++f) {
                const float low = std::min(fixed[i - 1][f], fixed[i][f]);
                const float high = std::max(fixed[i - 1][f], fixed[i][f]);
                ASSERT_TRUE(out[f] >= low - 1e-6f && out[f] <= high + 1e-6f) << "frame " << f;
            }
        }
        if (worker == Worker::kQueued) {
            // Each change: a preparation, and the old pass closed once the fade is over.
            std::vector<uint32_t> expected;
            for (size_t i = 1; i < changes.size(); ++i) {
                const uint32_t swap = (changes[i].first + 1) * kBlock;
                expected.push_back(changes[i].first);
                expected.push_back((swap + kCrossfade - 1) / kBlock);
            }
            EXPECT_EQ(jobBlocks, expected);
        }
    }
    EXPECT_TRUE(host.Messages().empty()) << host.Messages().front();
}

// A Reverb Time that moves all the time asks for pass after pass; each starts with the
// recent input's tail, so the reverb builds up as at a fixed Reverb Time.
TEST(FreshPass, AReverbTimeRampKeepsTheReverbsLevel) {
    constexpr uint32_t kBlocks = 400;  // 2.1 s
    TestHost host;
    for (const Worker worker : {Worker::kQueued, Worker::kInside}) {
        SCOPED_TRACE(Name(worker));
        Instance ramped(host, kReverbUri, kRate, kBlock, worker);
        Instance fixed(host, kReverbUri, kRate, kBlock);
        fixed.Control("reverb_time") = 300.0f;  // the ramp's mean
        for (Instance* instance : {&ramped, &fixed}) {
            instance->Control("dry_out") = 0.0f;
            instance->Activate();
        }
        std::vector<float> out[2];
        for (uint32_t b = 0; b < kBlocks; ++b) {
            ramped.Control("reverb_time") = 100.0f + 400.0f * static_cast<float>(b) / kBlocks;
            FillBlock(ramped, b);
            FillBlock(fixed, b);
            ramped.Run(kBlock);
            fixed.Run(kBlock);
            if (worker == Worker::kQueued) ramped.Work();
            Append(out[0], ramped);
            Append(out[1], fixed);
        }
        const size_t from = out[0].size() / 2;
        const double ratio =
            Rms(Frames(out[0], from, out[0].size())) / Rms(Frames(out[1], from, out[1].size()));
        EXPECT_NEAR(20 * std::log10(ratio), 0.0, 3.0);
    }
}

TEST(FreshPass, AChangeStillBeingPreparedAtDeactivationIsDropped) {
    TestHost host;
    Instance changed(host, kReverbUri, kRate, kBlock);
    const auto* probe =
        static_cast<const qvlv2::HeapProbe*>(changed.Extension(qvlv2::kHeapProbeUri));
    ASSERT_NE(probe, nullptr);
    const uint64_t liveBefore = probe->liveHandles(changed.Handle());
    changed.Activate();
    changed.Control("reverb_time") = 500.0f;
    changed.Run(kBlock);
    changed.Deactivate();
    // The next activation starts afresh at the port's value and everything is freed at the end.
    changed.Activate();
    EXPECT_EQ(changed.Work(), 1u);
    changed.Run(kBlock);
    EXPECT_EQ(changed.Work(), 0u);
    changed.Deactivate();
    EXPECT_EQ(probe->liveHandles(changed.Handle()), liveBefore);
    EXPECT_TRUE(host.Messages().empty()) << host.Messages().front();
}

}  // namespace
}  // namespace lv2test
