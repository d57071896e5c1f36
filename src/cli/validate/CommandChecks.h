// What a command may answer: success, or a documented code with the report the user needs.
#pragma once

#include <cstdint>
#include <string>

#include <qvhost/CommandResult.h>

namespace qvvalidate {

// "audio render" and the like; unknown numbers as "command N".
std::string CommandName(int32_t command);
// Where a text the host shows breaks the rules of the ABI header: "a control character, 0x09
// (tab), at byte 7 of 20"; empty when it keeps them. Texts shown as messages may break lines
// with '\n' (or the host's markup "#{cr}"); names may not.
std::string FindControlCharacter(const std::string& text, bool lineBreaks);
// The error codes of the ABI header.
bool IsDocumentedCode(int32_t code);

// Passes success and a refusal the ABI allows; fails the test for an undocumented code, an
// error flag without a readable message, or running out of memory without telling the user
// (at audio set-up the host reports the pass that could not start, so a message is optional).
// `block` names the render block, when the command was a render.
void CheckAnswer(const qvhost::CommandResult& result, int32_t command, const std::string& where,
                 const std::string& block = {});
// Fails the test unless the command succeeded.
void RequireSuccess(const qvhost::CommandResult& result, int32_t command, const std::string& where,
                    const std::string& block = {});
// "code N (\"message\")", or "code N and no message".
std::string Answer(const qvhost::CommandResult& result);

}  // namespace qvvalidate
