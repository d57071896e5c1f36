// The effect's texts: the key list handed to LoadStrings, the global data that keeps the table it
// loads, lookups through GetString, and the message writers that every handler shares.
#pragma once

#include "../host/HostAbi.h"

enum TextIndex : int32_t {
    kTextAbout = 0,
    kTextReverbTime = 1,
    kTextDiffusion = 2,
    kTextDecay = 3,
    kTextBrightness = 4,
    kTextDryOut = 5,
    kTextOutOfMemory = 6,
    kTextWetOut = 7,
    kTextCount = 8,
};

// The library's global data: the string table loaded at global set-up.
struct GlobalData {
    void* stringTable;  // what LoadStrings left in its slot
};

static_assert(sizeof(GlobalData) == 8);

// The list's address is what global set-up hands LoadStrings.
const QvxStringKeyList* EffectStringKeys();

// Text `index` of the loaded table; the built-in default when the host gives none, so a
// missing table or a null GetString never reaches a caller as a null pointer.
const char* GetText(const QvxHostInRecord* in, int32_t index);

// Writes `text` into out->message through FormatString with no arguments. Any '%' in the text
// is doubled first: a host-supplied text must not be read as a format.
void WriteMessage(const QvxHostInRecord* in, QvxHostOutRecord* out, const char* text);

// Adds the error flag to outFlags and writes `text` as the message (as WriteMessage does);
// returns `code`. Every error report of the effect goes through here.
QvxErrorCode ReportError(const QvxHostInRecord* in, QvxHostOutRecord* out, QvxErrorCode code,
                         const char* text);

// Sets the error flag and writes the out-of-memory text (index 6); returns 4.
QvxErrorCode ReportOutOfMemory(const QvxHostInRecord* in, QvxHostOutRecord* out);

// Sets the error flag and writes "Bad audio feedback cache"; returns 3.
QvxErrorCode ReportBadCache(const QvxHostInRecord* in, QvxHostOutRecord* out);
