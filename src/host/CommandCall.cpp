#include "CommandCall.h"

namespace qvhost {

namespace {

void Adopt(QvxMemHandle before, QvxMemHandle& inHandle, QvxMemHandle& outHandle) {
    const QvxMemHandle now = outHandle != before ? outHandle : inHandle;
    inHandle = now;
    outHandle = now;
}

}  // namespace

CommandResult CallCommand(Host& host, QvxFilterMainFn entry, int32_t command, QvxHostInRecord& in,
                          QvxHostOutRecord& out, QvxParamList params) {
    Host::Scope scope(host);
    if (host.Heap().MovesUnlockedBlocks()) host.Heap().MoveUnlockedBlocks();
    out.outFlags = 0;
    out.message[0] = '\0';
    const QvxMemHandle global = in.globalData;
    const QvxMemHandle sequence = in.sequenceData;
    const QvxMemHandle frame = in.frameData;
    out.globalData = global;
    out.sequenceData = sequence;
    out.frameData = frame;

    CommandResult result;
    result.code = entry(command, &in, &out, params, nullptr);

    Adopt(global, in.globalData, out.globalData);
    Adopt(sequence, in.sequenceData, out.sequenceData);
    Adopt(frame, in.frameData, out.frameData);
    result.outFlags = out.outFlags;
    out.message[sizeof out.message - 1] = '\0';
    result.message = out.message;
    return result;
}

}  // namespace qvhost
