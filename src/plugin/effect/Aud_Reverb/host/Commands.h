// Command numbers that FilterMain receives, and the flag and codes it answers with, under the
// effect's own names.
#pragma once

#include <cstdint>

#include "HostAbi.h"

enum : int32_t {
    CMD_ABOUT = QVX_CMD_ABOUT,
    CMD_GLOBAL_SETUP = QVX_CMD_GLOBAL_SETUP,
    CMD_GLOBAL_SETDOWN = QVX_CMD_GLOBAL_SETDOWN,
    CMD_PARAMS_SETUP = QVX_CMD_PARAMS_SETUP,
    CMD_SEQUENCE_SETUP = QVX_CMD_SEQUENCE_SETUP,
    CMD_SEQUENCE_RESETUP = QVX_CMD_SEQUENCE_RESETUP,
    CMD_SEQUENCE_FLATTEN = QVX_CMD_SEQUENCE_FLATTEN,
    CMD_SEQUENCE_SETDOWN = QVX_CMD_SEQUENCE_SETDOWN,
    CMD_AUDIO_RENDER = QVX_CMD_AUDIO_RENDER,
    CMD_AUDIO_SETUP = QVX_CMD_AUDIO_SETUP,
    CMD_AUDIO_SETDOWN = QVX_CMD_AUDIO_SETDOWN,
};

// outFlags bit that marks `message` as an error report.
inline constexpr uint32_t kOutFlagErrorMessage = QVX_OUT_FLAG_ERROR_MESSAGE;

enum : ErrorCode {
    kErrNone = QVX_ERR_NONE,
    kErrTooManyChannels = QVX_ERR_TOO_MANY_CHANNELS,
    kErrBadState = QVX_ERR_BAD_STATE,
    kErrOutOfMemory = QVX_ERR_OUT_OF_MEMORY,
    kErrUnsupportedFormat = QVX_ERR_UNSUPPORTED_FORMAT,
    kErrNoSuite = QVX_ERR_NO_SUITE,
    kErrBadSpan = QVX_ERR_BAD_SPAN,
};

// Quality value that enables the feedback cache.
inline constexpr int32_t kQualityHigh = QVX_QUALITY_HIGH;
