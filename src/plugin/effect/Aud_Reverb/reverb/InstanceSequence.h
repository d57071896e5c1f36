// The instance's sequence data as the audio commands reach it: through the handle, unlocked.
#pragma once

#include "../entry/SequenceData.h"
#include "../host/HostAbi.h"

// Null when the host gave the instance no sequence data (or a handle without a block).
inline SequenceData* InstanceSequence(const HostInRecord* in) {
    if (in->sequenceData == nullptr) return nullptr;
    return static_cast<SequenceData*>(*in->sequenceData);
}
