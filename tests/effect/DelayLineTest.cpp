/*
 * These tests allocate, copy and free delay lines against a test host whose heap counts live
 * handles and locks, logs calls and can fail a chosen one. A delay line owns two locked handles:
 * one holds the sample rings of all channels back to back, the other a table of pointers into
 * those rings. Since the table stores addresses, a copy has to rebuild it for its own block. Each
 * failure case checks that whatever had been obtained is released and that the caller's line holds
 * no handles.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <qvhost/Host.h>
#include <qvhost/testing/FaultInjection.h>
#include "reverb/ReverbState.h"

namespace {

using qvhost::HandleCall;
using qvhost::HandleOp;

class DelayLineTest : public ::testing::Test {
protected:
    // Filling in the record supplies the host utilities that the allocation code and Utilities()
    // go through, so it must happen before either is used.
    void SetUp() override { host_.FillInRecord(in_, nullptr); }
    // A handle fault seen by the heap fails the test here even if its own checks passed. The first
    // fault is read only when the expectation fails, so an empty list is not indexed.
    void TearDown() override { EXPECT_TRUE(Heap().Faults().empty()) << Heap().Faults()[0]; }

    qvhost::HandleHeap& Heap() { return host_.Heap(); }
    const QvxHostUtilities& Utilities() { return *in_.utilities; }

    // The table holds one current position per channel, followed by one ring start per channel.
    // For two channels it reads position 0, position 1, start 0, start 1, which makes four
    // pointers or 32 bytes.
    static float** Positions(const DelayLine& line) { return line.pointerTable; }
    static float** RingStarts(const DelayLine& line) { return line.pointerTable + line.channels; }

    qvhost::Host host_;
    // Declared after the host so that it is destroyed before the host it refers to.
    qvhost::Host::Scope scope_{host_};
    QvxHostInRecord in_{};
    QvxHostOutRecord out_{};
};

// Ring bytes are channels x length x 4, and table bytes are channels x 2 x 8. Two channels of 1412
// samples give 11296 and 32. With no channels both sizes are 0, yet two handles are still made and
// locked, so such a line needs freeing like the others.
TEST_F(DelayLineTest, AllocationGivesZeroedRingsAndPositionsAtTheirStarts) {
    struct Case {
        int16_t channels;
        int32_t length;
        uint64_t ringBytes;
        uint64_t tableBytes;
    };
    for (const Case& c :
         {Case{2, 1412, 11296, 32}, Case{1, 1, 4, 16}, Case{2, 1, 8, 32}, Case{0, 99, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " x " << c.length);
        DelayLine line;
        ASSERT_EQ(AllocDelayLine(&in_, c.channels, c.length, &line), 0);
        EXPECT_EQ(line.channels, c.channels);
        EXPECT_EQ(line.length, c.length);
        EXPECT_EQ(Utilities().GetHandleSize(line.samplesHandle), c.ringBytes);
        EXPECT_EQ(Utilities().GetHandleSize(line.tableHandle), c.tableBytes);
        EXPECT_EQ(Heap().LiveLocks(), 2u);
        EXPECT_EQ(line.samples, *line.samplesHandle);
        EXPECT_EQ(line.pointerTable, *line.tableHandle);
        EXPECT_EQ(std::vector<float>(line.samples, line.samples + c.ringBytes / 4),
                  std::vector<float>(c.ringBytes / 4, 0.0f));
        for (int ch = 0; ch < c.channels; ++ch) {
            // The rings lie one after the other, so channel 1 of a line of length 1412 starts at
            // sample 1412.
            EXPECT_EQ(RingStarts(line)[ch], line.samples + ch * c.length);
            EXPECT_EQ(Positions(line)[ch], RingStarts(line)[ch]);
        }
        FreeDelayLine(&in_, &line);
        EXPECT_EQ(Heap().LiveHandles(), 0u);
    }
}

// A negative size gives code 4, the same as a failed allocation, but before the heap is asked for
// anything. A missing destination gives code 3 instead.
TEST_F(DelayLineTest, NegativeSizesAreRefusedWithoutAnyAllocation) {
    for (const auto& [channels, length] : {std::pair<int16_t, int32_t>{-1, 100}, {2, -5}}) {
        DelayLine line;
        EXPECT_EQ(AllocDelayLine(&in_, channels, length, &line), 4);
        EXPECT_EQ(line.samplesHandle, nullptr);
        EXPECT_EQ(line.tableHandle, nullptr);
    }
    EXPECT_EQ(Heap().NewHandleCalls(), 0u);
    DelayLine* none = nullptr;
    EXPECT_EQ(AllocDelayLine(&in_, 1, 10, none), 3);
}

TEST_F(DelayLineTest, FailedAllocationReleasesWhatItObtained) {
    // Two handles and two locks; fail each in turn.
    for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE(which);
        // Turns 0 and 1 fail the first and second NewHandle; turns 2 and 3 fail the first and
        // second LockHandle, hence which - 1.
        if (which < 2) {
            qvhost::testing::FaultInjection::FailNewHandleAt(Heap(), which + 1);
        } else {
            qvhost::testing::FaultInjection::FailLockHandleAt(Heap(), which - 1);
        }
        DelayLine line;
        EXPECT_EQ(AllocDelayLine(&in_, 2, 1412, &line), 4);
        EXPECT_EQ(Heap().LiveHandles(), 0u);
        EXPECT_EQ(Heap().LiveLocks(), 0u);
        EXPECT_EQ(line.samplesHandle, nullptr);
        EXPECT_EQ(line.tableHandle, nullptr);
        // Nothing is left for the caller: a second release makes no host call.
        Heap().SetRecordCalls(true);
        Heap().ClearCalls();
        FreeDelayLine(&in_, &line);
        EXPECT_TRUE(Heap().Calls().empty());
        Heap().SetRecordCalls(false);
        // Position 0 stands for no call, so both faults are switched off before the next turn.
        qvhost::testing::FaultInjection::FailNewHandleAt(Heap(), 0);
        qvhost::testing::FaultInjection::FailLockHandleAt(Heap(), 0);
    }
}

// The log fixes the order: the rings are made and locked before the table is requested, and after
// the failure they are unlocked before they are disposed of. The failed request is logged with a
// null handle, and no unlock or dispose follows for it.
TEST_F(DelayLineTest, FailedTableHandleUndoesTheRingsAndNothingElse) {
    Heap().SetRecordCalls(true);
    qvhost::testing::FaultInjection::FailNewHandleAt(Heap(), 2);
    DelayLine line;
    EXPECT_EQ(AllocDelayLine(&in_, 2, 1412, &line), 4);
    const std::vector<HandleCall>& calls = Heap().Calls();
    ASSERT_EQ(calls.size(), 5u);
    // The handle's value cannot be known beforehand, so it is taken from the first entry and used
    // to check that the later calls name the same one.
    const QvxMemHandle rings = calls[0].handle;
    EXPECT_EQ(calls[0], (HandleCall{HandleOp::New, rings, 11296}));
    EXPECT_EQ(calls[1], (HandleCall{HandleOp::Lock, rings, 0}));
    EXPECT_EQ(calls[2], (HandleCall{HandleOp::New, nullptr, 32}));
    EXPECT_EQ(calls[3], (HandleCall{HandleOp::Unlock, rings, 0}));
    EXPECT_EQ(calls[4], (HandleCall{HandleOp::Dispose, rings, 0}));
}

// The source has two rings of 12 samples, 24 floats in all, where sample i holds 0.5 * i, so a
// misplaced sample shows up.
class DelayLineCopyTest : public DelayLineTest {
protected:
    void SetUp() override {
        DelayLineTest::SetUp();
        ASSERT_EQ(AllocDelayLine(&in_, 2, 12, &source_), 0);
        for (int i = 0; i < 24; ++i) source_.samples[i] = 0.5f * i;
        // Channel 0 is moved off its start so that a copy which merely reset its positions would
        // be noticed.
        Positions(source_)[0] = RingStarts(source_)[0] + 5;
    }
    void TearDown() override {
        // The source is freed before the count is checked, so a test that forgets to free its own
        // copy fails here.
        FreeDelayLine(&in_, &source_);
        EXPECT_EQ(Heap().LiveHandles(), 0u);
        DelayLineTest::TearDown();
    }

    std::vector<float> SourceRings() const { return {source_.samples, source_.samples + 24}; }

    DelayLine source_;
};

TEST_F(DelayLineCopyTest, CopyStandsAtTheSameSlotsWithItsOwnStorage) {
    DelayLine copy;
    ASSERT_EQ(CopyDelayLine(&in_, &out_, "no memory", &source_, &copy), 0);
    EXPECT_EQ(copy.channels, 2);
    EXPECT_EQ(copy.length, 12);
    EXPECT_NE(copy.samplesHandle, source_.samplesHandle);
    EXPECT_NE(copy.tableHandle, source_.tableHandle);
    EXPECT_EQ(std::vector<float>(copy.samples, copy.samples + 24), SourceRings());
    EXPECT_EQ(RingStarts(copy)[0], copy.samples);
    EXPECT_EQ(RingStarts(copy)[1], copy.samples + 12);
    // Positions keep their offset but point into the new block: 5 for channel 0, which was moved,
    // and 12 for channel 1, still at its ring's start.
    EXPECT_EQ(Positions(copy)[0], copy.samples + 5);
    EXPECT_EQ(Positions(copy)[1], copy.samples + 12);
    // Both copied blocks stay locked, like the source's.
    EXPECT_EQ(Heap().LiveLocks(), 4u);

    // Writing to the copy must leave the source's sample 3 at 0.5 * 3 = 1.5, which shows that the
    // two share no storage.
    copy.samples[3] = -7.0f;
    EXPECT_EQ(source_.samples[3], 1.5f);
    FreeDelayLine(&in_, &copy);
}

TEST_F(DelayLineCopyTest, FailedCopyReleasesItsOwnHandlesAndLeavesTheSourceAlone) {
    const std::vector<float> rings = SourceRings();
    float* const sourcePosition = Positions(source_)[0];
    // Two clones (each one NewHandle) and two locks; fail each in turn.
    for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE(which);
        // Even turns fail a clone and odd turns a lock, each at position which / 2 + 1: turn 2
        // fails the second NewHandle and turn 3 the second LockHandle.
        const bool failClone = which % 2 == 0;
        if (failClone) {
            qvhost::testing::FaultInjection::FailNewHandleAt(Heap(), which / 2 + 1);
        } else {
            qvhost::testing::FaultInjection::FailLockHandleAt(Heap(), which / 2 + 1);
        }
        // The record is cleared each turn, since a message and flag left by a failed clone would
        // spoil the check after a failed lock.
        out_ = QvxHostOutRecord{};
        DelayLine copy;
        EXPECT_EQ(CopyDelayLine(&in_, &out_, "no memory", &source_, &copy), 4);
        EXPECT_EQ(copy.samplesHandle, nullptr);
        EXPECT_EQ(copy.tableHandle, nullptr);
        // The two handles and two locks that remain are the source's own.
        EXPECT_EQ(Heap().LiveHandles(), 2u);
        EXPECT_EQ(Heap().LiveLocks(), 2u);
        // A clone that gets no handle reports; a lock without address leaves that to the caller.
        EXPECT_EQ(out_.outFlags, failClone ? 0x100u : 0u);
        EXPECT_STREQ(out_.message, failClone ? "no memory" : "");
        EXPECT_EQ(SourceRings(), rings);
        EXPECT_EQ(Positions(source_)[0], sourcePosition);
        qvhost::testing::FaultInjection::FailNewHandleAt(Heap(), 0);
        qvhost::testing::FaultInjection::FailLockHandleAt(Heap(), 0);
    }
}

TEST_F(DelayLineCopyTest, CloneCopiesTheBytesIntoAnUnlockedHandle) {
    QvxMemHandle clone = nullptr;
    ASSERT_EQ(CloneMemHandle(&in_, &out_, "no memory", source_.samplesHandle, &clone), 0);
    // 24 floats of 4 bytes make 96.
    EXPECT_EQ(Utilities().GetHandleSize(clone), 96u);
    const float* bytes = static_cast<const float*>(*clone);
    EXPECT_EQ(std::vector<float>(bytes, bytes + 24), SourceRings());
    // Only the source's two locks are counted; a caller that needs a stable address must lock the
    // clone itself.
    EXPECT_EQ(Heap().LiveLocks(), 2u);
    Utilities().DisposeHandle(clone);
}

// A source whose block has no address cannot be copied from: out of memory, nothing left behind.
TEST_F(DelayLineTest, CloneOfABlockWithoutAddressFails) {
    QvxHostUtilities utilities = Utilities();
    // The size is answered here without asking the heap, which did not make this handle. The
    // changed table is a local copy, so the host's own utilities stay as they were.
    utilities.GetHandleSize = [](QvxMemHandle) -> uint64_t { return 64; };
    in_.utilities = &utilities;
    void* noBlock = nullptr;
    // The clone starts as a non-null value, so finding null afterwards proves that the failing
    // call wrote it.
    QvxMemHandle clone = reinterpret_cast<QvxMemHandle>(&out_);
    EXPECT_EQ(CloneMemHandle(&in_, &out_, "no memory", &noBlock, &clone), 4);
    EXPECT_EQ(clone, nullptr);
    EXPECT_EQ(out_.outFlags, 0x100u);
    EXPECT_STREQ(out_.message, "no memory");
    EXPECT_EQ(Heap().LiveHandles(), 0u);
}

}  // namespace
