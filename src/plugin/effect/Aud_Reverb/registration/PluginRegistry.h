// Registration: the library's registry of effects and its walk through the host's callback.
#pragma once

#include "../host/HostAbi.h"
#include "PluginRecord.h"

// The four-character code 'eFKT', first letter in the most significant byte.
inline constexpr int32_t kEffectKind = 0x65464B54;
// Passed to the host with every record; their meaning is the host's.
inline constexpr int32_t kRegisterNumberA = 13;
inline constexpr int32_t kRegisterNumberB = 23;

// The registry of this library: the reverb's one record.
PluginRegistry BuildReverbRegistry();

// Hands the records to `registerEffect` in order; the first non-zero result stops the walk
// and is returned. An empty registry makes no call and returns 0.
int32_t RegisterRecords(const PluginRegistry& registry, void* registrationRef,
                        QvxRegisterEffectFn registerEffect);

// Builds the registry and walks it. Never throws: no memory for the registry gives 4, and no
// callback to call gives 3.
int32_t RegisterReverb(void* registrationRef, QvxRegisterEffectFn registerEffect) noexcept;
