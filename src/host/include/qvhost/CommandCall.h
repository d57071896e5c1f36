// Runs one command of an effect the way the host always does it, for the global commands of an
// Effect and the instance commands of an EffectInstance alike.
#pragma once

#include <qvhost/CommandResult.h>
#include <qvhost/Host.h>
#include <quorvane/qvx.h>

namespace qvhost {

// Under `host`'s scope: moves unlocked blocks if the heap is set to, clears outFlags and message,
// gives the out record the in record's handles, calls `entry`, and then puts into both records
// every handle the effect changed in either (the out record's when it changed both).
CommandResult CallCommand(Host& host, QvxFilterMainFn entry, int32_t command, QvxHostInRecord& in,
                          QvxHostOutRecord& out, QvxParamList params);

// The same call without copying the message out: it allocates nothing, for a caller on a
// real-time thread. The effect's message stays in `out.message`.
QvxErrorCode CallCommandInPlace(Host& host, QvxFilterMainFn entry, int32_t command,
                                QvxHostInRecord& in, QvxHostOutRecord& out, QvxParamList params);

}  // namespace qvhost
