// Command numbers that FilterMain receives, and the flag and codes it answers with.
#pragma once

#include <cstdint>

#include "HostAbi.h"

enum : int32_t {
    CMD_ABOUT = 0,
    CMD_GLOBAL_SETUP = 1,
    CMD_GLOBAL_SETDOWN = 3,
    CMD_PARAMS_SETUP = 4,
    CMD_SEQUENCE_SETUP = 5,
    CMD_SEQUENCE_RESETUP = 6,
    CMD_SEQUENCE_FLATTEN = 7,
    CMD_SEQUENCE_SETDOWN = 8,
    CMD_AUDIO_RENDER = 19,
    CMD_AUDIO_SETUP = 20,
    CMD_AUDIO_SETDOWN = 21,
};

// outFlags bit that marks `message` as an error report.
inline constexpr uint32_t kOutFlagErrorMessage = 0x100;

enum : ErrorCode {
    kErrNone = 0,
    kErrTooManyChannels = 1,
    kErrBadState = 3,
    kErrOutOfMemory = 4,
    kErrUnsupportedFormat = 514,
    kErrNoSuite = 516,
    kErrBadSpan = 517,  // a render span that the host's buffers cannot hold
};

// Quality value that enables the feedback cache.
inline constexpr int32_t kQualityHigh = 1;
