// Binary contract between a Quorvane host and an effect library (.qvx), LP64.
// Shared by the effect and by our own host library, so both sides see one layout.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef int32_t ErrorCode;
typedef void** MemHandle;
typedef struct EffectRefOpaque* EffectRef;

struct ParamStateStamp {
    uint8_t bytes[16];
};

struct SoundBuffer {
    double rate;
    int16_t channels;
    int16_t format;  // 1 integer PCM, 2 32-bit float
    int16_t bytesPerSample;
    int32_t sampleCount;
    void* data;
};

struct HostUtilities {
    MemHandle (*NewHandle)(uint64_t byteCount);
    void* (*LockHandle)(MemHandle handle);
    void (*UnlockHandle)(MemHandle handle);
    void (*DisposeHandle)(MemHandle handle);
    uint64_t (*GetHandleSize)(MemHandle handle);
    double (*Ceil)(double value);
    double (*Cos)(double value);
    double (*Sqrt)(double value);
    void (*FormatString)(char* message, const char* format, ...);
    void (*CopyString)(char* dest, const char* src);
};

struct SuiteBroker {
    int32_t (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    int32_t (*ReleaseSuite)(const char* name, int32_t version);
};

struct ParamUtilsSuite3 {
    int32_t (*Reserved)(void);
    int32_t (*CaptureParamState)(EffectRef effect, int32_t index, int32_t from, int32_t to,
                                 ParamStateStamp* stamp);
    int32_t (*CompareParamStates)(EffectRef effect, const ParamStateStamp* a,
                                  const ParamStateStamp* b, uint8_t* identical);
};

struct StringKeyEntry {
    const char* text;  // "key=default text"; null in the end entry
    uint64_t word1;    // 0 in a text entry, all bits set in the end entry
    uint64_t word2;    // likewise
    uint64_t reserved;
};

struct StringKeyList {
    const char* name;
    uint64_t count;  // entries including the end entry
    const StringKeyEntry* entries;
    uint64_t reserved;
};

struct ParamDef {
    uint8_t hostReserved0[12];
    int32_t kind;
    char name[32];
    int32_t flags;
    uint8_t hostReserved1[4];
    double value;
    uint8_t hostReserved2[8];
    char hostText[32];
    float validMin;
    float validMax;
    float sliderMin;
    float sliderMax;
    float defaultValue;
    int16_t precision;
    int16_t displayFlags;
    uint8_t hostReserved3[4];
    float sliderTuning;
    uint8_t hostReserved4[40];
};

typedef ParamDef** ParamList;

typedef int32_t (*AddParamFn)(EffectRef effect, int32_t index, const ParamDef* def);
typedef int32_t (*ReportProgressFn)(EffectRef effect, int32_t done, int32_t total);
typedef int32_t (*LoadStringsFn)(void** slot, int32_t flags);
typedef const char* (*GetStringFn)(void* table, int32_t index, int32_t, int32_t);
typedef void (*ReleaseStringsFn)(void** slot);

struct HostInRecord {
    AddParamFn AddParam;
    ReportProgressFn ReportProgress;
    LoadStringsFn LoadStrings;
    GetStringFn GetString;
    ReleaseStringsFn ReleaseStrings;
    const HostUtilities* utilities;
    EffectRef effectRef;
    int32_t quality;  // 1 high
    MemHandle globalData;
    MemHandle sequenceData;
    MemHandle frameData;
    int32_t startSample;
    int32_t durationSamples;
    SoundBuffer sourceSound;
    const SuiteBroker* basicSuite;  // may be null
};

struct HostOutRecord {
    int32_t version;
    MemHandle globalData;
    int32_t numParams;
    MemHandle sequenceData;
    MemHandle frameData;
    uint32_t outFlags;
    char message[256];
    int32_t startSample;
    int32_t durationSamples;
    SoundBuffer destSound;
};

typedef int32_t (*RegisterEffectFn)(void* registrationRef, const char* displayNameKey,
                                    const char* matchName, const char* categoryKey,
                                    const char* entryPointName, int32_t kind, int32_t a,
                                    int32_t b, int32_t registrationInfo);
typedef ErrorCode (*FilterMainFn)(int32_t command, HostInRecord* in, HostOutRecord* out,
                                  ParamDef** params, void* output);
typedef int32_t (*PluginDataEntryFn)(void* registrationRef, RegisterEffectFn registerEffect);

}  // extern "C"

static_assert(sizeof(ParamStateStamp) == 16);

static_assert(sizeof(SoundBuffer) == 32);
static_assert(offsetof(SoundBuffer, rate) == 0);
static_assert(offsetof(SoundBuffer, channels) == 8);
static_assert(offsetof(SoundBuffer, format) == 10);
static_assert(offsetof(SoundBuffer, bytesPerSample) == 12);
static_assert(offsetof(SoundBuffer, sampleCount) == 16);
static_assert(offsetof(SoundBuffer, data) == 24);

