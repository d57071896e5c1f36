// Per-instance cache of saved reverb states: two format slots of two entries each.
// The cache never looks inside a state; it copies and disposes of one only through
// the StateCallbacks it is handed.
#pragma once

#include "../host/HostAbi.h"

inline constexpr uint32_t kFeedbackCacheMagic = 0xABCDEFAB;

struct CacheEntry {
    MemHandle state;   // owned by the cache; null marks an empty entry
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
    ErrorCode (*copyState)(HostInRecord* in, HostOutRecord* out, MemHandle source,
                           MemHandle* result);
    ErrorCode (*disposeState)(HostInRecord* in, HostOutRecord* out, MemHandle state);
};

void InitFeedbackCache(FeedbackCache* cache);
ErrorCode ClearCacheSlot(HostInRecord* in, HostOutRecord* out, const StateCallbacks& callbacks,
                         int32_t slot, FeedbackCache* cache);
ErrorCode ClearFeedbackCache(HostInRecord* in, HostOutRecord* out,
                             const StateCallbacks& callbacks, FeedbackCache* cache);
ErrorCode FindCacheSlot(HostInRecord* in, HostOutRecord* out, const StateCallbacks& callbacks,
                        bool claim, const SoundBuffer& key, FeedbackCache* cache,
                        int32_t* slotIndex);
