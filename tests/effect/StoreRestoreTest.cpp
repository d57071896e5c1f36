/*
 * Runs StoreFeedbackState and RestoreFeedbackState against a cache whose two slots each serve one
 * sound format and hold two saved states. Fake callbacks note the copies and disposals and can be
 * told to fail. A typical test seeds a slot, makes one call, then checks the return code, the
 * flag, those notes and the cache's bytes. The cache and the fake states belong to the fixture, so
 * a test that leaves states in the cache clears it at the end, after undoing any failure it set
 * up.
 */
#include "cache/StoreRestore.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "CacheTestSupport.h"
#include "ReverbTexts.h"
#include <qvhost/Host.h>

namespace {

constexpr int32_t kRate = 44100;
// Stands both for "no saved state" and for "no entry chosen"; it cannot collide with a position or
// an entry index used here, since none is negative.
constexpr int32_t kEmpty = -1;
constexpr int32_t kPassTag = 77;

// Sample position at 44.1 kHz, cut to a whole number: Seconds(1.5) is 66150.
constexpr int32_t Seconds(double s) { return static_cast<int32_t>(s * kRate); }

class StoreRestoreTest : public CacheFixture {
protected:
    // Tag 77 cannot be mistaken for the seeded tags 1 and 2, so the tag of a copy shows which
    // state it was made from.
    StoreRestoreTest() { passState = states.Make(kPassTag); }
    ~StoreRestoreTest() override {
        EXPECT_EQ(FakeCacheStates::Tag(passState), kPassTag);  // the pass keeps its own state
    }

    // Claims slot `s` for `key` with saved states at the given positions (kEmpty: none). The
    // state of entry e is tagged e + 1.
    void Seed(int32_t s, const QvxSoundBuffer& key, int32_t position0, int32_t position1) {
        SetSlotFormat(s, key);
        CacheSlot& slot = cache.slots[s];
        const int32_t positions[2] = {position0, position1};
        for (int e = 0; e < 2; ++e) {
            // Overwrites whatever the entry held without disposing of it, so a slot should be
            // seeded only while it is empty.
            slot.entries[e] = positions[e] == kEmpty
                                  ? CacheEntry{nullptr, 0}
                                  : CacheEntry{states.Make(e + 1), positions[e]};
        }
    }

    // A return of 0 means only that nothing failed; whether the position was accepted is told by
    // the flag.
    QvxErrorCode Store(const QvxSoundBuffer& key, int32_t position, bool* stored) {
        return StoreFeedbackState(&in, &out, FakeCacheStates::kCallbacks, key,
                                  CacheEntry{passState, position}, &cache, stored);
    }
    QvxErrorCode Restore(const QvxSoundBuffer& key, int32_t position, CacheEntry* result,
                      bool* restored) {
        return RestoreFeedbackState(&in, &out, FakeCacheStates::kCallbacks, key, position,
                                    &cache, result, restored);
    }

