#include "FeedbackCache.h"

#include "../entry/Texts.h"
#include "../host/HostAbi.h"

namespace {

bool SlotMatches(const CacheSlot& slot, const QvxSoundBuffer& key) {
    return slot.rate == key.rate && slot.channels == key.channels &&
           slot.format == key.format && slot.bytesPerSample == key.bytesPerSample;
}

void TakeFormat(CacheSlot* slot, const QvxSoundBuffer& key) {
    slot->rate = key.rate;
    slot->channels = key.channels;
    slot->format = key.format;
    slot->bytesPerSample = key.bytesPerSample;
}

}  // namespace

void InitFeedbackCache(FeedbackCache* cache) {
    cache->lastSlot = 0;
    for (CacheSlot& slot : cache->slots) slot = CacheSlot{};
    cache->magic = kFeedbackCacheMagic;
}

QvxErrorCode ClearCacheSlot(QvxHostInRecord* in, QvxHostOutRecord* out,
                            const StateCallbacks& callbacks, int32_t slotIndex,
                            FeedbackCache* cache) {
    if (cache->magic != kFeedbackCacheMagic || static_cast<uint32_t>(slotIndex) > 1) {
        return ReportBadCache(in, out);
    }
    CacheSlot& slot = cache->slots[slotIndex];
    slot.rate = 0.0;
    slot.channels = 0;
    slot.format = 0;
    slot.bytesPerSample = 0;
    for (CacheEntry& entry : slot.entries) {
        entry.position = 0;
        if (entry.state == nullptr) continue;
        const QvxErrorCode code = callbacks.disposeState(in, out, entry.state);
        // The handle is gone or unusable either way; never dispose of it twice.
        entry.state = nullptr;
        if (code != QVX_ERR_NONE) return code;
    }
    return QVX_ERR_NONE;
}

QvxErrorCode ClearFeedbackCache(QvxHostInRecord* in, QvxHostOutRecord* out,
                                const StateCallbacks& callbacks, FeedbackCache* cache) {
    if (cache->magic != kFeedbackCacheMagic) return ReportBadCache(in, out);
    for (int32_t slot = 0; slot < 2; ++slot) {
        const QvxErrorCode code = ClearCacheSlot(in, out, callbacks, slot, cache);
        if (code != QVX_ERR_NONE) return code;
    }
    return QVX_ERR_NONE;
}

QvxErrorCode FindCacheSlot(QvxHostInRecord* in, QvxHostOutRecord* out,
                           const StateCallbacks& callbacks, bool claim, const QvxSoundBuffer& key,
                           FeedbackCache* cache, int32_t* slotIndex) {
    *slotIndex = -1;
    // A rate of 0.0 marks a free slot, so only a usable rate may key one: anything else would
    // match a free slot, or file states that a later sound of another format could receive.
    if (!IsUsableRate(key.rate)) return QVX_ERR_NONE;
    for (int32_t s = 0; s < 2; ++s) {
        if (SlotMatches(cache->slots[s], key)) {
            *slotIndex = s;
            return QVX_ERR_NONE;
        }
    }
    if (!claim) return QVX_ERR_NONE;
    for (int32_t s = 0; s < 2; ++s) {
        if (cache->slots[s].rate == 0.0) {
            TakeFormat(&cache->slots[s], key);
            *slotIndex = s;
            return QVX_ERR_NONE;
        }
    }
    // Spare the slot used last, so the most recent format keeps its states. Compared, never
    // used as an index: a damaged lastSlot still picks one of the two slots.
    const int32_t victim = cache->lastSlot != 0 ? 0 : 1;
    const QvxErrorCode code = ClearCacheSlot(in, out, callbacks, victim, cache);
    TakeFormat(&cache->slots[victim], key);
    *slotIndex = victim;
    return code;
}
