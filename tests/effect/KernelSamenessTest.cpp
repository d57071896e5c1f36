// The shipped kernel gives the literal kernel's samples and leaves its state, bit for bit: on
// the runs recorded in tests/effect/kernel-fixture, and on random states, sliders and block sizes.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "KernelFixtureRuns.h"
#include "reverb/network/ChannelRun.h"
#include <qvhost/Host.h>

namespace {

struct Recorded {
    uint64_t output;
    uint64_t state;
    std::string tail;  // the output's last bytes in hex
};

std::map<std::string, Recorded> ReadFixture() {
    std::map<std::string, Recorded> recorded;
    std::ifstream file(QV_SOURCE_DIR "/tests/effect/kernel-fixture/literal-kernel.txt");
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string name;
        Recorded r;
        fields >> name >> std::hex >> r.output >> r.state >> r.tail;
        recorded[name] = r;
    }
    return recorded;
}

std::string TailHex(const std::vector<uint8_t>& bytes, size_t hexChars) {
    std::string hex;
    char two[3];
    for (size_t i = bytes.size() - hexChars / 2; i < bytes.size(); ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        hex += two;
    }
    return hex;
}

// Every code path of the shipped kernel this processor runs, each in turn.
std::vector<Isa> RunnablePaths() {
    std::vector<Isa> paths;
    for (const reverb_kernel_path::PathRow& row : reverb_kernel_path::kPaths) {
        if (KernelPathRuns(row.isa)) paths.push_back(row.isa);
    }
    return paths;
}

std::string PathName(Isa path) { return reverb_kernel_path::Name(path); }

// A capped build (-DQV_KERNEL_ISA) runs no path above its cap, whatever the processor has.
TEST(KernelPathTest, NoPathRunsAboveTheBuildsCap) {
    EXPECT_LE(reverb_kernel_path::BestOnThisProcessor(), reverb_kernel_path::kCap);
    for (const reverb_kernel_path::PathRow& row : reverb_kernel_path::kPaths) {
        if (row.isa > reverb_kernel_path::kCap) {
            EXPECT_FALSE(UseKernelPath(row.isa));
        }
    }
    EXPECT_TRUE(KernelPathRuns(Isa::kBaseline));
}

class KernelSamenessTest : public ::testing::Test {
protected:
    void SetUp() override { host_.FillInRecord(in_, nullptr); }
    void TearDown() override { UseKernelPath(RunnablePaths().back()); }

    qvhost::Host host_;
    qvhost::Host::Scope scope_{host_};
    QvxHostInRecord in_{};
};

TEST_F(KernelSamenessTest, BothKernelsGiveTheRecordedLiteralOutcome) {
    const std::map<std::string, Recorded> recorded = ReadFixture();
    const std::vector<KernelRun> runs = KernelFixtureRuns();
    ASSERT_EQ(recorded.size(), runs.size()) << "tests/effect/kernel-fixture/literal-kernel.txt";
    for (const KernelRun& run : runs) {
        SCOPED_TRACE(run.name);
        ASSERT_EQ(recorded.count(run.name), 1u);
        const Recorded& expected = recorded.at(run.name);
        std::vector<std::pair<std::string, RunOutcome>> outcomes = {
            {"literal", CarryOut<LiteralKernels>(in_, run)}};
        for (Isa path : RunnablePaths()) {
            ASSERT_TRUE(UseKernelPath(path));
            outcomes.emplace_back(PathName(path), CarryOut<ShippedKernels>(in_, run));
        }
        for (const auto& [kernel, outcome] : outcomes) {
            SCOPED_TRACE(kernel);
            ASSERT_FALSE(outcome.output.empty());
            EXPECT_EQ(TailHex(outcome.output, expected.tail.size()), expected.tail);
            EXPECT_EQ(Digest(outcome.output), expected.output);
            EXPECT_EQ(Digest(outcome.state), expected.state);
        }
    }
}

