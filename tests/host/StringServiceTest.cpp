/*
 * Calls the host's string service through the function pointers of an in record, as an effect
 * would. LoadStrings turns a key list into a table, GetString reads texts from it by index, and
 * ReleaseStrings gives it back. The host counts live tables and records bad releases, which lets
 * the tests find leaks and misuse. Localised texts and forced failures are set on the host before
 * the list is loaded.
 */
#include <gtest/gtest.h>

#include <vector>

#include <qvhost/Host.h>
#include <qvhost/testing/FaultInjection.h>

namespace {

constexpr uint64_t kAllBits = ~uint64_t{0};

// A key list with its storage. The list points into the entries of the same object, so a copy
// would still point at the original's entries.
struct KeyList {
    std::vector<QvxStringKeyEntry> entries;
    QvxStringKeyList list{};

    KeyList(std::vector<const char*> texts, uint64_t count) {
        for (const char* text : texts) entries.push_back({text, 0, 0, 0});
        // The end entry has no text and is added after the given ones, so a count that covers the
        // whole array is one more than the number of texts.
        entries.push_back({nullptr, kAllBits, kAllBits, 0});
        // The entries' address is taken after the last push_back, since growing the vector may
        // move them.
        list = {"KELO_Test", count, entries.data(), 0};
    }
};

class StringService : public testing::Test {
protected:
    void SetUp() override { host.FillInRecord(in, nullptr); }

    void* Load(const QvxStringKeyList* list, QvxErrorCode expected = 0) {
        qvhost::Host::Scope scope(host);
        // One slot serves both ways: it holds the list on entry and the table on return, or null
        // when loading fails without a partial table.
        void* slot = const_cast<QvxStringKeyList*>(list);
        EXPECT_EQ(in.LoadStrings(&slot, 4126), expected);
        return slot;
    }
    const char* Get(void* table, int32_t index) {
        qvhost::Host::Scope scope(host);
        return in.GetString(table, index, 0, 0);
    }
    // Takes the pointer by reference because the service sets the caller's variable to null.
    void Release(void*& table) {
        qvhost::Host::Scope scope(host);
        in.ReleaseStrings(&table);
    }

    qvhost::Host host;
    QvxHostInRecord in{};
};

TEST_F(StringService, ServesTheTextAfterTheEqualsSign) {
    // The count of 5 is four texts and the end entry. The text starts after the first equals sign,
    // so the third stays a=b; the fourth is empty but not null, unlike index 4, which is the end
    // entry.
    KeyList keys(
        {"$$$/T/0000=About %ld", "$$$/T/0001=Reverb Time (ms)", "$$$/T/0002=a=b", "$$$/T/0003="},
        5);
    void* table = Load(&keys.list);
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(Get(table, 0), "About %ld");
    EXPECT_STREQ(Get(table, 1), "Reverb Time (ms)");
    EXPECT_STREQ(Get(table, 2), "a=b");
    EXPECT_STREQ(Get(table, 3), "");
    EXPECT_EQ(Get(table, 4), nullptr);
    EXPECT_EQ(Get(table, -1), nullptr);
    EXPECT_EQ(host.LiveStringTables(), 1u);
    Release(table);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(host.LiveStringTables(), 0u);
}

TEST_F(StringService, StopsAtTheEndEntryOrTheCountWhicheverComesFirst) {
    // A count of 50 is far beyond the array, so the end entry has to stop the reading.
    KeyList longCount({"k0=zero", "k1=one"}, 50);
    void* table = Load(&longCount.list);
    EXPECT_STREQ(Get(table, 1), "one");
    EXPECT_EQ(Get(table, 2), nullptr);
    Release(table);

    // Here the count stops first, and the second text is out of reach although it is in the array.
    KeyList shortCount({"k0=zero", "k1=one"}, 1);
    table = Load(&shortCount.list);
    EXPECT_STREQ(Get(table, 0), "zero");
    EXPECT_EQ(Get(table, 1), nullptr);
    Release(table);
}

TEST_F(StringService, ServesLocalisedTextsByKeyOrIndex) {
    // One text is replaced by its key and one by its index; the first entry has neither and keeps
    // the text of the list.
    host.SetLocalisedText("$$$/T/0001", "Nachhallzeit (ms)");
    host.SetLocalisedText(2, "Diffusion (fr)");
    KeyList keys({"$$$/T/0000=About", "$$$/T/0001=Reverb Time (ms)", "$$$/T/0002=Diffusion"}, 4);
    void* table = Load(&keys.list);
    EXPECT_STREQ(Get(table, 0), "About");
    EXPECT_STREQ(Get(table, 1), "Nachhallzeit (ms)");
    EXPECT_STREQ(Get(table, 2), "Diffusion (fr)");
    Release(table);
}

TEST_F(StringService, RejectsMalformedLists) {
    QvxStringKeyList noEntries = {"bad", 3, nullptr, 0};
    QvxStringKeyList hugeCount = {"bad", kAllBits, nullptr, 0};
    EXPECT_EQ(Load(&noEntries, qvhost::kHostErrBadArgument), nullptr);
    EXPECT_EQ(Load(&hugeCount, qvhost::kHostErrBadArgument), nullptr);
    EXPECT_EQ(Load(nullptr, qvhost::kHostErrBadArgument), nullptr);
    // A rejected list leaves no table behind, so the caller has nothing to release.
    EXPECT_EQ(host.LiveStringTables(), 0u);
}

TEST_F(StringService, FailsOnRequestWithOrWithoutAPartialTable) {
    KeyList keys({"k0=zero"}, 2);
    qvhost::testing::FaultInjection::FailLoadStringsWith(host, 7);
    EXPECT_EQ(Load(&keys.list, 7), nullptr);

    // With the third argument true the call fails but still hands back a table, which counts as
    // live until the caller releases it.
    qvhost::testing::FaultInjection::FailLoadStringsWith(host, 7, true);
    void* partial = Load(&keys.list, 7);
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(host.LiveStringTables(), 1u);
    Release(partial);
    EXPECT_EQ(host.LiveStringTables(), 0u);

    // Code 0 switches the forced failure off, and the same list loads again.
    qvhost::testing::FaultInjection::FailLoadStringsWith(host, 0);
    void* table = Load(&keys.list);
    EXPECT_STREQ(Get(table, 0), "zero");
    Release(table);
}

TEST_F(StringService, ReportsAReleaseOfATableThatIsNotLive) {
    KeyList keys({"k0=zero"}, 2);
    void* table = Load(&keys.list);
    // Release nulls the variable it is given, so further copies of the address are needed to use
    // the table after its end.
    void* const stale = table;
    void* copy = table;
    Release(table);
    Release(copy);
    EXPECT_EQ(copy, nullptr);
    // The second release is recorded as one fault and still nulls the pointer; the first, proper
    // release adds none.
    EXPECT_EQ(host.StringFaults().size(), 1u);
    EXPECT_EQ(Get(stale, 0), nullptr);
}

}  // namespace
