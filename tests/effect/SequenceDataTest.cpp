/*
 * Drives the built effect through its sequence commands and checks who owns the sequence record
 * and the reverb states saved in it. Set-up and re-set-up must leave one fresh record in place of
 * whatever handle was there; flatten and set-down must release the record with its states and
 * clear the output's handle. The fixture runs global set-up first and counts the live handles
 * then, so a test can tell a leak from what the global data holds.
 */
#include "entry/SequenceData.h"

#include <gtest/gtest.h>

#include <cstring>

#include "BuiltEffect.h"
#include "ReverbStateBuilder.h"
#include "ReverbTexts.h"
#include "host/HostAbi.h"
#include <qvhost/testing/FaultInjection.h>

namespace {

constexpr const char* kLocalisedOutOfMemory = "Out of memory (localised).";

// Runs the built effect's sequence commands with global data in place, so texts come from the
// host's table. Each test runs for both commands of a pair, which must behave alike.
class SequenceDataTest : public BuiltEffectTest, public ::testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override {
        host_.SetLocalisedText(6, kLocalisedOutOfMemory);
        BuiltEffectTest::SetUp();
        ASSERT_EQ(Run(QVX_CMD_GLOBAL_SETUP), 0);
        // The effect returns its global data in the output record, and later commands find it in
        // the input record. Live handles are counted after that, so the global data is part of the
        // baseline.
        in_.globalData = out_.globalData;
        baseline_ = host_.Heap().LiveHandles();
    }
    void TearDown() override {
        if (in_.sequenceData != nullptr) Run(QVX_CMD_SEQUENCE_SETDOWN);
        Run(QVX_CMD_GLOBAL_SETDOWN);
        EXPECT_TRUE(host_.Heap().Faults().empty());
    }

    QvxErrorCode RunFresh(int32_t command) {
        // Clears what an earlier command reported, so the flags and text checked afterwards belong
        // to this one.
        out_.outFlags = 0;
        out_.message[0] = '\0';
        return Run(command);
    }

    SequenceData* Record() { return static_cast<SequenceData*>(*in_.sequenceData); }

    // Files complete reverb states in the record's cache, as render passes would have.
    void SaveStates(int count) {
        FeedbackCache& cache = Record()->cache;
        for (int i = 0; i < count; ++i) {
            // Two entries per slot: three states fill both entries of slot 0 and the first of slot
            // 1, with rates 44100, 44100 and 44101 and positions 44100, 88200 and 132300. The
            // count must stay within twice the number of slots.
            CacheSlot& slot = cache.slots[i / 2];
            slot.rate = 44100.0 + i / 2;
            slot.channels = 2;
            slot.format = QVX_FORMAT_PCM;
            slot.bytesPerSample = 2;
            QvxMemHandle state = MakeReverbState(in_, 2, LinesForMaxDelay(441), 0.1);
            // An ASSERT in a helper returns from the helper only; the test that called it goes on.
            ASSERT_NE(state, nullptr);
            slot.entries[i % 2] = {state, 44100 * (i + 1)};
        }
    }

    // A handle the effect did not make, filled with the heap's fresh byte.
    QvxMemHandle NewForeignHandle(uint64_t bytes) { return host_.Heap().New(bytes); }

    size_t baseline_ = 0;
};

using SequenceSetupTest = SequenceDataTest;
using SequenceReleaseTest = SequenceDataTest;

TEST_P(SequenceSetupTest, CreatesAnEmptyRecordInBothRecords) {
    ASSERT_EQ(RunFresh(GetParam()), 0);

    ASSERT_NE(in_.sequenceData, nullptr);
    EXPECT_EQ(out_.sequenceData, in_.sequenceData);
    EXPECT_EQ(host_.Heap().Size(in_.sequenceData), sizeof(SequenceData));
    EXPECT_EQ(host_.Heap().LiveLocks(), 0u);
    const SequenceData& data = *Record();
    EXPECT_EQ(data.magic, 0xBEEFFEEDu);
    const QvxParamStateStamp zero{};
    EXPECT_EQ(std::memcmp(data.paramState.bytes, zero.bytes, sizeof(zero.bytes)), 0);
    EXPECT_EQ(data.cache.magic, 0xABCDEFABu);
    EXPECT_EQ(data.cache.lastSlot, 0);
    for (const CacheSlot& slot : data.cache.slots) {
        EXPECT_EQ(slot.rate, 0.0);
        // The OR is zero only when all three fields are zero.
        EXPECT_EQ(slot.channels | slot.format | slot.bytesPerSample, 0);
        for (const CacheEntry& entry : slot.entries) {
            EXPECT_EQ(entry.state, nullptr);
            EXPECT_EQ(entry.position, 0);
        }
    }
    EXPECT_EQ(out_.outFlags, 0u);
}

// A record left from an earlier set-up still owns its saved states: they go with it.
TEST_P(SequenceSetupTest, ReplacesALiveRecordAndReleasesItsStates) {
    ASSERT_EQ(RunFresh(QVX_CMD_SEQUENCE_SETUP), 0);
    SaveStates(3);
    const QvxMemHandle old = in_.sequenceData;

    ASSERT_EQ(RunFresh(GetParam()), 0);

    EXPECT_FALSE(host_.Heap().IsLive(old));
    ASSERT_NE(in_.sequenceData, nullptr);
    EXPECT_EQ(out_.sequenceData, in_.sequenceData);
    EXPECT_EQ(Record()->cache.slots[0].entries[0].state, nullptr);
    // The old record and the handles of its three states are gone, which leaves the baseline and
    // the new record.
    EXPECT_EQ(host_.Heap().LiveHandles(), baseline_ + 1);
}

