// The numbers by which the effect introduces itself: its version and its capability bits.
#pragma once

#include <cstdint>

inline constexpr int32_t kVersionMajor = 1;
inline constexpr int32_t kVersionMinor = 6;
inline constexpr int32_t kVersionBuild = 1;
inline constexpr int32_t kEffectVersion =
    (kVersionMajor << 19) + (kVersionMinor << 15) + kVersionBuild;
static_assert(kEffectVersion == 0x000B0001);

// Reported at global set-up and kept in the plug-in record.
inline constexpr uint32_t kCapabilityFlags = 0x90000010;
