#include <cstddef>

#include "../host/HostAbi.h"
#include "CommandHandlers.h"
#include "EffectIdentity.h"
#include "Texts.h"

namespace {

// The flags the host expects with our key list.
constexpr int32_t kLoadStringsFlags = 4126;

// Literal, not from the string table: the table may be what failed to load.
constexpr const char* kInitFailedText = "Reverb could not be initialized.";

// Room for a format whose printed text fills the whole message: at worst every printed
// character costs two format bytes ("%%"), plus the two "%ld".
constexpr size_t kAboutFormatRoom = 2 * sizeof(QvxHostOutRecord::message) + 8;

// The about text may be localised by the host, so it is turned into a format that asks for at
// most the two numbers we pass: its first two "%ld" stay, "%%" stays, every other '%' is
// doubled. The format is cut between units, never inside one.
void MakeAboutFormat(const char* text, char (&format)[kAboutFormatRoom]) {
    size_t n = 0;
    int conversions = 0;
    const char* p = text;
    while (*p != '\0') {
        const char* unit = p;
        size_t consumed = 1;
        size_t length = 1;
        if (p[0] == '%' && p[1] == '%') {
            consumed = length = 2;
        } else if (p[0] == '%' && p[1] == 'l' && p[2] == 'd' && conversions < 2) {
            consumed = length = 3;
            ++conversions;
        } else if (p[0] == '%') {
            unit = "%%";
            length = 2;
        }
        if (n + length >= kAboutFormatRoom) break;
        for (size_t i = 0; i < length; ++i) format[n++] = unit[i];
        p += consumed;
    }
    format[n] = '\0';
}

}  // namespace

// Writes the about text with the version; sets no flag. Without global data the built-in
// text is used.
QvxErrorCode AboutCommand(QvxHostInRecord* in, QvxHostOutRecord* out, QvxParamList, void*) {
    char format[kAboutFormatRoom];
    MakeAboutFormat(GetText(in, kTextAbout), format);
    in->utilities->FormatString(out->message, format, kVersionMajor, kVersionMinor);
    return QVX_ERR_NONE;
}

// Loads the string table and keeps it in a new GlobalData handle, which the library owns until
// global set-down. On failure releases whatever LoadStrings left and reports no handle.
QvxErrorCode GlobalSetup(QvxHostInRecord* in, QvxHostOutRecord* out, QvxParamList, void*) {
    void* slot = const_cast<QvxStringKeyList*>(EffectStringKeys());
    QvxErrorCode code = in->LoadStrings(&slot, kLoadStringsFlags);
    QvxMemHandle handle = nullptr;
    if (code == QVX_ERR_NONE) {
        handle = in->utilities->NewHandle(sizeof(GlobalData));
        // A handle without a block cannot hold the table.
        if (handle != nullptr && *handle == nullptr) {
            in->utilities->DisposeHandle(handle);
            handle = nullptr;
        }
        if (handle == nullptr) code = QVX_ERR_OUT_OF_MEMORY;
    }
    if (code != QVX_ERR_NONE) {
        if (slot != nullptr) in->ReleaseStrings(&slot);
        return ReportError(in, out, code, kInitFailedText);
    }
    static_cast<GlobalData*>(*handle)->stringTable = slot;
    in->globalData = handle;
    out->globalData = handle;
    out->outFlags |= kCapabilityFlags;
    out->version = kEffectVersion;
    return QVX_ERR_NONE;
}

// Releases the string table and disposes of the GlobalData handle. Without a handle there is
// nothing to release.
QvxErrorCode GlobalSetdown(QvxHostInRecord* in, QvxHostOutRecord* out, QvxParamList, void*) {
    if (in->globalData != nullptr) {
        if (*in->globalData != nullptr) {
            void* slot = static_cast<GlobalData*>(*in->globalData)->stringTable;
            in->ReleaseStrings(&slot);
        }
        if (out->globalData != nullptr && *out->globalData != nullptr) {
            static_cast<GlobalData*>(*out->globalData)->stringTable = nullptr;
        }
        in->utilities->DisposeHandle(in->globalData);
    }
    in->globalData = nullptr;
    out->globalData = nullptr;
    return QVX_ERR_NONE;
}
