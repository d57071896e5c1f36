/*
 * Exercises a two-slot cache that keeps two saved states per sound format. A lookup finds a
 * format's slot or, when told to claim, takes a free one or evicts one; the clears dispose what
 * the slots hold. Fake callbacks record disposed handles in order and can be made to fail, and
 * byte snapshots show what a call must leave alone. States put in by Fill are live host handles,
 * so a test that fills slots ends by clearing the cache with disposal working.
 */
#include "cache/FeedbackCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "CacheTestSupport.h"
#include "ReverbTexts.h"
#include <qvhost/Host.h>

namespace {

class FeedbackCacheTest : public CacheFixture {
protected:
    // Gives slot `s` the format of `key` and two saved states tagged `firstTag` and the next.
    void Fill(int32_t s, const QvxSoundBuffer& key, int32_t firstTag) {
        SetSlotFormat(s, key);
        CacheSlot& slot = cache.slots[s];
        // Positions are non-zero and differ, so an entry that was reset, or mixed up with its
        // neighbour, shows in the checks.
        slot.entries[0] = {states.Make(firstTag), 441000};
        slot.entries[1] = {states.Make(firstTag + 1), 882000};
    }

    // A miss is not an error: the code stays 0 and the index comes back as -1. The start value 99
    // is no valid answer, so a call that leaves the index unwritten fails the caller's check.
    int32_t Find(bool claim, const QvxSoundBuffer& key, QvxErrorCode expected = 0) {
        int32_t index = 99;
        EXPECT_EQ(FindCacheSlot(&in, &out, FakeCacheStates::kCallbacks, claim, key, &cache,
                                &index),
                  expected);
        return index;
    }

    static void ExpectFormat(const CacheSlot& slot, const QvxSoundBuffer& key) {
        EXPECT_EQ(slot.rate, key.rate);
        EXPECT_EQ(slot.channels, key.channels);
        EXPECT_EQ(slot.format, key.format);
        EXPECT_EQ(slot.bytesPerSample, key.bytesPerSample);
    }

