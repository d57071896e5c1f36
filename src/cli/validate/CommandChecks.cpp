/*
 * Judges an effect's answers to commands and words the failures for the report. CheckAnswer tests
 * the form of an answer, and RequireSuccess adds that the command must have worked. Both build
 * their text from CommandName and Answer, and both pass it to Fail.
 */
#include "CommandChecks.h"

#include <quorvane/qvx.h>

#include <cstdio>

#include "Verdict.h"

namespace qvvalidate {

namespace {

const char* ControlName(unsigned char c) {
    switch (c) {
        case 0x00: return "NUL";
        case '\t': return "tab";
        case '\n': return "line feed";
        case '\r': return "carriage return";
        case 0x1B: return "escape";
        case 0x7F: return "delete";
        default: return "control";
    }
}

// Line feeds are allowed in a message, but a tab or any other control character makes it
// unreadable.
bool IsReadable(const std::string& text) { return !text.empty() && FindControlCharacter(text, true).empty(); }

std::string Named(int32_t command, const std::string& block) {
    return CommandName(command) + (block.empty() ? "" : " of " + block);
}

}  // namespace

std::string Answer(const qvhost::CommandResult& result) {
    std::string text = "code " + std::to_string(result.code);
    text += result.message.empty() ? " and no message" : " (\"" + result.message + "\")";
    return text;
}

std::string FindControlCharacter(const std::string& text, bool lineBreaks) {
    for (size_t i = 0; i < text.size(); ++i) {
        // As a signed char, the bytes of UTF-8 text from 0x80 up would be negative and fail the
        // test below.
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c >= 0x20 && c != 0x7F) || (lineBreaks && c == '\n')) continue;
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", c);
        // Reports the first hit only, with positions counted from 1: a tab after "ab" in a text of
        // four bytes is "0x09 (tab), at byte 3 of 4". An empty result means that none was found.
        return std::string("a control character, ") + hex + " (" + ControlName(c) + "), at byte " +
               std::to_string(i + 1) + " of " + std::to_string(text.size());
    }
    return {};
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
        // An unknown command still gets a usable name, its number.
        default: return "command " + std::to_string(command);
    }
}

// Success is not in this list; CheckAnswer returns for it before asking.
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
    // Comes before the test for success, so an answer that raises the error flag needs a readable
    // message whatever its code.
    if (result.IsErrorReport() && !IsReadable(result.message)) {
        Fail(prefix + Answer(result) + " with the error flag but no readable message");
    }
    if (result.Ok()) return;
    if (!IsDocumentedCode(result.code)) Fail(prefix + "the undocumented " + Answer(result));
    // Running out of memory is a documented code, yet outside audio set-up it must also come with
    // the error flag, whose message was checked above.
    if (result.code == QVX_ERR_OUT_OF_MEMORY && command != QVX_CMD_AUDIO_SETUP &&
        !result.IsErrorReport()) {
        Fail(prefix + Answer(result) + ": out of memory without an error message for the user");
    }
}

void RequireSuccess(const qvhost::CommandResult& result, int32_t command, const std::string& where,
                    const std::string& block) {
    if (result.Ok()) return;
    // First, so that a malformed answer is reported for its own defect before the general failure
    // below.
    CheckAnswer(result, command, where, block);
    Fail(where + ": " + Named(command, block) + " failed with " + Answer(result));
}

}  // namespace qvvalidate
