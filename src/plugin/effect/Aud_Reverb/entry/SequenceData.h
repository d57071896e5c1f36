// Per-instance data that one render pass leaves for the next.
#pragma once

#include "../cache/FeedbackCache.h"
#include "../host/HostAbi.h"

inline constexpr uint32_t kSequenceDataMagic = 0xBEEFFEED;

struct SequenceData {
    uint32_t magic;
    int32_t passEnd;  // sample just past the current pass's span
    ParamStateStamp paramState;
    FeedbackCache cache;
};
