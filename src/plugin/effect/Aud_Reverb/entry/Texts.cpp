/*
 * Holds the built-in texts as entries of the key list and turns them, or the host's loaded
 * versions, into messages. GetText prefers the loaded table and falls back to the part of the
 * entry after its key. ReportError sets the flag and passes the text on to WriteMessage; the two
 * specific reports go through it.
 */
#include "Texts.h"

#include <cstddef>
#include <cstring>

#include "../host/HostAbi.h"

namespace {

#define REVERB_KEY(n) "$$$/QV/Reverb/LStr/000" #n "="

// The order must follow TextIndex, since the index picks the entry: Wet Out stands last, at 7,
// after the out-of-memory text at 6.
const char* const kEntryTexts[kTextCount] = {
    REVERB_KEY(0) "Reverb, v%ld.%ld#{cr}#{cr}Copyright 2026 The Reverb developers.#{cr}#{cr}"
                  "Applies reverb to the audio of a layer.",
    REVERB_KEY(1) "Reverb Time (ms)",
    REVERB_KEY(2) "Diffusion",
    REVERB_KEY(3) "Decay",
    REVERB_KEY(4) "Brightness",
    REVERB_KEY(5) "Dry Out",
    REVERB_KEY(6) "Reverb could not allocate enough memory to render your request.",
    REVERB_KEY(7) "Wet Out",
};

#undef REVERB_KEY

constexpr uint64_t kAllBits = ~uint64_t{0};

// A null-key entry closes the list, and the count of nine in kKeyList includes it.
const QvxStringKeyEntry kEntries[kTextCount + 1] = {
    {kEntryTexts[0], 0, 0, 0}, {kEntryTexts[1], 0, 0, 0}, {kEntryTexts[2], 0, 0, 0},
    {kEntryTexts[3], 0, 0, 0}, {kEntryTexts[4], 0, 0, 0}, {kEntryTexts[5], 0, 0, 0},
    {kEntryTexts[6], 0, 0, 0}, {kEntryTexts[7], 0, 0, 0}, {nullptr, kAllBits, kAllBits, 0},
};

const QvxStringKeyList kKeyList = {"KELO_Aud_Reverb", kTextCount + 1, kEntries, 0};

const char* DefaultText(int32_t index) {
    if (index < 0 || index >= kTextCount) return "";
    // The first '=' ends the key, so entry 3, "$$$/QV/Reverb/LStr/0003=Decay", yields "Decay".
    // Every entry needs one, or strchr returns null.
    return std::strchr(kEntryTexts[index], '=') + 1;
}

}  // namespace

const QvxStringKeyList* EffectStringKeys() { return &kKeyList; }

const char* GetText(const QvxHostInRecord* in, int32_t index) {
    if (in == nullptr || in->GetString == nullptr || in->globalData == nullptr ||
        *in->globalData == nullptr) {
        return DefaultText(index);
    }
    const auto* global = static_cast<const GlobalData*>(*in->globalData);
    const char* text = in->GetString(global->stringTable, index, 0, 0);
    return text != nullptr ? text : DefaultText(index);
}

void WriteMessage(const QvxHostInRecord* in, QvxHostOutRecord* out, const char* text) {
    if (out == nullptr) return;
    constexpr size_t kRoom = sizeof(out->message);
    char escaped[2 * kRoom];
    size_t n = 0;
    // A round may write two characters and the NUL needs a third, so this bound never splits a
    // doubled '%'.
    for (const char* p = text; p != nullptr && *p != '\0' && n + 2 < sizeof(escaped); ++p) {
        if (*p == '%') escaped[n++] = '%';
        escaped[n++] = *p;
    }
    escaped[n] = '\0';
    if (in != nullptr && in->utilities != nullptr && in->utilities->FormatString != nullptr) {
        in->utilities->FormatString(out->message, escaped);
        return;
    }
    // No host formatter: unescape into the message ourselves.
    size_t m = 0;
    // Each '%' met here is the first of a pair, so skipping it keeps one: "50%" became "50%%" and
    // comes out as "50%".
    for (size_t i = 0; i < n && m + 1 < kRoom; ++i) {
        if (escaped[i] == '%') ++i;
        out->message[m++] = escaped[i];
    }
    out->message[m] = '\0';
}

QvxErrorCode ReportError(const QvxHostInRecord* in, QvxHostOutRecord* out, QvxErrorCode code,
                         const char* text) {
    if (out != nullptr) out->outFlags |= QVX_OUT_FLAG_ERROR_MESSAGE;
    WriteMessage(in, out, text);
    return code;
}

QvxErrorCode ReportOutOfMemory(const QvxHostInRecord* in, QvxHostOutRecord* out) {
    return ReportError(in, out, QVX_ERR_OUT_OF_MEMORY, GetText(in, kTextOutOfMemory));
}

QvxErrorCode ReportBadCache(const QvxHostInRecord* in, QvxHostOutRecord* out) {
    return ReportError(in, out, QVX_ERR_BAD_STATE, "Bad audio feedback cache");
}
