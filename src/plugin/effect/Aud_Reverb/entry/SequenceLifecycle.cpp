#include <cstring>

#include "../cache/FeedbackCache.h"
#include "../entry/CommandHandlers.h"
#include "../host/HostAbi.h"
#include "../reverb/ReverbState.h"
#include "SequenceData.h"
#include "Texts.h"

namespace {

// The block of `handle` when it is the size of our record; null for anything else, so a
// foreign handle is never read beyond its end.
SequenceData* SequenceBlock(const QvxHostInRecord* in, QvxMemHandle handle) {
    if (in->utilities->GetHandleSize(handle) != sizeof(SequenceData)) return nullptr;
    return static_cast<SequenceData*>(*handle);
}

// A record of ours left behind (set-up without a release in between) still owns saved states;
// disposing of its handle alone would leak every one of them.
void DisposeStaleSequenceData(QvxHostInRecord* in, QvxHostOutRecord* out, QvxMemHandle handle) {
    SequenceData* stale = SequenceBlock(in, handle);
    if (stale != nullptr && stale->magic == kSequenceDataMagic &&
        stale->cache.magic == kFeedbackCacheMagic) {
        ClearFeedbackCache(in, out, kReverbStateCallbacks, &stale->cache);
    }
    in->utilities->DisposeHandle(handle);
}

}  // namespace

// Commands 5 and 6: a fresh record with a zero stamp and an empty cache. The record is never
// restored from the document, so re-set-up starts empty too.
QvxErrorCode SequenceSetup(QvxHostInRecord* in, QvxHostOutRecord* out, QvxParamList, void*) {
    if (in->sequenceData != nullptr) {
        DisposeStaleSequenceData(in, out, in->sequenceData);
        in->sequenceData = nullptr;
        out->sequenceData = nullptr;
    }

    const QvxHostUtilities* host = in->utilities;
    QvxMemHandle handle = host->NewHandle(sizeof(SequenceData));
    if (handle == nullptr) return ReportOutOfMemory(in, out);
    auto* data = static_cast<SequenceData*>(host->LockHandle(handle));
    if (data == nullptr) {
        host->DisposeHandle(handle);
        return ReportOutOfMemory(in, out);
    }
    data->magic = kSequenceDataMagic;
    std::memset(data->paramState.bytes, 0, sizeof(data->paramState.bytes));
    InitFeedbackCache(&data->cache);
    host->UnlockHandle(handle);

    out->sequenceData = handle;
    in->sequenceData = handle;
    return QVX_ERR_NONE;
}

// Commands 7 and 8: release the saved states and the record; the host gets nothing to store.
// The record goes whatever the release of its states returns.
QvxErrorCode SequenceRelease(QvxHostInRecord* in, QvxHostOutRecord* out, QvxParamList, void*) {
    QvxMemHandle handle = in->sequenceData;
    if (handle == nullptr) return QVX_ERR_NONE;
    SequenceData* data = SequenceBlock(in, handle);
    const QvxErrorCode code = data != nullptr
                                  ? ClearFeedbackCache(in, out, kReverbStateCallbacks, &data->cache)
                                  : ReportBadCache(in, out);
    in->utilities->DisposeHandle(handle);
    in->sequenceData = nullptr;
    out->sequenceData = nullptr;
    return code;
}
