/*
 * Calls the built effect's entry point with raw command numbers and checks the returned code, both
 * records, and the handles and string tables the host still holds. The two records live for a
 * whole test, so the global data handle that global setup stores in them is what later commands
 * find. Tests that set up global data end with global set-down, which releases the handle and the
 * string table. Failures are injected through the host, and the texts shown come from the out
 * record's message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "BuiltEffect.h"
#include "ReverbTexts.h"
#include "host/HostAbi.h"
#include <qvhost/testing/FaultInjection.h>

namespace {

// Flags present in outFlags before a command runs. They share no bit with the 0x90000010 that
// global setup adds, so a plain assignment in place of an OR would show.
constexpr uint32_t kHostBits = 0x00000021;

class EntryCommandsTest : public BuiltEffectTest {
protected:
    // Putting outFlags back to the host's bits lets a test see what the next command alone adds. A
    // failed assertion here leaves only this helper, not the test.
    void GlobalSetupOrFail() {
        ASSERT_EQ(Run(QVX_CMD_GLOBAL_SETUP), 0) << out_.message;
        out_.outFlags = kHostBits;
    }
    std::string Message() const { return out_.message; }
};

TEST_F(EntryCommandsTest, UnknownCommandsAnswerZeroAndTouchNothing) {
    GlobalSetupOrFail();
    // Filling the whole message makes even a single written byte visible. It also removes the
    // terminator, so Message() must not be used in this test.
    std::memset(out_.message, 'x', sizeof out_.message);
    QvxParamDef param{};
    QvxParamDef* params[1] = {&param};
    // The copies are taken after setup and the fill, so every command in the loop is compared with
    // the same starting point.
    const QvxHostInRecord inBefore = in_;
    const QvxHostOutRecord outBefore = out_;
    std::vector<int32_t> unknown = {2, 22, 23, 1000, -1, INT32_MIN, INT32_MAX};
    for (int32_t command = 9; command <= 18; ++command) unknown.push_back(command);
    for (const int32_t command : unknown) {
        SCOPED_TRACE(command);
        host_.Heap().SetRecordCalls(true);
        EXPECT_EQ(filterMain_(command, &in_, &out_, params, &param), 0);
        EXPECT_EQ(std::memcmp(&in_, &inBefore, sizeof in_), 0);
        EXPECT_EQ(std::memcmp(&out_, &outBefore, sizeof out_), 0);
        EXPECT_TRUE(host_.Heap().Calls().empty());
    }
    ASSERT_EQ(Run(QVX_CMD_GLOBAL_SETDOWN), 0);
}

TEST_F(EntryCommandsTest, KnownCommandWithoutRecordsIsRefused) {
    const int32_t known[] = {
        QVX_CMD_ABOUT,          QVX_CMD_GLOBAL_SETUP,     QVX_CMD_GLOBAL_SETDOWN,
        QVX_CMD_PARAMS_SETUP,   QVX_CMD_SEQUENCE_SETUP,   QVX_CMD_SEQUENCE_RESETUP,
        QVX_CMD_SEQUENCE_FLATTEN, QVX_CMD_SEQUENCE_SETDOWN, QVX_CMD_AUDIO_RENDER,
        QVX_CMD_AUDIO_SETUP,    QVX_CMD_AUDIO_SETDOWN};
    for (const int32_t command : known) {
        SCOPED_TRACE(command);
        // Each record is left out in turn, then both, so neither may be read before both pointers
        // are checked. Unknown commands, by contrast, answer 0.
        EXPECT_EQ(filterMain_(command, nullptr, &out_, nullptr, nullptr), QVX_ERR_BAD_STATE);
        EXPECT_EQ(filterMain_(command, &in_, nullptr, nullptr, nullptr), QVX_ERR_BAD_STATE);
        EXPECT_EQ(filterMain_(command, nullptr, nullptr, nullptr, nullptr), QVX_ERR_BAD_STATE);
    }
    EXPECT_EQ(host_.Heap().LiveHandles(), 0u);
}

TEST_F(EntryCommandsTest, GlobalSetupKeepsTheTableAndSetdownReleasesIt) {
    out_.outFlags = kHostBits;
    ASSERT_EQ(Run(QVX_CMD_GLOBAL_SETUP), 0);
    EXPECT_EQ(out_.version, 0x000B0001);
    EXPECT_EQ(out_.outFlags, kHostBits | 0x90000010u);
    ASSERT_NE(out_.globalData, nullptr);
    EXPECT_EQ(in_.globalData, out_.globalData);
    EXPECT_EQ(host_.Heap().Size(out_.globalData), 8u);
    EXPECT_EQ(host_.LiveStringTables(), 1u);

    // Moving the block makes a raw pointer kept since setup go stale, so set-down has to reach its
    // data through the handle.
    host_.Heap().MoveUnlockedBlocks();
    ASSERT_EQ(Run(QVX_CMD_GLOBAL_SETDOWN), 0);
    // Both records named the same handle, so both must be cleared or one would still point to a
    // disposed block.
    EXPECT_EQ(in_.globalData, nullptr);
    EXPECT_EQ(out_.globalData, nullptr);
    EXPECT_EQ(host_.Heap().LiveHandles(), 0u);
    EXPECT_EQ(host_.LiveStringTables(), 0u);
    EXPECT_TRUE(host_.Heap().Faults().empty());
}

TEST_F(EntryCommandsTest, SequenceCommandsShareTheirHandlers) {
    GlobalSetupOrFail();
    host_.Heap().SetRecordCalls(true);
    // What a command asked of the heap, without the handles' addresses.
    auto heapOps = [&](int32_t command) {
        host_.Heap().ClearCalls();
        EXPECT_EQ(Run(command), 0) << command;
        std::vector<std::pair<qvhost::HandleOp, uint64_t>> ops;
        for (const qvhost::HandleCall& call : host_.Heap().Calls()) {
            ops.emplace_back(call.op, call.bytes);
        }
        return ops;
    };
    const auto setup = heapOps(QVX_CMD_SEQUENCE_SETUP);
    EXPECT_NE(out_.sequenceData, nullptr);
    const auto flatten = heapOps(QVX_CMD_SEQUENCE_FLATTEN);
    EXPECT_EQ(out_.sequenceData, nullptr);
    const auto resetup = heapOps(QVX_CMD_SEQUENCE_RESETUP);
    EXPECT_NE(out_.sequenceData, nullptr);
    const auto setdown = heapOps(QVX_CMD_SEQUENCE_SETDOWN);
    EXPECT_EQ(out_.sequenceData, nullptr);

    EXPECT_FALSE(setup.empty());
    // Equal call lists show that resetup allocates just as setup does, and below that set-down
    // releases just as flatten does.
    EXPECT_EQ(resetup, setup);
    EXPECT_FALSE(flatten.empty());
    EXPECT_EQ(setdown, flatten);
    // The one handle left is the global data; the sequence handles are gone.
    EXPECT_EQ(host_.Heap().LiveHandles(), 1u);
    ASSERT_EQ(Run(QVX_CMD_GLOBAL_SETDOWN), 0);
}

struct SetupFailure {
    const char* what;
    QvxErrorCode loadStringsCode;
    // Makes the failing load leave a table behind, which the effect must then release although the
    // load reported an error.
    bool partialTable;
    bool failNewHandle;
    QvxErrorCode expected;
};

TEST_F(EntryCommandsTest, GlobalSetupFailureReleasesWhatItGotAndReportsNoHandle) {
    const SetupFailure cases[] = {
        {"LoadStrings fails", 7, false, false, 7},
        {"LoadStrings fails, leaving a partial table", 7, true, false, 7},
        {"NewHandle fails", 0, false, true, QVX_ERR_OUT_OF_MEMORY},
    };
    for (const SetupFailure& c : cases) {
        SCOPED_TRACE(c.what);
        // The third row passes code 0, so the strings load and the failure comes later, at
        // NewHandle; the loaded table must then be freed too.
        qvhost::testing::FaultInjection::FailLoadStringsWith(host_, c.loadStringsCode,
                                                             c.partialTable);
        qvhost::testing::FaultInjection::FailNewHandleAt(host_.Heap(), c.failNewHandle ? 1 : 0);
        // The records carry over from row to row, so each round starts from cleared handles and
        // known markers; version must still be 77 after a failure.
        in_.globalData = nullptr;
        out_.globalData = nullptr;
        out_.version = 77;
        out_.outFlags = kHostBits;

        EXPECT_EQ(Run(QVX_CMD_GLOBAL_SETUP), c.expected);
        EXPECT_EQ(out_.outFlags, kHostBits | QVX_OUT_FLAG_ERROR_MESSAGE);
        EXPECT_EQ(Message(), kInitFailedText);
        EXPECT_EQ(out_.version, 77);
        EXPECT_EQ(in_.globalData, nullptr);
        EXPECT_EQ(out_.globalData, nullptr);
        EXPECT_EQ(host_.LiveStringTables(), 0u);
        EXPECT_EQ(host_.Heap().LiveHandles(), 0u);
    }
    EXPECT_TRUE(host_.Heap().Faults().empty());
}

TEST_F(EntryCommandsTest, AboutPrintsTheVersionAndSetsNoFlag) {
    GlobalSetupOrFail();
    ASSERT_EQ(Run(QVX_CMD_ABOUT), 0);
    const std::string text = Message();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("Reverb, v1.6#{cr}#{cr}", 0), 0u) << text;
    const std::string ending = "#{cr}#{cr}Applies reverb to the audio of a layer.";
    // If the text were shorter, the subtraction below would wrap round and substr would throw.
    ASSERT_GE(text.size(), ending.size());
    EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
    EXPECT_EQ(out_.outFlags, kHostBits);
    ASSERT_EQ(Run(QVX_CMD_GLOBAL_SETDOWN), 0);
}

struct LocalisedAbout {
    const char* text;
    const char* shown;
};

TEST_F(EntryCommandsTest, LocalisedAboutTextTakesOnlyTheTwoNumbers) {
    // Only the first two %ld take a number, 1 and then 6, and %% becomes a single %. Everything
    // else is copied as it stands, so a translated text cannot make the effect read arguments that
    // do not exist. In "%%ld then %ld" the pair %% is consumed first, which leaves the 1 for the
    // later %ld.
    const LocalisedAbout cases[] = {
        {"Nachhall, v%ld.%ld", "Nachhall, v1.6"},
        {"v%ld.%ld %ld and %ld", "v1.6 %ld and %ld"},
        {"%s %n %d %p %lld %5ld v%ld", "%s %n %d %p %lld %5ld v1"},
        {"100%% sure, v%ld", "100% sure, v1"},
        {"%%ld then %ld", "%ld then 1"},
        {"no numbers", "no numbers"},
        {"trailing %", "trailing %"},
        {"cut %l", "cut %l"},
    };
    for (const LocalisedAbout& c : cases) {
        SCOPED_TRACE(c.text);
        // The text has to be in place before global setup, because that is when the strings are
        // loaded.
        host_.SetLocalisedText(0, c.text);
        GlobalSetupOrFail();
        ASSERT_EQ(Run(QVX_CMD_ABOUT), 0);
        EXPECT_EQ(Message(), c.shown);
        ASSERT_EQ(Run(QVX_CMD_GLOBAL_SETDOWN), 0);
    }
}

TEST_F(EntryCommandsTest, LongLocalisedAboutTextIsCutToTheMessage) {
    std::string extra;
    for (int i = 0; i < 200; ++i) extra += "%ld";
    host_.SetLocalisedText(0, "v%ld.%ld " + extra);
    GlobalSetupOrFail();
    ASSERT_EQ(Run(QVX_CMD_ABOUT), 0);
    // "v1.6 " takes 5 characters and 250 of the 600 in the tail follow, 255 in all. As 250 is 83
    // times 3 plus 1, the cut falls just after a %, in the middle of a placeholder.
    EXPECT_EQ(Message(), "v1.6 " + extra.substr(0, 250));
    ASSERT_EQ(Run(QVX_CMD_GLOBAL_SETDOWN), 0);
}

TEST_F(EntryCommandsTest, AboutAndSetdownWithoutGlobalDataTouchNothingOfTheHost) {
    // Global setup is skipped on purpose: About must then show its text without global data, and
    // set-down must accept that there is nothing to release.
    host_.Heap().SetRecordCalls(true);
    ASSERT_EQ(Run(QVX_CMD_ABOUT), 0);
    EXPECT_EQ(Message().rfind("Reverb, v1.6", 0), 0u);
    ASSERT_EQ(Run(QVX_CMD_GLOBAL_SETDOWN), 0);
    EXPECT_EQ(in_.globalData, nullptr);
    EXPECT_EQ(out_.globalData, nullptr);
    EXPECT_TRUE(host_.Heap().Calls().empty());
    EXPECT_TRUE(host_.Heap().Faults().empty());
}

}  // namespace
