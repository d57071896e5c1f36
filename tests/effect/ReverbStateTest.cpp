/*
 * Checks how a reverb state is copied and disposed of on a host whose heap counts live handles and
 * locks, records calls and can fail a chosen one. The fixture builds states, runs the float kernel
 * on them and releases those listed in made_ when a test ends, where leftover handles or heap
 * faults fail the test. ContentsOf and HandlesOf split a state into what a copy must share with
 * its source and what it must not. The failure tests compare counts, contents and call order after
 * one refused allocation or lock.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "KernelControls.h"
#include "ReverbStateBuilder.h"
#include <qvhost/Host.h>
#include <qvhost/testing/FaultInjection.h>
#include "reverb/ReverbKernel.h"
#include "ReverbTexts.h"
#include "reverb/ReverbState.h"

namespace {

// Diffusion 70, Decay 60, Brightness 30, Dry Out 80, Wet Out 50, held.
constexpr KernelControls kControls = {{0.7, 0}, {0.6, 0}, {0.3, 0}, {0.8, 0}, {0.5, 0}};

using qvhost::HandleCall;
using qvhost::HandleOp;

constexpr LineLengths kLengths = {15, 29, 39, 46, 79};
// Handles and locks of one complete state: the record, two per line and the filter memory.
constexpr uint64_t kStateHandles = 1 + 2 * kLineCount + 1;
// The record's own handle holds no lock, so a state has one lock fewer than it has handles: with
// five lines, 12 handles and 11 locks.
constexpr uint64_t kStateLocks = 2 * kLineCount + 1;

// Everything a state holds, with positions as slot numbers so two states can be compared.
struct StateContents {
    uint32_t magic;
    uint8_t linesReady, filterReady;
    int32_t channels;
    double brightnessCoef;
    std::vector<float> rings;
    std::vector<ptrdiff_t> slots;
    std::vector<double> filter;
    std::vector<int32_t> taps;
    // Floats and doubles compare by value here, so 0.0 equals -0.0 and a NaN would make a snapshot
    // unequal even to itself.
    bool operator==(const StateContents&) const = default;
};

StateContents ContentsOf(const ReverbState& s) {
    StateContents c{s.magic, s.linesReady, s.filterReady, s.channels, s.brightnessCoef, {}, {}, {},
                    {}};
    for (const DelayLine& line : s.lines) {
        c.rings.insert(c.rings.end(), line.samples, line.samples + line.channels * line.length);
        for (int ch = 0; ch < line.channels; ++ch) {
            // The table holds one pointer per channel, then a second group of the same size. Their
            // difference does not depend on where the block lies; raw pointers would make a copy
            // differ from its source.
            c.slots.push_back(line.pointerTable[ch] - line.pointerTable[line.channels + ch]);
        }
    }
    c.filter.assign(s.filterMemory, s.filterMemory + s.channels);
    const auto* taps = reinterpret_cast<const int32_t*>(&s.taps);
    c.taps.assign(taps, taps + sizeof(s.taps) / sizeof(int32_t));
    return c;
}

// Every handle a state names.
std::vector<QvxMemHandle> HandlesOf(const ReverbState& s) {
    // Filter memory first, then rings and table for each line: the disposal test takes its
    // expected release order from this list. The record's own handle is not included.
    std::vector<QvxMemHandle> handles{s.filterHandle};
    for (const DelayLine& line : s.lines) {
        handles.push_back(line.samplesHandle);
        handles.push_back(line.tableHandle);
    }
    return handles;
}

class ReverbStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_.FillInRecord(in_, nullptr);
        in_.sourceSound.channels = 2;
        out_.destSound.channels = 2;
    }
    void TearDown() override {
        for (QvxMemHandle state : made_) DisposeReverbState(&in_, &out_, state);
        EXPECT_EQ(Heap().LiveHandles(), 0u);
        // GoogleTest evaluates the streamed text only on failure, so Faults()[0] is read only when
        // the list has an entry.
        EXPECT_TRUE(Heap().Faults().empty()) << Heap().Faults()[0];
    }

    qvhost::HandleHeap& Heap() { return host_.Heap(); }

    QvxMemHandle MakeState() {
        QvxMemHandle state = MakeReverbState(in_, 2, kLengths, 0.3);
        made_.push_back(state);
        return state;
    }

    // Runs `frames` stereo frames of a fixed ramp of values through the float kernel.
    std::vector<float> Run(QvxMemHandle state, bool firstCall, int32_t start, int32_t frames) {
        std::vector<float> src(2 * frames), dst(2 * frames);
        // The ramp depends on the absolute sample, so consecutive runs form one signal. After 300
        // frames from 0, a run from 300 begins at 600 % 37 = 8, right after the 7 on which the
        // first run ended. Values lie between -0.4 and about 0.57.
        for (int32_t i = 0; i < 2 * frames; ++i) src[i] = float((start * 2 + i) % 37) / 37 - 0.4f;
        in_.startSample = start;
        in_.durationSamples = frames;
        out_.startSample = start;
        EXPECT_EQ(ReverbKernel<FloatSamples>(&in_, &out_, firstCall, kControls, StateOf(state),
                                             src.data(), dst.data()),
                  0);
        return dst;
    }

    // A complete state that has already run a while, so rings, positions and filter are
    // all far from their fresh values.
    QvxMemHandle RunningState() {
        QvxMemHandle state = MakeState();
        Run(state, true, 0, 300);
        return state;
    }

    qvhost::Host host_;
    // Built from host_, so host_ must stay declared above it.
    qvhost::Host::Scope scope_{host_};
    QvxHostInRecord in_{};
    QvxHostOutRecord out_{};
    std::vector<QvxMemHandle> made_;
};

TEST_F(ReverbStateTest, CopyHoldsTheSameStateInHandlesOfItsOwn) {
    QvxMemHandle source = RunningState();
    QvxMemHandle copy = nullptr;
    ASSERT_EQ(CopyReverbState(&in_, &out_, source, &copy), 0);
    made_.push_back(copy);
    EXPECT_EQ(ContentsOf(*StateOf(copy)), ContentsOf(*StateOf(source)));
    for (QvxMemHandle mine : HandlesOf(*StateOf(copy))) {
        for (QvxMemHandle theirs : HandlesOf(*StateOf(source))) EXPECT_NE(mine, theirs);
    }
    EXPECT_NE(copy, source);
    // Sample memory stays locked; the record's own handle does not.
    EXPECT_EQ(Heap().LiveLocks(), 2 * kStateLocks);
}

TEST_F(ReverbStateTest, CopyContinuesExactlyAsItsSource) {
    QvxMemHandle source = RunningState();
    QvxMemHandle copy = nullptr;
    ASSERT_EQ(CopyReverbState(&in_, &out_, source, &copy), 0);
    made_.push_back(copy);
    // Blocks that are not locked may move between commands.
    Heap().MoveUnlockedBlocks();
    const std::vector<float> fromSource = Run(source, false, 300, 500);
    const std::vector<float> fromCopy = Run(copy, false, 300, 500);
    // Comparing bytes also tells 0.0 from -0.0; the factor 4 is the size of a float.
    EXPECT_EQ(std::memcmp(fromSource.data(), fromCopy.data(), fromSource.size() * 4), 0);
    EXPECT_EQ(ContentsOf(*StateOf(copy)), ContentsOf(*StateOf(source)));
}

TEST_F(ReverbStateTest, FailedCopyLeavesNothingAndTheSourceUnchanged) {
    QvxMemHandle source = RunningState();
    const StateContents before = ContentsOf(*StateOf(source));
    const std::vector<QvxMemHandle> sourceHandles = HandlesOf(*StateOf(source));
    // Every NewHandle of a copy (the record, ten line blocks, the filter memory), then every
    // LockHandle (ten line blocks, the filter memory).
    for (uint64_t which = 1; which <= kStateHandles + kStateLocks; ++which) {
        SCOPED_TRACE(which);
        // Passes 1 to 12 fail a NewHandle and 13 to 23 a LockHandle, so pass 13 fails lock 1.
        // Calls are counted from when the fault is armed, since the source has already made twelve
        // handles of its own.
        const bool failNew = which <= kStateHandles;
        if (failNew) {
            qvhost::testing::FaultInjection::FailNewHandleAt(Heap(), which);
        } else {
            qvhost::testing::FaultInjection::FailLockHandleAt(Heap(), which - kStateHandles);
        }
        out_ = QvxHostOutRecord{};
        // Starts as a non-null value that is no handle, so the null check shows that the failed
        // copy cleared it.
        QvxMemHandle copy = reinterpret_cast<QvxMemHandle>(&out_);
        EXPECT_EQ(CopyReverbState(&in_, &out_, source, &copy), 4);
        EXPECT_EQ(copy, nullptr);
        EXPECT_EQ(Heap().LiveHandles(), kStateHandles);
        EXPECT_EQ(Heap().LiveLocks(), kStateLocks);
        if (failNew) {
            EXPECT_EQ(out_.outFlags, 0x100u);
            EXPECT_STREQ(out_.message, kOutOfMemoryText);
        }
        EXPECT_EQ(ContentsOf(*StateOf(source)), before);
        EXPECT_EQ(HandlesOf(*StateOf(source)), sourceHandles);
        qvhost::testing::FaultInjection::FailNewHandleAt(Heap(), 0);
        qvhost::testing::FaultInjection::FailLockHandleAt(Heap(), 0);
    }
}

TEST_F(ReverbStateTest, FailedThirdLineReleasesTheTwoBeforeItLastFirstThenTheRecord) {
    QvxMemHandle source = RunningState();
    Heap().SetRecordCalls(true);
    // The record, lines 0 and 1 (two handles each), then line 2's rings.
    qvhost::testing::FaultInjection::FailNewHandleAt(Heap(), 1 + 2 + 2 + 1);
    QvxMemHandle copy = nullptr;
    EXPECT_EQ(CopyReverbState(&in_, &out_, source, &copy), 4);
    std::vector<QvxMemHandle> made;
    std::vector<HandleCall> released;
    for (const HandleCall& call : Heap().Calls()) {
        if (call.op == HandleOp::New && call.handle != nullptr) made.push_back(call.handle);
        if (call.op == HandleOp::Unlock || call.op == HandleOp::Dispose) released.push_back(call);
    }
    ASSERT_EQ(made.size(), 5u);
    // Lines go in reverse, but within a line the rings go before the table. The record goes last
    // because it names the other handles, and it gets no Unlock as it holds no lock.
    const std::vector<HandleCall> expected = {
        {HandleOp::Unlock, made[3], 0},  {HandleOp::Dispose, made[3], 0},
        {HandleOp::Unlock, made[4], 0},  {HandleOp::Dispose, made[4], 0},
        {HandleOp::Unlock, made[1], 0},  {HandleOp::Dispose, made[1], 0},
        {HandleOp::Unlock, made[2], 0},  {HandleOp::Dispose, made[2], 0},
        {HandleOp::Dispose, made[0], 0},
    };
    EXPECT_EQ(released, expected);
}

TEST_F(ReverbStateTest, CopyRefusesADamagedSourceWithoutAllocating) {
    QvxMemHandle source = MakeState();
    StateOf(source)->magic = 0x0BED4EAE;
    QvxMemHandle copy = reinterpret_cast<QvxMemHandle>(&out_);
    const uint64_t newCalls = Heap().NewHandleCalls();
    EXPECT_EQ(CopyReverbState(&in_, &out_, source, &copy), 3);
    // Running out of memory sets the result to null; a refused source leaves it untouched.
    EXPECT_EQ(copy, reinterpret_cast<QvxMemHandle>(&out_));
    EXPECT_EQ(out_.outFlags, 0x100u);
    EXPECT_STREQ(out_.message, kBadCacheText);
    EXPECT_EQ(Heap().NewHandleCalls(), newCalls);
    // Restored because the source is in made_ and TearDown still has to dispose of it.
    StateOf(source)->magic = kReverbStateMagic;
}

TEST_F(ReverbStateTest, DisposeReleasesExactlyWhatTheStateHolds) {
    Heap().SetRecordCalls(true);

    // Fresh from audio set-up: nothing but the record.
    QvxMemHandle fresh = in_.utilities->NewHandle(sizeof(ReverbState));
    std::memset(*fresh, 0, sizeof(ReverbState));
    StateOf(fresh)->magic = kReverbStateMagic;
    Heap().ClearCalls();
    EXPECT_EQ(DisposeReverbState(&in_, &out_, fresh), 0);
    EXPECT_EQ(Heap().Calls(), (std::vector<HandleCall>{{HandleOp::Dispose, fresh, 0}}));

    // Complete: filter memory, lines 0 to 4 (rings, then table), then the record.
    QvxMemHandle complete = MakeReverbState(in_, 2, kLengths, 0.3);
    std::vector<HandleCall> expected;
    // Listed before the release, while the record can still be read: 11 handles give 22 calls, and
    // the record's own Dispose makes 23.
    for (QvxMemHandle h : HandlesOf(*StateOf(complete))) {
        expected.push_back({HandleOp::Unlock, h, 0});
        expected.push_back({HandleOp::Dispose, h, 0});
    }
    expected.push_back({HandleOp::Dispose, complete, 0});
    Heap().ClearCalls();
    EXPECT_EQ(DisposeReverbState(&in_, &out_, complete), 0);
    EXPECT_EQ(Heap().Calls(), expected);

    // Lines made but no filter memory: the filter slot is not looked at.
    QvxMemHandle noFilter = MakeReverbState(in_, 1, kLengths, 0.3);
    // The filter block is released by hand and its stale handle stays in the record, so
    // filterReady alone says that it is gone. A second release would push the call list past 4 * 5
    // + 1 = 21.
    ReverbState* state = StateOf(noFilter);
    in_.utilities->UnlockHandle(state->filterHandle);
    in_.utilities->DisposeHandle(state->filterHandle);
    state->filterReady = 0;
    Heap().ClearCalls();
    EXPECT_EQ(DisposeReverbState(&in_, &out_, noFilter), 0);
    EXPECT_EQ(Heap().Calls().size(), 4u * kLineCount + 1);
    EXPECT_EQ(Heap().Calls().back(), (HandleCall{HandleOp::Dispose, noFilter, 0}));
}

}  // namespace
