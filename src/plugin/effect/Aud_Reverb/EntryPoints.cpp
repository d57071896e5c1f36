// The library's two exported entry points: registration, then every command after it.
#include <new>

#include "entry/CommandHandlers.h"
#include "host/HostAbi.h"
#include "registration/PluginRegistry.h"

namespace {

using CommandHandler = QvxErrorCode (*)(QvxHostInRecord*, QvxHostOutRecord*, QvxParamList, void*);

constexpr uint32_t kCommandCount = QVX_CMD_AUDIO_SETDOWN + 1;

// Indexed by command number; a null entry is a command the effect ignores.
struct CommandTable {
    CommandHandler byCommand[kCommandCount];
};

constexpr CommandTable kCommands = [] {
    CommandTable table{};
    table.byCommand[QVX_CMD_ABOUT] = AboutCommand;
    table.byCommand[QVX_CMD_GLOBAL_SETUP] = GlobalSetup;
    table.byCommand[QVX_CMD_GLOBAL_SETDOWN] = GlobalSetdown;
    table.byCommand[QVX_CMD_PARAMS_SETUP] = ParamsSetup;
    table.byCommand[QVX_CMD_SEQUENCE_SETUP] = SequenceSetup;
    table.byCommand[QVX_CMD_SEQUENCE_RESETUP] = SequenceSetup;
    table.byCommand[QVX_CMD_SEQUENCE_FLATTEN] = SequenceRelease;
    table.byCommand[QVX_CMD_SEQUENCE_SETDOWN] = SequenceRelease;
    table.byCommand[QVX_CMD_AUDIO_RENDER] = RenderAudio;
    table.byCommand[QVX_CMD_AUDIO_SETUP] = AudioSetup;
    table.byCommand[QVX_CMD_AUDIO_SETDOWN] = AudioSetdown;
    return table;
}();

}  // namespace

// Called when the host scans its effects folder, before any command reaches FilterMain.
extern "C" QVX_EXPORT int32_t PluginDataEntryFunction(void* registrationRef,
                                                      QvxRegisterEffectFn registerEffect) {
    return RegisterReverb(registrationRef, registerEffect);
}

// Every command the host sends after registration. Unknown numbers (negative ones included, as
// they read as large unsigned values) are answered with 0 and touch nothing. A known command
// without both records cannot be carried out and is refused with 3, as a damaged state would be.
// `output` is handed on unread.
extern "C" QVX_EXPORT QvxErrorCode FilterMain(int32_t command, QvxHostInRecord* in,
                                              QvxHostOutRecord* out, QvxParamDef** params,
                                              void* output) {
    const uint32_t index = static_cast<uint32_t>(command);
    if (index >= kCommandCount || kCommands.byCommand[index] == nullptr) return QVX_ERR_NONE;
    if (in == nullptr || out == nullptr) return QVX_ERR_BAD_STATE;
    // No handler is meant to throw; should one do so anyway, the host still gets a code.
    try {
        return kCommands.byCommand[index](in, out, params, output);
    } catch (const std::bad_alloc&) {
        return QVX_ERR_OUT_OF_MEMORY;
    } catch (...) {
        return QVX_ERR_BAD_STATE;
    }
}
