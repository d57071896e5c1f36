// Moving reverb states between a render pass and the feedback cache.
#pragma once

#include "FeedbackCache.h"

// Both calls take the same host records, state callbacks and sound-buffer key. Storing reads a
// finished entry, restoring writes one through result, and a bool separate from the error code
// carries the outcome.
QvxErrorCode StoreFeedbackState(QvxHostInRecord* in, QvxHostOutRecord* out,
                                const StateCallbacks& callbacks, const QvxSoundBuffer& key,
                                const CacheEntry& entry, FeedbackCache* cache, bool* stored);
QvxErrorCode RestoreFeedbackState(QvxHostInRecord* in, QvxHostOutRecord* out,
                                  const StateCallbacks& callbacks, const QvxSoundBuffer& key,
                                  int32_t position, FeedbackCache* cache, CacheEntry* result,
                                  bool* restored);
