// What the cache tests share: sound formats as keys, byte snapshots of records, and saved
// states with no reverb behind them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "cache/FeedbackCache.h"
#include <qvhost/HandleHeap.h>
#include <qvhost/Host.h>

// Rates that no cache slot may be keyed by: 0.0 marks a free slot, and the rest are no rate.
inline constexpr double kUnusableRates[] = {0.0, -44100.0,
                                            std::numeric_limits<double>::quiet_NaN(),
                                            std::numeric_limits<double>::infinity()};

inline QvxSoundBuffer CacheKey(double rate, int16_t channels, int16_t format, int16_t bytesPerSample) {
    QvxSoundBuffer key{};
    key.rate = rate;
    key.channels = channels;
    key.format = format;
    key.bytesPerSample = bytesPerSample;
    return key;
}

// Records are compared as bytes, padding included, to show that nothing at all was written.
template <typename Record>
std::vector<unsigned char> BytesOf(const Record& record) {
    const auto* first = reinterpret_cast<const unsigned char*>(&record);
    return {first, first + sizeof(Record)};
}

// A state is a small host handle holding a tag, a copy carries its source's tag, and every copy
// and dispose is logged. The callbacks are plain function pointers, so they reach the one live
// instance through a static.
class FakeCacheStates {
    static QvxErrorCode Copy(QvxHostInRecord*, QvxHostOutRecord*, QvxMemHandle source, QvxMemHandle* result);
    static QvxErrorCode Dispose(QvxHostInRecord*, QvxHostOutRecord*, QvxMemHandle state);

public:
    explicit FakeCacheStates(qvhost::HandleHeap& heap) : heap_(heap) { current_ = this; }
    ~FakeCacheStates() { current_ = nullptr; }
    FakeCacheStates(const FakeCacheStates&) = delete;
    FakeCacheStates& operator=(const FakeCacheStates&) = delete;

    QvxMemHandle Make(int32_t tag) {
        QvxMemHandle state = heap_.New(sizeof(int32_t));
        *static_cast<int32_t*>(*state) = tag;
        return state;
    }
    static int32_t Tag(QvxMemHandle state) { return *static_cast<const int32_t*>(*state); }

    static constexpr StateCallbacks kCallbacks = {Copy, Dispose};

    std::vector<QvxMemHandle> copiedFrom;
    std::vector<QvxMemHandle> disposed;
    // When non-zero, a copy makes nothing and returns this code.
    QvxErrorCode copyResult = 0;
    // When non-zero, a dispose still frees the state but returns this code.
    QvxErrorCode disposeResult = 0;

private:
    qvhost::HandleHeap& heap_;
    static inline FakeCacheStates* current_ = nullptr;
};

inline QvxErrorCode FakeCacheStates::Copy(QvxHostInRecord*, QvxHostOutRecord*, QvxMemHandle source,
                                       QvxMemHandle* result) {
    FakeCacheStates& self = *current_;
    self.copiedFrom.push_back(source);
    if (self.copyResult != 0) return self.copyResult;
    *result = self.Make(Tag(source));
    return 0;
}

inline QvxErrorCode FakeCacheStates::Dispose(QvxHostInRecord*, QvxHostOutRecord*, QvxMemHandle state) {
    FakeCacheStates& self = *current_;
    self.disposed.push_back(state);
    self.heap_.Dispose(state);
    return self.disposeResult;
}

inline const QvxSoundBuffer kStereo16 = CacheKey(44100.0, 2, QVX_FORMAT_PCM, 2);
inline const QvxSoundBuffer kMono16 = CacheKey(44100.0, 1, QVX_FORMAT_PCM, 2);
inline const QvxSoundBuffer kStereoFloat48k = CacheKey(48000.0, 2, QVX_FORMAT_FLOAT, 4);

// A host, fake states and an initialised cache; the host must have seen no handle fault when
// a test ends.
class CacheFixture : public ::testing::Test {
protected:
    CacheFixture() {
        host.FillInRecord(in, nullptr);
        InitFeedbackCache(&cache);
    }
    ~CacheFixture() override { EXPECT_TRUE(host.Heap().Faults().empty()); }

    // Gives slot `s` the format of `key`, leaving its entries alone.
    void SetSlotFormat(int32_t s, const QvxSoundBuffer& key) {
        CacheSlot& slot = cache.slots[s];
        slot.rate = key.rate;
        slot.channels = key.channels;
        slot.format = key.format;
        slot.bytesPerSample = key.bytesPerSample;
    }

    qvhost::Host host;
    qvhost::Host::Scope scope{host};
    FakeCacheStates states{host.Heap()};
    QvxHostInRecord in{};
    QvxHostOutRecord out{};
    FeedbackCache cache{};
};