    static void ExpectFreeAndEmpty(const CacheSlot& slot) {
        ExpectFormat(slot, QvxSoundBuffer{});
        for (const CacheEntry& entry : slot.entries) {
            EXPECT_EQ(entry.state, nullptr);
            EXPECT_EQ(entry.position, 0);
        }
    }
};

TEST_F(FeedbackCacheTest, InitWritesEveryField) {
    // Starting from 0xFF bytes shows up a field that the initialiser skips, which zeroed memory
    // would hide.
    std::memset(&cache, 0xFF, sizeof(cache));
    InitFeedbackCache(&cache);
    EXPECT_EQ(cache.magic, 0xABCDEFABu);
    EXPECT_EQ(cache.lastSlot, 0);
    for (const CacheSlot& slot : cache.slots) ExpectFreeAndEmpty(slot);
}

TEST_F(FeedbackCacheTest, FindWithoutClaimOnEmptyCacheChangesNothing) {
    const auto before = BytesOf(cache);
    EXPECT_EQ(Find(false, kStereo16), -1);
    EXPECT_EQ(BytesOf(cache), before);
}

TEST_F(FeedbackCacheTest, ClaimTakesFreeSlotsInOrderAndFindsThemAgain) {
    EXPECT_EQ(Find(true, kStereo16), 0);
    ExpectFormat(cache.slots[0], kStereo16);
    EXPECT_EQ(Find(true, kStereo16), 0);
    EXPECT_EQ(Find(true, kMono16), 1);
    ExpectFormat(cache.slots[1], kMono16);
    EXPECT_EQ(Find(false, kMono16), 1);
    EXPECT_EQ(Find(false, kStereo16), 0);
    EXPECT_TRUE(states.disposed.empty());
}

TEST_F(FeedbackCacheTest, FormatsDifferingInOneFieldGetDifferentSlots) {
    // Each pair differs in the named field alone; the format pair uses 4 bytes per sample on both
    // sides, so PCM and float are told apart by format and nothing else.
    const struct {
        const char* field;
        QvxSoundBuffer a;
        QvxSoundBuffer b;
    } cases[] = {
        {"rate", CacheKey(44100.0, 2, QVX_FORMAT_PCM, 2), CacheKey(48000.0, 2, QVX_FORMAT_PCM, 2)},
        {"channels", CacheKey(44100.0, 1, QVX_FORMAT_PCM, 2),
         CacheKey(44100.0, 2, QVX_FORMAT_PCM, 2)},
        {"format", CacheKey(44100.0, 2, QVX_FORMAT_PCM, 4),
         CacheKey(44100.0, 2, QVX_FORMAT_FLOAT, 4)},
        {"bytesPerSample", CacheKey(44100.0, 2, QVX_FORMAT_PCM, 1),
         CacheKey(44100.0, 2, QVX_FORMAT_PCM, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        InitFeedbackCache(&cache);
        EXPECT_EQ(Find(true, c.a), 0);
        EXPECT_EQ(Find(true, c.b), 1);
        EXPECT_EQ(Find(false, c.a), 0);
    }
}

TEST_F(FeedbackCacheTest, ThirdFormatEvictsTheSlotNotUsedLast) {
    // Of these values only a lastSlot of 0 makes slot 1 the victim. 1 gives slot 0, and so do 7
    // and -1, so an index outside the cache still leads to a valid slot.
    const struct {
        int32_t lastSlot;
        int32_t evicted;
    } cases[] = {{1, 0}, {0, 1}, {7, 0}, {-1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastSlot);
        InitFeedbackCache(&cache);
        states.disposed.clear();
        Fill(0, kStereo16, 10);
        Fill(1, kMono16, 20);
        cache.lastSlot = c.lastSlot;
        // Copied before the call, because eviction nulls the handles that the disposal list is
        // compared with.
        const CacheSlot evicted = cache.slots[c.evicted];
        const auto kept = BytesOf(cache.slots[1 - c.evicted]);

        EXPECT_EQ(Find(true, kStereoFloat48k), c.evicted);

        EXPECT_EQ(states.disposed,
                  (std::vector<QvxMemHandle>{evicted.entries[0].state, evicted.entries[1].state}));
        ExpectFormat(cache.slots[c.evicted], kStereoFloat48k);
        for (const CacheEntry& entry : cache.slots[c.evicted].entries) {
            EXPECT_EQ(entry.state, nullptr);
            EXPECT_EQ(entry.position, 0);
        }
        EXPECT_EQ(BytesOf(cache.slots[1 - c.evicted]), kept);
        // A claim leaves lastSlot as it was, even when it reuses a slot.
        EXPECT_EQ(cache.lastSlot, c.lastSlot);
        // Releases the states still held before the next pass reinitialises the cache over their
        // handles.
        ClearFeedbackCache(&in, &out, FakeCacheStates::kCallbacks, &cache);
    }
}

TEST_F(FeedbackCacheTest, EvictionWhoseDisposeFailsStillClaimsTheSlot) {
    Fill(0, kStereo16, 10);
    Fill(1, kMono16, 20);
    const QvxMemHandle untouched = cache.slots[1].entries[1].state;
    states.disposeResult = 9;

    // The dispose code 9 is returned, yet the index and the new format are valid: the caller gets
    // an error and a claimed slot together.
    EXPECT_EQ(Find(true, kStereoFloat48k, 9), 1);

    ExpectFormat(cache.slots[1], kStereoFloat48k);
    EXPECT_EQ(states.disposed.size(), 1u);
    // The first handle is dropped although its disposal failed; the second was not tried and stays
    // in the slot until the clear below.
    EXPECT_EQ(cache.slots[1].entries[0].state, nullptr);
    EXPECT_EQ(cache.slots[1].entries[1].state, untouched);
    states.disposeResult = 0;
    ClearFeedbackCache(&in, &out, FakeCacheStates::kCallbacks, &cache);
}

// A rate of 0.0 marks a free slot: such a key, or any rate that is not a positive finite
// number, must neither find a free slot nor claim one.
TEST_F(FeedbackCacheTest, UnusableRatesNeitherMatchNorClaim) {
    for (const double rate : kUnusableRates) {
        SCOPED_TRACE(rate);
        // The second key zeroes the other fields too, so at a rate of 0.0 it equals a free slot's
        // format exactly and a plain field comparison would match it.
        for (const QvxSoundBuffer& key :
             {CacheKey(rate, 2, QVX_FORMAT_PCM, 2), CacheKey(rate, 0, 0, 0)}) {
            InitFeedbackCache(&cache);
            const auto empty = BytesOf(cache);
            EXPECT_EQ(Find(false, key), -1);
            EXPECT_EQ(Find(true, key), -1);
            EXPECT_EQ(BytesOf(cache), empty);

            // With both slots taken, a claim would normally evict; an unusable rate must be turned
            // down before that.
            Fill(0, kStereo16, 10);
            Fill(1, kMono16, 20);
            EXPECT_EQ(Find(true, key), -1);
            EXPECT_TRUE(states.disposed.empty());
            ClearFeedbackCache(&in, &out, FakeCacheStates::kCallbacks, &cache);
            states.disposed.clear();
        }
    }
}

TEST_F(FeedbackCacheTest, ClearDisposesEveryStateOnceAndKeepsLastSlot) {
    Fill(0, kStereo16, 10);
    Fill(1, kMono16, 20);
    cache.lastSlot = 1;
    const std::vector<QvxMemHandle> all = {
        cache.slots[0].entries[0].state, cache.slots[0].entries[1].state,
        cache.slots[1].entries[0].state, cache.slots[1].entries[1].state};

    EXPECT_EQ(ClearFeedbackCache(&in, &out, FakeCacheStates::kCallbacks, &cache), 0);
    EXPECT_EQ(states.disposed, all);
    for (const CacheSlot& slot : cache.slots) ExpectFreeAndEmpty(slot);
    EXPECT_EQ(cache.lastSlot, 1);
    EXPECT_EQ(host.Heap().LiveHandles(), 0u);

    // A second clear succeeds and disposes nothing, since null states are skipped.
    EXPECT_EQ(ClearFeedbackCache(&in, &out, FakeCacheStates::kCallbacks, &cache), 0);
    EXPECT_EQ(states.disposed.size(), all.size());
}

TEST_F(FeedbackCacheTest, DamagedCacheOrSlotIndexIsReportedAndNothingChanges) {
    using Clear = std::function<QvxErrorCode()>;
    const StateCallbacks& cb = FakeCacheStates::kCallbacks;
    const struct {
        const char* name;
        uint32_t magic;
        Clear run;
    } cases[] = {
        {"clear cache, bad magic", 0x12345678,
         [&] { return ClearFeedbackCache(&in, &out, cb, &cache); }},
        {"clear slot 0, bad magic", 0, [&] { return ClearCacheSlot(&in, &out, cb, 0, &cache); }},
        {"clear slot 1, bad magic", 0xABCDEFAA,
         [&] { return ClearCacheSlot(&in, &out, cb, 1, &cache); }},
        {"clear slot 2", kFeedbackCacheMagic,
         [&] { return ClearCacheSlot(&in, &out, cb, 2, &cache); }},
        {"clear slot -1", kFeedbackCacheMagic,
         [&] { return ClearCacheSlot(&in, &out, cb, -1, &cache); }},
    };
    Fill(0, kStereo16, 10);
    Fill(1, kMono16, 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cache.magic = c.magic;
        const auto before = BytesOf(cache);
        // Old flags are set first: 0x10 with the error bit 0x100 gives 0x110, so the report must
        // add its bit and not overwrite the field. The old text, in contrast, is replaced.
        out.outFlags = 0x10;
        std::strcpy(out.message, "earlier text");

        EXPECT_EQ(c.run(), 3);
        EXPECT_EQ(out.outFlags, 0x110u);
        EXPECT_STREQ(out.message, kBadCacheText);
        EXPECT_TRUE(states.disposed.empty());
        EXPECT_EQ(BytesOf(cache), before);
    }
    // A clear refuses a cache with a wrong magic, so the value must be restored before the four
    // states can be released.
    cache.magic = kFeedbackCacheMagic;
    ClearFeedbackCache(&in, &out, cb, &cache);
}

TEST_F(FeedbackCacheTest, DisposeFailureStopsTheClear) {
    Fill(0, kStereo16, 10);
    Fill(1, kMono16, 20);
    const CacheEntry second = cache.slots[0].entries[1];
    const auto slot1 = BytesOf(cache.slots[1]);
    states.disposeResult = 7;

    EXPECT_EQ(ClearFeedbackCache(&in, &out, FakeCacheStates::kCallbacks, &cache), 7);

    EXPECT_EQ(states.disposed.size(), 1u);
    // The failing slot is already marked free while its second entry keeps its state and position,
    // so a later clear can still dispose that state.
    ExpectFormat(cache.slots[0], QvxSoundBuffer{});
    EXPECT_EQ(cache.slots[0].entries[0].state, nullptr);
    EXPECT_EQ(cache.slots[0].entries[0].position, 0);
    EXPECT_EQ(cache.slots[0].entries[1].state, second.state);
    EXPECT_EQ(cache.slots[0].entries[1].position, second.position);
    EXPECT_EQ(BytesOf(cache.slots[1]), slot1);

    states.disposeResult = 0;
    ClearFeedbackCache(&in, &out, FakeCacheStates::kCallbacks, &cache);
}

}  // namespace