    // The running pass's own state. Store offers it for copying, and the cache must not keep this
    // very handle.
    QvxMemHandle passState = nullptr;
};

TEST_F(StoreRestoreTest, StoreKeepsItsDistancesAndReplacesTheEarlierState) {
    // A position is accepted from 1 s into the sound (44100 samples, not 44099), and only if it is
    // far enough from the nearest saved state on either side: 1 s after an earlier one will do but
    // 0.5 s will not, 4 s before a later one will do but 3 s will not. With 10 s and 19.5 s saved,
    // 20 s is refused because of the 19.5 s. An accepted copy goes to the first empty entry, or
    // else replaces the state with the lowest position, entry 0 on a tie.
    const struct {
        const char* name;
        int32_t saved0, saved1;
        int32_t position;
        int filled;    // entry that receives the copy; kEmpty when nothing is stored
        int replaced;  // entry whose state is disposed of first; kEmpty for none
    } cases[] = {
        {"just under 1 s", kEmpty, kEmpty, 44099, kEmpty, kEmpty},
        {"exactly 1 s", kEmpty, kEmpty, 44100, 0, kEmpty},
        {"0.5 s after a saved state", Seconds(1.5), kEmpty, Seconds(2), kEmpty, kEmpty},
        {"1 s after a saved state", Seconds(1), kEmpty, Seconds(2), 1, kEmpty},
        {"3 s before a saved state", Seconds(5), kEmpty, Seconds(2), kEmpty, kEmpty},
        {"4 s before a saved state", Seconds(6), kEmpty, Seconds(2), 1, kEmpty},
        {"at a saved state", Seconds(2), kEmpty, Seconds(2), kEmpty, kEmpty},
        {"nearest earlier state decides", Seconds(10), Seconds(19.5), Seconds(20), kEmpty,
         kEmpty},
        {"nearest later state decides", Seconds(3), Seconds(30), Seconds(2), kEmpty, kEmpty},
        {"first empty entry", kEmpty, Seconds(10), Seconds(20), 0, kEmpty},
        {"replaces entry 0 at 10 s", Seconds(10), Seconds(20), Seconds(30), 0, 0},
        {"replaces entry 1 at 10 s", Seconds(20), Seconds(10), Seconds(30), 1, 1},
        {"equal positions replace entry 0", Seconds(10), Seconds(10), Seconds(30), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InitFeedbackCache(&cache);
        states.copiedFrom.clear();
        states.disposed.clear();
        Seed(0, kStereo16, c.saved0, c.saved1);
        // Starts at the other slot, so that a store moving it to 0 and a refusal leaving it alone
        // can be told apart.
        cache.lastSlot = 1;
        // Copied by value, because a successful store overwrites an entry and its old handle is
        // still needed to check the disposal.
        const CacheSlot before = cache.slots[0];
        const auto beforeBytes = BytesOf(cache);
        bool stored = c.filled == kEmpty;  // the opposite of what is expected

        EXPECT_EQ(Store(kStereo16, c.position, &stored), 0);

        EXPECT_EQ(stored, c.filled != kEmpty);
        if (c.filled == kEmpty) {
            EXPECT_TRUE(states.copiedFrom.empty());  // a rejected position costs no copy
            EXPECT_TRUE(states.disposed.empty());
            EXPECT_EQ(BytesOf(cache), beforeBytes);
        } else {
            EXPECT_EQ(states.copiedFrom, std::vector<QvxMemHandle>{passState});
            const std::vector<QvxMemHandle> disposed =
                c.replaced == kEmpty ? std::vector<QvxMemHandle>{}
                                     : std::vector<QvxMemHandle>{before.entries[c.replaced].state};
            EXPECT_EQ(states.disposed, disposed);
            const CacheEntry& entry = cache.slots[0].entries[c.filled];
            ASSERT_NE(entry.state, nullptr);
            // A different handle with the pass's tag shows that the entry holds a copy and does
            // not share the state with the pass.
            EXPECT_NE(entry.state, passState);
            EXPECT_EQ(FakeCacheStates::Tag(entry.state), kPassTag);
            EXPECT_EQ(entry.position, c.position);
            const CacheEntry& other = cache.slots[0].entries[1 - c.filled];
            EXPECT_EQ(other.state, before.entries[1 - c.filled].state);
            EXPECT_EQ(other.position, before.entries[1 - c.filled].position);
            EXPECT_EQ(cache.lastSlot, 0);
        }
        ClearFeedbackCache(&in, &out, FakeCacheStates::kCallbacks, &cache);
    }
}

TEST_F(StoreRestoreTest, StoreClaimsTheSlotEvenWhenThePositionIsTooEarly) {
    bool stored = true;
    // Position 100 is far below the 1 s minimum, yet the slot takes on the key's rate: claiming
    // comes before the distance check, and a refusal does not undo it.
    EXPECT_EQ(Store(kStereo16, 100, &stored), 0);
    EXPECT_FALSE(stored);
    EXPECT_EQ(cache.slots[0].rate, 44100.0);
    EXPECT_EQ(cache.slots[0].entries[0].state, nullptr);
}

TEST_F(StoreRestoreTest, ThirdFormatUnderOneSecondEvictsAndStoresNothing) {
    Seed(0, kStereo16, Seconds(10), Seconds(20));
    Seed(1, kMono16, Seconds(10), Seconds(20));
    // Noted before the call, which empties these entries.
    const QvxMemHandle evicted[2] = {cache.slots[1].entries[0].state,
                                  cache.slots[1].entries[1].state};
    // Marks slot 0 as the last one used, so the new format has to take slot 1.
    cache.lastSlot = 0;
    bool stored = true;

    // 24000 samples at 48 kHz are 0.5 s, too early to store. The eviction happens all the same, so
    // both old states are lost and nothing replaces them.
    EXPECT_EQ(Store(kStereoFloat48k, 24000, &stored), 0);

    EXPECT_FALSE(stored);
    EXPECT_EQ(states.disposed, (std::vector<QvxMemHandle>{evicted[0], evicted[1]}));
    EXPECT_TRUE(states.copiedFrom.empty());
    EXPECT_EQ(cache.slots[1].rate, 48000.0);
    EXPECT_EQ(cache.slots[1].format, 2);
    EXPECT_EQ(cache.slots[1].entries[0].state, nullptr);
    EXPECT_EQ(cache.slots[1].entries[1].state, nullptr);
    EXPECT_NE(cache.slots[0].entries[0].state, nullptr);
    // Only a completed store moves lastSlot; claiming slot 1 is not enough.
    EXPECT_EQ(cache.lastSlot, 0);
    ClearFeedbackCache(&in, &out, FakeCacheStates::kCallbacks, &cache);
}

TEST_F(StoreRestoreTest, FailedCopyLeavesTheChosenEntryEmpty) {
    const struct {
        const char* name;
        int32_t saved0, saved1;
        int chosen;
    } cases[] = {
        {"into an empty entry", Seconds(10), kEmpty, 1},
        {"over the earlier state", Seconds(10), Seconds(20), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InitFeedbackCache(&cache);
        Seed(0, kStereo16, c.saved0, c.saved1);
        cache.lastSlot = 1;
        const CacheEntry kept = cache.slots[0].entries[1 - c.chosen];
        // Set after seeding, so that it affects just the copy made by Store.
        states.copyResult = 4;
        bool stored = true;

        EXPECT_EQ(Store(kStereo16, Seconds(30), &stored), 4);

        EXPECT_FALSE(stored);
        // In the second case the state saved at 10 s is gone as well: it is disposed of before the
        // copy is tried, so a failed copy costs the old state. The entry must then read as empty
        // and not keep a stale handle.
        EXPECT_EQ(cache.slots[0].entries[c.chosen].state, nullptr);
        EXPECT_EQ(cache.slots[0].entries[c.chosen].position, 0);
        EXPECT_EQ(cache.slots[0].entries[1 - c.chosen].state, kept.state);
        EXPECT_EQ(cache.lastSlot, 1);
        states.copyResult = 0;
        ClearFeedbackCache(&in, &out, FakeCacheStates::kCallbacks, &cache);
    }
}

TEST_F(StoreRestoreTest, FailedDisposeOfTheReplacedStateStoresNothing) {
    Seed(0, kStereo16, Seconds(10), Seconds(20));
    // Makes the disposal of the 10 s state fail, which comes before any copy. Store must stop
    // there and pass the code 6 on.
    states.disposeResult = 6;
    bool stored = true;

    EXPECT_EQ(Store(kStereo16, Seconds(30), &stored), 6);

    EXPECT_FALSE(stored);
    EXPECT_TRUE(states.copiedFrom.empty());
    // The entry is emptied even though the disposal failed, so the cache does not use that handle
    // again.
    EXPECT_EQ(cache.slots[0].entries[0].state, nullptr);
    EXPECT_EQ(cache.slots[0].entries[0].position, 0);
    // Reset first, because the cleanup disposes of the remaining state through the same callbacks.
    states.disposeResult = 0;
    ClearFeedbackCache(&in, &out, FakeCacheStates::kCallbacks, &cache);
}

TEST_F(StoreRestoreTest, DamagedCacheIsReportedAndNothingMoves) {
    using Operation = std::function<QvxErrorCode(bool*)>;
    // The position 123 is a marker: it must still be there at the end, showing that a refused
    // restore does not touch the result.
    CacheEntry result{nullptr, 123};
    const struct {
        const char* name;
        Operation run;
    } cases[] = {
        {"store", [&](bool* flag) { return Store(kStereo16, Seconds(30), flag); }},
        {"restore", [&](bool* flag) { return Restore(kStereo16, Seconds(30), &result, flag); }},
    };
    // With an intact cache both operations would succeed at 30 s, so the wrong magic alone
    // explains the refusal.
    Seed(0, kStereo16, Seconds(10), kEmpty);
    cache.magic = 0xABCDEFAC;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken with the wrong magic in place, so the comparison also shows that the cache is
        // neither repaired nor initialised anew.
        const auto before = BytesOf(cache);
        // Cleared for each operation, so the second cannot pass on the flag left by the first.
        out.outFlags = 0;
        bool flag = true;

        EXPECT_EQ(c.run(&flag), 3);

        EXPECT_FALSE(flag);
        EXPECT_EQ(out.outFlags, 0x100u);
        EXPECT_STREQ(out.message, kBadCacheText);
        EXPECT_EQ(BytesOf(cache), before);
        EXPECT_TRUE(states.copiedFrom.empty());
        EXPECT_TRUE(states.disposed.empty());
    }
    EXPECT_EQ(result.position, 123);
    // The seeded state is still in the cache, so the magic is put back before the cleanup.
    cache.magic = kFeedbackCacheMagic;
    ClearFeedbackCache(&in, &out, FakeCacheStates::kCallbacks, &cache);
}

// A rate of 0.0 marks a free slot; a state filed under such a key would sit in a slot that the
// next format claims as free, and be handed to a sound it was never made for.
TEST_F(StoreRestoreTest, UnusableRateStoresAndRestoresNothing) {
    for (const double rate : kUnusableRates) {
        SCOPED_TRACE(rate);
        // The second key is zero in everything but the rate, so it could match a slot whose other
        // fields are zero. Position 30 s is late enough that only the rate can be the reason for
        // storing nothing.
        for (const QvxSoundBuffer& key :
             {CacheKey(rate, 2, QVX_FORMAT_PCM, 2), CacheKey(rate, 0, 0, 0)}) {
            const auto before = BytesOf(cache);
            bool flag = true;
            EXPECT_EQ(Store(key, Seconds(30), &flag), 0);
            EXPECT_FALSE(flag);
            // Unlike a position that is too early, an unusable rate does not even claim a slot.
            EXPECT_EQ(BytesOf(cache), before);

            CacheEntry result{nullptr, 0};
            flag = true;
            EXPECT_EQ(Restore(key, Seconds(30), &result, &flag), 0);
            EXPECT_FALSE(flag);
            EXPECT_EQ(result.state, nullptr);
        }
    }
    EXPECT_TRUE(states.copiedFrom.empty());
}

TEST_F(StoreRestoreTest, RestoreHandsOutACopyOfTheNearestEarlierState) {
    // The saved state with the highest position at or before the wanted one is chosen: for 15 s
    // that is 10 s, not 20 s, and a state exactly at 12 s serves 12 s. Later states are no use, so
    // 5 s finds nothing. No minimum distance applies, unlike in Store.
    const struct {
        const char* name;
        int32_t saved0, saved1;
        int32_t position;
        int chosen;  // kEmpty: nothing restored
    } cases[] = {
        {"15 s between 10 s and 20 s", Seconds(10), Seconds(20), Seconds(15), 0},
        {"5 s before both", Seconds(10), Seconds(20), Seconds(5), kEmpty},
        {"12 s with 10 s and 12 s", Seconds(10), Seconds(12), Seconds(12), 1},
        {"12 s with 12 s and 10 s", Seconds(12), Seconds(10), Seconds(12), 0},
        {"equal distances take entry 0", Seconds(10), Seconds(10), Seconds(15), 0},
        {"only entry 1 saved", kEmpty, Seconds(20), Seconds(25), 1},
        {"empty slot", kEmpty, kEmpty, Seconds(25), kEmpty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InitFeedbackCache(&cache);
        states.copiedFrom.clear();
        Seed(0, kStereo16, c.saved0, c.saved1);
        cache.lastSlot = 1;
        const auto before = BytesOf(cache);
        CacheEntry result{nullptr, 0};
        bool restored = c.chosen == kEmpty;

        EXPECT_EQ(Restore(kStereo16, c.position, &result, &restored), 0);

        EXPECT_EQ(restored, c.chosen != kEmpty);
        if (c.chosen == kEmpty) {
            EXPECT_TRUE(states.copiedFrom.empty());
            EXPECT_EQ(result.state, nullptr);
        } else {
            const CacheEntry& saved = cache.slots[0].entries[c.chosen];
            EXPECT_EQ(states.copiedFrom, std::vector<QvxMemHandle>{saved.state});
            ASSERT_NE(result.state, nullptr);
            EXPECT_NE(result.state, saved.state);
            EXPECT_EQ(FakeCacheStates::Tag(result.state), c.chosen + 1);
            // The result carries the position where the state was saved, not the one asked for: a
            // request for 15 s comes back with 10 s.
            EXPECT_EQ(result.position, saved.position);
            // The copy belongs to the caller, and clearing the cache would not reach it.
            host.Heap().Dispose(result.state);
        }
        // Only lastSlot may change, and only when a state was handed out.
        EXPECT_EQ(cache.lastSlot, c.chosen == kEmpty ? 1 : 0);
        // Put back to its starting value, so that the byte comparison covers all the rest of the
        // cache.
        cache.lastSlot = 1;
        EXPECT_EQ(BytesOf(cache), before);
        ClearFeedbackCache(&in, &out, FakeCacheStates::kCallbacks, &cache);
    }
}

TEST_F(StoreRestoreTest, RestoreForAFormatWithoutSlotClaimsNothing) {
    Seed(0, kStereo16, Seconds(10), kEmpty);
    const auto before = BytesOf(cache);
    CacheEntry result{nullptr, 0};
    bool restored = true;

    // The stereo state at 10 s would suit 15 s if formats were not compared. Unlike Store, Restore
    // leaves the free slot unclaimed.
    EXPECT_EQ(Restore(kMono16, Seconds(15), &result, &restored), 0);

    EXPECT_FALSE(restored);
    EXPECT_EQ(BytesOf(cache), before);
    EXPECT_TRUE(states.copiedFrom.empty());
    ClearFeedbackCache(&in, &out, FakeCacheStates::kCallbacks, &cache);
}

TEST_F(StoreRestoreTest, FailedRestoreCopyHandsOutNothing) {
    Seed(0, kStereo16, Seconds(10), kEmpty);
    cache.lastSlot = 1;
    const auto before = BytesOf(cache);
    states.copyResult = 4;
    CacheEntry result{nullptr, 0};
    bool restored = true;

    // A failed copy here costs nothing: the saved state stays, lastSlot stays at 1, and the caller
    // gets the error code with an empty result.
    EXPECT_EQ(Restore(kStereo16, Seconds(15), &result, &restored), 4);

    EXPECT_FALSE(restored);
    EXPECT_EQ(result.state, nullptr);
    EXPECT_EQ(result.position, 0);
    EXPECT_EQ(BytesOf(cache), before);
    states.copyResult = 0;
    ClearFeedbackCache(&in, &out, FakeCacheStates::kCallbacks, &cache);
}

TEST_F(StoreRestoreTest, FlagsAreOptional) {
    // Nothing is seeded: Store claims slot 0 by itself and fills its first entry, which the
    // restore at 15 s then finds. Both calls must work without a flag to write to.
    EXPECT_EQ(Store(kStereo16, Seconds(10), nullptr), 0);
    ASSERT_NE(cache.slots[0].entries[0].state, nullptr);

    CacheEntry result{nullptr, 0};
    EXPECT_EQ(Restore(kStereo16, Seconds(15), &result, nullptr), 0);
    ASSERT_NE(result.state, nullptr);
    EXPECT_EQ(result.position, Seconds(10));
    host.Heap().Dispose(result.state);
    ClearFeedbackCache(&in, &out, FakeCacheStates::kCallbacks, &cache);
}

}  // namespace
