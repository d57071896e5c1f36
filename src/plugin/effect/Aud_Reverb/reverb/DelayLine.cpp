/*
 * Builds, copies and releases the storage of one delay line: a block of floats with one ring per
 * channel, and a table of pointers into that block. Both blocks stay locked from creation until
 * release, because the table holds raw addresses into the samples. Building and copying clear the
 * handles first, then obtain the samples, then the table, and fill in the pointers last. A failed
 * request or lock goes through FreeDelayLine, so the caller gets either a complete line or one
 * with null handles.
 */
#include <cstdint>
#include <cstring>

#include "../host/HostAbi.h"
#include "ReverbState.h"

namespace {

void ClearHandles(DelayLine* line) {
    line->samplesHandle = nullptr;
    line->tableHandle = nullptr;
    line->samples = nullptr;
    line->pointerTable = nullptr;
}

// Ring ch starts ch x length floats into the block; the product is formed in 64 bits.
float* RingStart(const DelayLine* line, int32_t ch) {
    return line->samples + int64_t{ch} * line->length;
}

// The table has two entries per channel: current positions first, then ring starts. With 2
// channels, entries 0 and 1 are positions, 2 and 3 are ring starts.
float** Positions(const DelayLine* line) { return line->pointerTable; }
float** RingStarts(const DelayLine* line) { return line->pointerTable + line->channels; }

QvxErrorCode FailAlloc(QvxHostInRecord* in, DelayLine* line) {
    FreeDelayLine(in, line);
    return QVX_ERR_OUT_OF_MEMORY;
}

}  // namespace

QvxErrorCode AllocDelayLine(QvxHostInRecord* in, int16_t channels, int32_t length,
                            DelayLine* line) {
    if (line == nullptr) return QVX_ERR_BAD_STATE;
    // Cleared before anything can fail, so FailAlloc passes on null, not leftover values, for
    // blocks not yet obtained.
    ClearHandles(line);
    line->channels = channels;
    line->length = length;
    // A negative count cannot describe any block: refused like one the host cannot give.
    if (channels < 0 || length < 0) return QVX_ERR_OUT_OF_MEMORY;

    const QvxHostUtilities* utilities = in->utilities;
    // Both counts are known to be non-negative here; a negative one would convert to a huge
    // unsigned size.
    const uint64_t slots = uint64_t(channels) * uint64_t(length);
    line->samplesHandle = utilities->NewHandle(slots * sizeof(float));
    if (line->samplesHandle == nullptr) return FailAlloc(in, line);
    line->samples = static_cast<float*>(utilities->LockHandle(line->samplesHandle));
    if (line->samples == nullptr) return FailAlloc(in, line);
    if (slots != 0) std::memset(line->samples, 0, slots * sizeof(float));

    line->tableHandle = utilities->NewHandle(uint64_t(channels) * 2 * sizeof(float*));
    if (line->tableHandle == nullptr) return FailAlloc(in, line);
    line->pointerTable = static_cast<float**>(utilities->LockHandle(line->tableHandle));
    if (line->pointerTable == nullptr) return FailAlloc(in, line);

    // Each position begins at slot 0 of its ring: with length 100, channel 1 starts at float 100.
    for (int32_t ch = 0; ch < channels; ++ch) {
        RingStarts(line)[ch] = RingStart(line, ch);
        Positions(line)[ch] = RingStart(line, ch);
    }
    return QVX_ERR_NONE;
}

void FreeDelayLine(QvxHostInRecord* in, DelayLine* line) {
    ReleaseLockedBlock(in->utilities, line->samplesHandle, line->samples);
    ReleaseLockedBlock(in->utilities, line->tableHandle, line->pointerTable);
    ClearHandles(line);
}

QvxErrorCode CopyDelayLine(QvxHostInRecord* in, QvxHostOutRecord* out, const char* failureText,
                           const DelayLine* source, DelayLine* destination) {
    // The old handles are overwritten without being released, so destination must not own blocks
    // on entry.
    ClearHandles(destination);
    destination->channels = source->channels;
    destination->length = source->length;
    const QvxHostUtilities* utilities = in->utilities;

    QvxErrorCode result =
        CloneMemHandle(in, out, failureText, source->samplesHandle, &destination->samplesHandle);
    if (result == QVX_ERR_NONE) {
        destination->samples =
            static_cast<float*>(utilities->LockHandle(destination->samplesHandle));
        if (destination->samples == nullptr) result = QVX_ERR_OUT_OF_MEMORY;
    }
    if (result == QVX_ERR_NONE) {
        result =
            CloneMemHandle(in, out, failureText, source->tableHandle, &destination->tableHandle);
    }
    if (result == QVX_ERR_NONE) {
        destination->pointerTable =
            static_cast<float**>(utilities->LockHandle(destination->tableHandle));
        if (destination->pointerTable == nullptr) result = QVX_ERR_OUT_OF_MEMORY;
    }
    if (result != QVX_ERR_NONE) {
        FreeDelayLine(in, destination);
        return result;
    }

    // Each ring of the copy stands at the same slot as the source's.
    for (int32_t ch = 0; ch < destination->channels; ++ch) {
        // The cloned table still holds addresses in the source's samples, so both halves are
        // rewritten. Only the distance carries over: a source position 37 floats past its ring
        // start gives slot 37 in the copy.
        const ptrdiff_t slot = Positions(source)[ch] - RingStarts(source)[ch];
        RingStarts(destination)[ch] = RingStart(destination, ch);
        Positions(destination)[ch] = RingStart(destination, ch) + slot;
    }
    return QVX_ERR_NONE;
}
