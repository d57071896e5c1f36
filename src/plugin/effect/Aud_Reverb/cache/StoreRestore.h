// Moving reverb states between a render pass and the feedback cache.
#pragma once

#include "FeedbackCache.h"

// The cache keeps its own copy of entry.state. kErrNone with *stored false means the state was not
// kept.
ErrorCode StoreFeedbackState(HostInRecord* in, HostOutRecord* out,
                             const StateCallbacks& callbacks, const SoundBuffer& key,
                             const CacheEntry& entry, FeedbackCache* cache, bool* stored);
// When *restored is true, result->state is a new copy; otherwise *result is left alone.
ErrorCode RestoreFeedbackState(HostInRecord* in, HostOutRecord* out,
                               const StateCallbacks& callbacks, const SoundBuffer& key,
                               int32_t position, FeedbackCache* cache, CacheEntry* result,
                               bool* restored);
