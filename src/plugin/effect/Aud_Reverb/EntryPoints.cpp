// The library's two exported entry points: registration, then every command after it.
#include <new>

#include "entry/CommandHandlers.h"
#include "host/Commands.h"
#include "registration/PluginRegistry.h"

namespace {

using CommandHandler = ErrorCode (*)(HostInRecord*, HostOutRecord*, ParamList, void*);

constexpr uint32_t kCommandCount = CMD_AUDIO_SETDOWN + 1;

// Indexed by command number; a null entry is a command the effect ignores.
struct CommandTable {
    CommandHandler byCommand[kCommandCount];
};

constexpr CommandTable kCommands = [] {
    CommandTable table{};
    table.byCommand[CMD_ABOUT] = AboutCommand;
    table.byCommand[CMD_GLOBAL_SETUP] = GlobalSetup;
    table.byCommand[CMD_GLOBAL_SETDOWN] = GlobalSetdown;
    table.byCommand[CMD_PARAMS_SETUP] = ParamsSetup;
    table.byCommand[CMD_SEQUENCE_SETUP] = SequenceSetup;
    table.byCommand[CMD_SEQUENCE_RESETUP] = SequenceSetup;
    table.byCommand[CMD_SEQUENCE_FLATTEN] = SequenceRelease;
    table.byCommand[CMD_SEQUENCE_SETDOWN] = SequenceRelease;
    table.byCommand[CMD_AUDIO_RENDER] = RenderAudio;
    table.byCommand[CMD_AUDIO_SETUP] = AudioSetup;
    table.byCommand[CMD_AUDIO_SETDOWN] = AudioSetdown;
    return table;
}();

}  // namespace

// Called when the host scans its effects folder, before any command reaches FilterMain.
extern "C" QVX_EXPORT int32_t PluginDataEntryFunction(void* registrationRef,
                                                      RegisterEffectFn registerEffect) {
    return RegisterReverb(registrationRef, registerEffect);
}

// Every command the host sends after registration. Unknown numbers (negative ones included, as
// they read as large unsigned values) are answered with 0 and touch nothing. A known command
// without both records cannot be carried out and is refused with 3, as a damaged state would be.
// `output` is handed on unread.
extern "C" QVX_EXPORT ErrorCode FilterMain(int32_t command, HostInRecord* in, HostOutRecord* out,
                                           ParamDef** params, void* output) {
    const uint32_t index = static_cast<uint32_t>(command);
    if (index >= kCommandCount || kCommands.byCommand[index] == nullptr) return kErrNone;
    if (in == nullptr || out == nullptr) return kErrBadState;
    // No handler is meant to throw; should one do so anyway, the host still gets a code.
    try {
        return kCommands.byCommand[index](in, out, params, output);
    } catch (const std::bad_alloc&) {
        return kErrOutOfMemory;
    } catch (...) {
        return kErrBadState;
    }
}
