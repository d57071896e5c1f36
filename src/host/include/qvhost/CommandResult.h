// What one command gave back to the host: its code, the flags and the message it wrote.
#pragma once

#include <cstdint>
#include <string>

#include <quorvane/qvx.h>

namespace qvhost {

// Codes of our own host, for failures that happen on the host's side of a call.
enum : QvxErrorCode {
    kHostErrBadArgument = -50,  // a null or malformed argument reached a host service
    kHostErrNoSuite = -51,      // AcquireSuite of a suite the host does not have
    kHostErrNoEntry = -52,      // a command for an instance that has no effect entry point
    kHostErrIo = -53,           // the input or output of a render pass failed
};

struct CommandResult {
    QvxErrorCode code = 0;
    uint32_t outFlags = 0;
    std::string message;

    bool Ok() const { return code == 0; }
    bool IsErrorReport() const { return (outFlags & QVX_OUT_FLAG_ERROR_MESSAGE) != 0; }
};

}  // namespace qvhost