TEST_P(SequenceSetupTest, DisposesOfAForeignHandleWithoutReadingItsContents) {
    const struct {
        const char* name;
        uint64_t bytes;
        bool sequenceMagic;
    } cases[] = {
        {"smaller than a record", 4, false},
        {"record size, no magic", sizeof(SequenceData), false},
        {"record size, damaged cache", sizeof(SequenceData), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QvxMemHandle foreign = NewForeignHandle(c.bytes);
        // Matching size and magic leave only the uninitialised cache to show that this is no real
        // record.
        if (c.sequenceMagic) static_cast<SequenceData*>(*foreign)->magic = kSequenceDataMagic;
        in_.sequenceData = foreign;

        ASSERT_EQ(RunFresh(GetParam()), 0);

        EXPECT_FALSE(host_.Heap().IsLive(foreign));
        EXPECT_NE(in_.sequenceData, nullptr);
        EXPECT_EQ(host_.Heap().LiveHandles(), baseline_ + 1);
        EXPECT_EQ(out_.outFlags, 0u);
        // The next case overwrites in_.sequenceData, and a record left behind would raise its
        // handle count above baseline_ + 1.
        Run(QVX_CMD_SEQUENCE_SETDOWN);
    }
}

TEST_P(SequenceSetupTest, ReportsOutOfMemoryAndLeavesNothing) {
    const struct {
        const char* name;
        bool failLock;
    } cases[] = {{"no handle", false}, {"no address from the lock", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.failLock) {
            // This lock fails after the handle has been made, so the case also shows that the
            // handle is given back.
            qvhost::testing::FaultInjection::FailLockHandleAt(host_.Heap(), 1);
        } else {
            qvhost::testing::FaultInjection::FailNewHandleAt(host_.Heap(), 1);
        }

        EXPECT_EQ(RunFresh(GetParam()), 4);

        EXPECT_EQ(out_.outFlags, 0x100u);
        EXPECT_STREQ(out_.message, kLocalisedOutOfMemory);
        EXPECT_EQ(out_.sequenceData, nullptr);
        EXPECT_EQ(host_.Heap().LiveHandles(), baseline_);
        EXPECT_EQ(host_.Heap().LiveLocks(), 0u);
    }
}

TEST_P(SequenceReleaseTest, ReleasesEverySavedStateAndTheRecord) {
    ASSERT_EQ(RunFresh(QVX_CMD_SEQUENCE_SETUP), 0);
    // Four states occupy both entries of two slots, so a release that stopped at the first entry
    // or slot would leave handles above the baseline.
    SaveStates(4);
    const QvxMemHandle record = in_.sequenceData;

    EXPECT_EQ(RunFresh(GetParam()), 0);

    EXPECT_EQ(out_.sequenceData, nullptr);
    EXPECT_FALSE(host_.Heap().IsLive(record));
    EXPECT_EQ(host_.Heap().LiveHandles(), baseline_);
    EXPECT_EQ(host_.Heap().LiveLocks(), 0u);
}

TEST_P(SequenceReleaseTest, WithoutDataCallsNothing) {
    in_.sequenceData = nullptr;
    // Switched on after set-up, so a recorded call can only come from the command under test.
    host_.Heap().SetRecordCalls(true);
    host_.SetRecordSuiteCalls(true);

    EXPECT_EQ(RunFresh(GetParam()), 0);

    EXPECT_TRUE(host_.Heap().Calls().empty());
    EXPECT_TRUE(host_.SuiteCalls().empty());
    EXPECT_EQ(out_.outFlags, 0u);
}

TEST_P(SequenceReleaseTest, DamagedRecordIsReportedAndStillDisposedOf) {
    const struct {
        const char* name;
        bool foreignSize;
    } cases[] = {{"cache magic overwritten", false}, {"handle of another size", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.foreignSize) {
            in_.sequenceData = NewForeignHandle(8);
        } else {
            ASSERT_EQ(RunFresh(QVX_CMD_SEQUENCE_SETUP), 0);
            // The set-up commands replace a damaged handle without an error, but these report 3.
            // The cache has no saved states here, so the record is the one handle to release.
            Record()->cache.magic = 0;
        }
        const QvxMemHandle record = in_.sequenceData;
        // Filled in so that the null check below shows that the command cleared it.
        out_.sequenceData = record;

        EXPECT_EQ(RunFresh(GetParam()), 3);

        EXPECT_EQ(out_.outFlags, 0x100u);
        EXPECT_STREQ(out_.message, kBadCacheText);
        EXPECT_EQ(out_.sequenceData, nullptr);
        EXPECT_FALSE(host_.Heap().IsLive(record));
        EXPECT_EQ(host_.Heap().LiveHandles(), baseline_);
    }
}

// Each of the four set-up tests runs once per command, eight runs in total.
INSTANTIATE_TEST_SUITE_P(SetupAndResetup, SequenceSetupTest,
                         ::testing::Values(QVX_CMD_SEQUENCE_SETUP, QVX_CMD_SEQUENCE_RESETUP));
INSTANTIATE_TEST_SUITE_P(FlattenAndSetdown, SequenceReleaseTest,
                         ::testing::Values(QVX_CMD_SEQUENCE_FLATTEN, QVX_CMD_SEQUENCE_SETDOWN));

}  // namespace
