// The numbers by which the effect introduces itself: its version and its capability bits.
#pragma once

#include <cstdint>

#include <ReverbVersion.h>

// The about text prints major.minor; the version word adds the build of that version.
inline constexpr int32_t kVersionMajor = REVERB_VERSION_MAJOR;
inline constexpr int32_t kVersionMinor = REVERB_VERSION_MINOR;
inline constexpr int32_t kVersionBuild = 1;
inline constexpr int32_t kEffectVersion =
    (kVersionMajor << 19) + (kVersionMinor << 15) + kVersionBuild;

// Reported at global set-up and kept in the plug-in record.
inline constexpr uint32_t kCapabilityFlags = 0x90000010;