static_assert(sizeof(HostUtilities) == 80);
static_assert(offsetof(HostUtilities, NewHandle) == 0);
static_assert(offsetof(HostUtilities, LockHandle) == 8);
static_assert(offsetof(HostUtilities, UnlockHandle) == 16);
static_assert(offsetof(HostUtilities, DisposeHandle) == 24);
static_assert(offsetof(HostUtilities, GetHandleSize) == 32);
static_assert(offsetof(HostUtilities, Ceil) == 40);
static_assert(offsetof(HostUtilities, Cos) == 48);
static_assert(offsetof(HostUtilities, Sqrt) == 56);
static_assert(offsetof(HostUtilities, FormatString) == 64);
static_assert(offsetof(HostUtilities, CopyString) == 72);

static_assert(sizeof(SuiteBroker) == 16);
static_assert(offsetof(SuiteBroker, AcquireSuite) == 0);
static_assert(offsetof(SuiteBroker, ReleaseSuite) == 8);

static_assert(sizeof(ParamUtilsSuite3) == 24);
static_assert(offsetof(ParamUtilsSuite3, Reserved) == 0);
static_assert(offsetof(ParamUtilsSuite3, CaptureParamState) == 8);
static_assert(offsetof(ParamUtilsSuite3, CompareParamStates) == 16);

static_assert(sizeof(StringKeyEntry) == 32);
static_assert(offsetof(StringKeyEntry, text) == 0);
static_assert(offsetof(StringKeyEntry, word1) == 8);
static_assert(offsetof(StringKeyEntry, word2) == 16);
static_assert(offsetof(StringKeyEntry, reserved) == 24);

static_assert(sizeof(StringKeyList) == 32);
static_assert(offsetof(StringKeyList, name) == 0);
static_assert(offsetof(StringKeyList, count) == 8);
static_assert(offsetof(StringKeyList, entries) == 16);
static_assert(offsetof(StringKeyList, reserved) == 24);

static_assert(sizeof(ParamDef) == 176);
static_assert(offsetof(ParamDef, hostReserved0) == 0);
static_assert(offsetof(ParamDef, kind) == 12);
static_assert(offsetof(ParamDef, name) == 16);
static_assert(offsetof(ParamDef, flags) == 48);
static_assert(offsetof(ParamDef, hostReserved1) == 52);
static_assert(offsetof(ParamDef, value) == 56);
static_assert(offsetof(ParamDef, hostReserved2) == 64);
static_assert(offsetof(ParamDef, hostText) == 72);
static_assert(offsetof(ParamDef, validMin) == 104);
static_assert(offsetof(ParamDef, validMax) == 108);
static_assert(offsetof(ParamDef, sliderMin) == 112);
static_assert(offsetof(ParamDef, sliderMax) == 116);
static_assert(offsetof(ParamDef, defaultValue) == 120);
static_assert(offsetof(ParamDef, precision) == 124);
static_assert(offsetof(ParamDef, displayFlags) == 126);
static_assert(offsetof(ParamDef, hostReserved3) == 128);
static_assert(offsetof(ParamDef, sliderTuning) == 132);
static_assert(offsetof(ParamDef, hostReserved4) == 136);

static_assert(sizeof(HostInRecord) == 136);
static_assert(offsetof(HostInRecord, AddParam) == 0);
static_assert(offsetof(HostInRecord, ReportProgress) == 8);
static_assert(offsetof(HostInRecord, LoadStrings) == 16);
static_assert(offsetof(HostInRecord, GetString) == 24);
static_assert(offsetof(HostInRecord, ReleaseStrings) == 32);
static_assert(offsetof(HostInRecord, utilities) == 40);
static_assert(offsetof(HostInRecord, effectRef) == 48);
static_assert(offsetof(HostInRecord, quality) == 56);
static_assert(offsetof(HostInRecord, globalData) == 64);
static_assert(offsetof(HostInRecord, sequenceData) == 72);
static_assert(offsetof(HostInRecord, frameData) == 80);
static_assert(offsetof(HostInRecord, startSample) == 88);
static_assert(offsetof(HostInRecord, durationSamples) == 92);
static_assert(offsetof(HostInRecord, sourceSound) == 96);
static_assert(offsetof(HostInRecord, basicSuite) == 128);

static_assert(sizeof(HostOutRecord) == 344);
static_assert(offsetof(HostOutRecord, version) == 0);
static_assert(offsetof(HostOutRecord, globalData) == 8);
static_assert(offsetof(HostOutRecord, numParams) == 16);
static_assert(offsetof(HostOutRecord, sequenceData) == 24);
static_assert(offsetof(HostOutRecord, frameData) == 32);
static_assert(offsetof(HostOutRecord, outFlags) == 40);
static_assert(offsetof(HostOutRecord, message) == 44);
static_assert(offsetof(HostOutRecord, startSample) == 300);
static_assert(offsetof(HostOutRecord, durationSamples) == 304);
static_assert(offsetof(HostOutRecord, destSound) == 312);
