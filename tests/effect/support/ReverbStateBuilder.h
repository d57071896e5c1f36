// Complete reverb states for the tests and benchmarks, made the way a pass's first render block
// makes them: five zeroed lines, zeroed filter memory and the low-pass coefficient.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "reverb/ReverbKernel.h"
#include "reverb/ReverbState.h"

using LineLengths = std::array<int32_t, kLineCount>;

// The line lengths for the longest reverb time of a span, in samples.
inline LineLengths LinesForMaxDelay(int32_t maxDelay) {
    LineLengths lengths{};
    for (int k = 0; k < kLineCount; ++k) {
        lengths[k] = static_cast<int32_t>(maxDelay * kLineFractions[k] + 1.0);
    }
    return lengths;
}

inline ReverbState* StateOf(QvxMemHandle handle) { return static_cast<ReverbState*>(*handle); }

// The state's handle, or null (with nothing left behind) when the host runs out of memory.
inline QvxMemHandle MakeReverbState(QvxHostInRecord& in, int16_t channels, const LineLengths& lengths,
                                 double brightness) {
    const QvxHostUtilities& host = *in.utilities;
    QvxMemHandle handle = host.NewHandle(sizeof(ReverbState));
    if (handle == nullptr) return nullptr;
    ReverbState* state = StateOf(handle);
    std::memset(state, 0, sizeof(ReverbState));
    state->magic = kReverbStateMagic;
    for (int k = 0; k < kLineCount; ++k) {
        if (AllocDelayLine(&in, channels, lengths[k], &state->lines[k]) != 0) {
            while (k-- > 0) FreeDelayLine(&in, &state->lines[k]);
            host.DisposeHandle(handle);
            return nullptr;
        }
    }
    state->linesReady = 1;
    state->channels = channels;
    state->filterHandle = host.NewHandle(sizeof(double) * static_cast<uint64_t>(channels));
    state->filterMemory = static_cast<double*>(host.LockHandle(state->filterHandle));
    if (channels != 0) std::memset(state->filterMemory, 0, sizeof(double) * channels);
    state->filterReady = 1;
    state->brightnessCoef = ComputeBrightnessCoef(&in, brightness);
    return handle;
}
