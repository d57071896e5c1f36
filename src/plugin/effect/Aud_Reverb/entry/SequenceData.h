// Per-instance data that one render pass leaves for the next, and how the audio commands reach
// it.
#pragma once

#include "../cache/FeedbackCache.h"
#include "../host/HostAbi.h"

inline constexpr uint32_t kSequenceDataMagic = 0xBEEFFEED;

struct SequenceData {
    uint32_t magic;
    int32_t passEnd;  // sample just past the current pass's span
    QvxParamStateStamp paramState;
    FeedbackCache cache;
};

// The record through the instance's handle, unlocked; null when the host gave the instance no
// sequence data (or a handle without a block).
inline SequenceData* InstanceSequence(const QvxHostInRecord* in) {
    if (in->sequenceData == nullptr) return nullptr;
    return static_cast<SequenceData*>(*in->sequenceData);
}
