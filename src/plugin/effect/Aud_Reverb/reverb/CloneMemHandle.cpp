#include <cstdint>
#include <cstring>

#include "../entry/Texts.h"
#include "../host/Commands.h"
#include "ReverbState.h"

ErrorCode CloneMemHandle(HostInRecord* in, HostOutRecord* out, const char* failureText,
                         MemHandle source, MemHandle* slot) {
    const HostUtilities* utilities = in->utilities;
    const uint64_t size = utilities->GetHandleSize(source);
    *slot = utilities->NewHandle(size);
    // A block of some size without an address cannot take the copy; that is out of memory too.
    if (*slot != nullptr && size != 0 && (**slot == nullptr || *source == nullptr)) {
        utilities->DisposeHandle(*slot);
        *slot = nullptr;
    }
    if (*slot == nullptr) return ReportError(in, out, kErrOutOfMemory, failureText);
    if (size != 0) std::memcpy(**slot, *source, size);
    return kErrNone;
}
