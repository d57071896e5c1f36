/*
 * Calls an effect's entry point with one command and settles which data handles are valid
 * afterwards. Both records carry the same three handles into the call and agree again after it.
 */
#include <qvhost/CommandCall.h>

namespace qvhost {

namespace {

// An effect may put a new handle in either record. If it went in with A and left B in the input
// record, B is taken; if it changed the output record, that one wins, even when it is null.
void Adopt(QvxMemHandle before, QvxMemHandle& inHandle, QvxMemHandle& outHandle) {
    const QvxMemHandle now = outHandle != before ? outHandle : inHandle;
    inHandle = now;
    outHandle = now;
}

}  // namespace

QvxErrorCode CallCommandInPlace(Host& host, QvxFilterMainFn entry, int32_t command,
                                QvxHostInRecord& in, QvxHostOutRecord& out, QvxParamList params) {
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

    // The previous command is put back after the call, so a command started from within another
    // leaves the outer one's number in place.
    const int32_t outer = host.Heap().CurrentCommand();
    host.Heap().SetCurrentCommand(command);
    const QvxErrorCode code = entry(command, &in, &out, params, nullptr);
    host.Heap().SetCurrentCommand(outer);

    Adopt(global, in.globalData, out.globalData);
    Adopt(sequence, in.sequenceData, out.sequenceData);
    Adopt(frame, in.frameData, out.frameData);
    // The last byte is forced to zero because CallCommand copies the message as a C string.
    out.message[sizeof out.message - 1] = '\0';
    return code;
}

CommandResult CallCommand(Host& host, QvxFilterMainFn entry, int32_t command, QvxHostInRecord& in,
                          QvxHostOutRecord& out, QvxParamList params) {
    CommandResult result;
    result.code = CallCommandInPlace(host, entry, command, in, out, params);
    result.outFlags = out.outFlags;
    result.message = out.message;
    return result;
}

}  // namespace qvhost
