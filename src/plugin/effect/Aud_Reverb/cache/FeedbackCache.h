// Per-instance cache of saved reverb states: two format slots of two entries each.
// The cache never looks inside a state; it copies and disposes of one only through
// the StateCallbacks it is handed.
#pragma once

#include "../host/HostAbi.h"

inline constexpr uint32_t kFeedbackCacheMagic = 0xABCDEFAB;

struct CacheEntry {
    QvxMemHandle state;  // owned by the cache; null marks an empty entry
    int32_t position;  // sample at which the saved state continues
};

struct CacheSlot {
    double rate;  // 0.0 marks a free slot
    int16_t channels;
    int16_t format;
    int16_t bytesPerSample;
    CacheEntry entries[2];
};

struct FeedbackCache {
    uint32_t magic;
    int32_t lastSlot;
    CacheSlot slots[2];
};

struct StateCallbacks {
    QvxErrorCode (*copyState)(QvxHostInRecord* in, QvxHostOutRecord* out, QvxMemHandle source,
                              QvxMemHandle* result);
    QvxErrorCode (*disposeState)(QvxHostInRecord* in, QvxHostOutRecord* out, QvxMemHandle state);
};

void InitFeedbackCache(FeedbackCache* cache);
QvxErrorCode ClearCacheSlot(QvxHostInRecord* in, QvxHostOutRecord* out,
                            const StateCallbacks& callbacks, int32_t slot, FeedbackCache* cache);
QvxErrorCode ClearFeedbackCache(QvxHostInRecord* in, QvxHostOutRecord* out,
                                const StateCallbacks& callbacks, FeedbackCache* cache);
QvxErrorCode FindCacheSlot(QvxHostInRecord* in, QvxHostOutRecord* out,
                           const StateCallbacks& callbacks, bool claim, const QvxSoundBuffer& key,
                           FeedbackCache* cache, int32_t* slotIndex);
