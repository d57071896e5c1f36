#include "StoreRestore.h"

#include "../entry/Texts.h"
#include "../host/HostAbi.h"

namespace {

// Store thresholds, in seconds of the sound.
constexpr double kEarliestStoredTime = 1.0;
constexpr double kMinDistanceToEarlier = 1.0;
constexpr double kMinDistanceToLater = 4.0;

double TimeOf(int32_t position, double rate) { return static_cast<double>(position) / rate; }

// A new state is worth keeping only if no saved one already lies close to it: within a second
// before it (or at the same time), or within four seconds after it.
bool TooCloseToSavedState(const CacheSlot& slot, double t) {
    bool haveEarlier = false;
    bool haveLater = false;
    double earlier = 0.0;
    double later = 0.0;
    for (const CacheEntry& entry : slot.entries) {
        if (entry.state == nullptr) continue;
        const double te = TimeOf(entry.position, slot.rate);
        if (te <= t && (!haveEarlier || t - te < earlier)) {
            earlier = t - te;
            haveEarlier = true;
        }
        if (te >= t && (!haveLater || te - t < later)) {
            later = te - t;
            haveLater = true;
        }
    }
    return (haveEarlier && earlier < kMinDistanceToEarlier) ||
           (haveLater && later < kMinDistanceToLater);
}

// The first empty entry, else the one with the smaller position (entry 0 on a tie).
int ChooseEntryToFill(const CacheSlot& slot) {
    if (slot.entries[0].state == nullptr) return 0;
    if (slot.entries[1].state == nullptr) return 1;
    return slot.entries[1].position < slot.entries[0].position ? 1 : 0;
}

// The saved entry nearest at or before time t, entry 0 on a tie; -1 when there is none.
int ChooseEntryToRestore(const CacheSlot& slot, double t) {
    int chosen = -1;
    double best = 0.0;
    for (int e = 0; e < 2; ++e) {
        const CacheEntry& entry = slot.entries[e];
        if (entry.state == nullptr) continue;
        const double d = t - TimeOf(entry.position, slot.rate);
        if (d >= 0.0 && (chosen < 0 || d < best)) {
            chosen = e;
            best = d;
        }
    }
    return chosen;
}

}  // namespace

QvxErrorCode StoreFeedbackState(QvxHostInRecord* in, QvxHostOutRecord* out,
                                const StateCallbacks& callbacks, const QvxSoundBuffer& key,
                                const CacheEntry& entry, FeedbackCache* cache, bool* stored) {
    if (stored != nullptr) *stored = false;
    if (cache->magic != kFeedbackCacheMagic) return ReportBadCache(in, out);

    int32_t slotIndex = -1;
    const QvxErrorCode found = FindCacheSlot(in, out, callbacks, true, key, cache, &slotIndex);
    if (found != QVX_ERR_NONE) return found;
    if (slotIndex < 0) return QVX_ERR_NONE;  // a rate that cannot key a slot
    CacheSlot& slot = cache->slots[slotIndex];

    // The checks come before any copy or replacement, so a rejected position costs nothing.
    const double t = TimeOf(entry.position, key.rate);
    if (!(t >= kEarliestStoredTime)) return QVX_ERR_NONE;
    if (TooCloseToSavedState(slot, t)) return QVX_ERR_NONE;

    CacheEntry& target = slot.entries[ChooseEntryToFill(slot)];
    if (target.state != nullptr) {
        const QvxMemHandle replaced = target.state;
        target.state = nullptr;
        target.position = 0;
        const QvxErrorCode disposed = callbacks.disposeState(in, out, replaced);
        if (disposed != QVX_ERR_NONE) return disposed;
    }

    QvxMemHandle copy = nullptr;
    const QvxErrorCode copied = callbacks.copyState(in, out, entry.state, &copy);
    if (copied != QVX_ERR_NONE) return copied;

    cache->lastSlot = slotIndex;
    target.state = copy;
    target.position = entry.position;
    if (stored != nullptr) *stored = true;
    return QVX_ERR_NONE;
}

QvxErrorCode RestoreFeedbackState(QvxHostInRecord* in, QvxHostOutRecord* out,
                                  const StateCallbacks& callbacks, const QvxSoundBuffer& key,
                                  int32_t position, FeedbackCache* cache, CacheEntry* result,
                                  bool* restored) {
    if (restored != nullptr) *restored = false;
    if (cache->magic != kFeedbackCacheMagic) return ReportBadCache(in, out);

    int32_t slotIndex = -1;
    const QvxErrorCode found = FindCacheSlot(in, out, callbacks, false, key, cache, &slotIndex);
    if (found != QVX_ERR_NONE) return found;
    if (slotIndex < 0) return QVX_ERR_NONE;
    const CacheSlot& slot = cache->slots[slotIndex];

    const int chosen = ChooseEntryToRestore(slot, TimeOf(position, key.rate));
    if (chosen < 0) return QVX_ERR_NONE;
    const CacheEntry& saved = slot.entries[chosen];

    QvxMemHandle copy = nullptr;
    const QvxErrorCode copied = callbacks.copyState(in, out, saved.state, &copy);
    if (copied != QVX_ERR_NONE) return copied;

    cache->lastSlot = slotIndex;
    result->state = copy;
    result->position = saved.position;
    if (restored != nullptr) *restored = true;
    return QVX_ERR_NONE;
}
