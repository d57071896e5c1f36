#include "CommandChecks.h"

#include <quorvane/qvx.h>

#include "Verdict.h"

namespace qvvalidate {

namespace {

// Non-empty, and no control characters: the host shows the text as it is.
bool IsReadable(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return true;
}

std::string Named(int32_t command, const std::string& block) {
    return CommandName(command) + (block.empty() ? "" : " of " + block);
}

}  // namespace

std::string Answer(const qvhost::CommandResult& result) {
    std::string text = "code " + std::to_string(result.code);
    text += result.message.empty() ? " and no message" : " (\"" + result.message + "\")";
    return text;
}

std::string CommandName(int32_t command) {
    switch (command) {
        case QVX_CMD_ABOUT: return "about";
        case QVX_CMD_GLOBAL_SETUP: return "global set-up";
        case QVX_CMD_GLOBAL_SETDOWN: return "global set-down";
        case QVX_CMD_PARAMS_SETUP: return "parameter set-up";
        case QVX_CMD_SEQUENCE_SETUP: return "sequence set-up";
        case QVX_CMD_SEQUENCE_RESETUP: return "sequence re-set-up";
        case QVX_CMD_SEQUENCE_FLATTEN: return "sequence flatten";
        case QVX_CMD_SEQUENCE_SETDOWN: return "sequence set-down";
        case QVX_CMD_AUDIO_RENDER: return "audio render";
        case QVX_CMD_AUDIO_SETUP: return "audio set-up";
        case QVX_CMD_AUDIO_SETDOWN: return "audio set-down";
        default: return "command " + std::to_string(command);
    }
}

bool IsDocumentedCode(int32_t code) {
    switch (code) {
        case QVX_ERR_TOO_MANY_CHANNELS:
        case QVX_ERR_BAD_STATE:
        case QVX_ERR_OUT_OF_MEMORY:
        case QVX_ERR_UNSUPPORTED_FORMAT:
        case QVX_ERR_NO_SUITE:
        case QVX_ERR_BAD_SPAN:
            return true;
        default:
            return false;
    }
}

void CheckAnswer(const qvhost::CommandResult& result, int32_t command, const std::string& where,
                 const std::string& block) {
    const std::string prefix = where + ": " + Named(command, block) + " answered ";
    if (result.IsErrorReport() && !IsReadable(result.message)) {
        Fail(prefix + Answer(result) + " with the error flag but no readable message");
    }
    if (result.Ok()) return;
    if (!IsDocumentedCode(result.code)) Fail(prefix + "the undocumented " + Answer(result));
    if (result.code == QVX_ERR_OUT_OF_MEMORY && command != QVX_CMD_AUDIO_SETUP &&
        !result.IsErrorReport()) {
        Fail(prefix + Answer(result) + ": out of memory without an error message for the user");
    }
}

void RequireSuccess(const qvhost::CommandResult& result, int32_t command, const std::string& where,
                    const std::string& block) {
    if (result.Ok()) return;
    CheckAnswer(result, command, where, block);
    Fail(where + ": " + Named(command, block) + " failed with " + Answer(result));
}

}  // namespace qvvalidate