KernelRun RandomRun(uint32_t seed) {
    using kernel_runs::Next;
    using kernel_runs::Uniform;
    KernelRun run;
    run.name = "random " + std::to_string(seed);
    run.seed = seed;
    run.type = static_cast<SampleType>(Next(seed) % 3);
    run.channels = static_cast<int16_t>(1 + Next(seed) % 2);
    // Reverb Times from 0 ms (rings of one slot) through rings of a few slots and taps a few
    // frames apart (groups of frames on the edge of what the rings allow) to 5 s.
    const int32_t delays[] = {0, 3, 10, 45, 150, 200, 300, 1000, 4410, 44100, 220500};
    const int32_t base = delays[Next(seed) % 11];
    run.lengths = LinesForMaxDelay(base + int32_t(Next(seed) % (base / 8 + 1)));
    const auto control = [&] {
        const double value = Uniform(seed) * 0.5 + 0.5;
        const double step = Next(seed) % 2 == 0 ? 0.0 : Uniform(seed) * 2e-4;
        return Control{value, step};
    };
    run.controls = {control(), control(), control(), control(), control()};
    run.controls.decay.value *= 0.8;
    run.frames = 1 + int32_t(Next(seed) % 9000);
    run.leadIn = int32_t(Next(seed) % (run.frames / 2 + 1));
    run.startFrame = int32_t(Next(seed) % 6000) - 3000;
    const int32_t sizes[] = {1, 2, 3, 5, 64, 257, 1024, 4096};
    for (uint32_t n = 1 + Next(seed) % 3; n > 0; --n) run.blocks.push_back(sizes[Next(seed) % 8]);
    run.randomStart = Next(seed) % 2 == 0;
    run.wildTaps = run.randomStart && Next(seed) % 4 == 0;
    return run;
}

void ExpectShippedEqualsLiteral(QvxHostInRecord& in, const KernelRun& run) {
    SCOPED_TRACE(run.name);
    const RunOutcome literal = CarryOut<LiteralKernels>(in, run);
    ASSERT_FALSE(literal.state.empty());
    for (Isa path : RunnablePaths()) {
        SCOPED_TRACE(PathName(path));
        ASSERT_TRUE(UseKernelPath(path));
        const RunOutcome shipped = CarryOut<ShippedKernels>(in, run);
        EXPECT_EQ(shipped.results, literal.results);
        EXPECT_TRUE(shipped.output == literal.output);
        EXPECT_TRUE(shipped.state == literal.state);
    }
}

TEST_F(KernelSamenessTest, RandomRunsMatchTheLiteralKernel) {
    for (uint32_t seed = 1; seed <= 80; ++seed) ExpectShippedEqualsLiteral(in_, RandomRun(seed));
}

// Line 3's last far slot on its oldest, which the frame reads before that section writes it:
// a group may not run the last section first there, however far apart the frames' slots lie.
TEST_F(KernelSamenessTest, GroupsKeepAFramesOrderOnASlotTwoStagesShare) {
    KernelRun run = RandomRun(1);
    run.name = "line 3's last section on its oldest slot";
    run.type = SampleType::kFloat;
    run.channels = 2;
    run.lengths = LinesForMaxDelay(199);
    run.line3Taps = {{10, 60, 100, 140, 170, 199}};
    run.frames = 3000;
    run.leadIn = 0;
    run.blocks = {4096};
    run.randomStart = true;
    run.wildTaps = false;
    ExpectShippedEqualsLiteral(in_, run);
}

// The same where ring values are flushed below the float normal range and held at the slot
// limit: the fast paths must saturate and flush exactly where the literal network does.
TEST_F(KernelSamenessTest, RandomRunsAtTheEdgesOfTheSlotRangeMatchTheLiteralKernel) {
    for (uint32_t seed = 1001; seed <= 1060; ++seed) {
        KernelRun run = RandomRun(seed);
        run.name += " at the edges";
        run.randomStart = run.extremes = true;
        run.controls.decay.value = 0.9 + 0.1 * (seed % 2);  // loops that grow, or hold
        // Brightness 0 keeps the input low-pass on its memory alone.
        run.controls.brightness.value = seed % 3 == 0 ? 0.0 : 1.0;
        ExpectShippedEqualsLiteral(in_, run);
    }
}

}  // namespace
