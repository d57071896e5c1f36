// The trap that turns an effect's fault on a guarded buffer during a render into a verdict.
#pragma once

#include <cstdint>

#include "GuardedBuffer.h"

namespace qvvalidate {

// What the trap reports when the effect faults on a guarded buffer during a render.
struct RenderTrap {
    const GuardedBuffer* source = nullptr;
    const GuardedBuffer* dest = nullptr;
    int32_t sourceFrames = 0;
    int32_t destFrames = 0;
    int64_t blockNumber = 0;  // 1-based, within its pass
    int64_t blockStart = 0;
    int64_t blockEnd = 0;
};

// Catches SIGSEGV and SIGBUS in this child. A fault on the armed buffers of this thread sends
// "fail WHERE: wrote past its N-frame output span in block B ..." and ends the child; any
// other fault ends it with its signal, as it would have without the trap.
void InstallRenderTrap();
// Arms the trap for this thread's render; null disarms it.
void ArmRenderTrap(const RenderTrap* trap);

}  // namespace qvvalidate
