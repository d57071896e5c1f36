/* The Quorvane effect ABI: the binary contract between a host and an effect library (.qvx).
 *
 * Plain C (C11 or later, or C++), for 64-bit Linux (LP64, x86-64 System V). Every record is a
 * plain struct with natural alignment; its size and every field offset are checked below, so
 * a host and an effect built from this header alone agree to the byte. Every name is prefixed
 * Qvx (types) or QVX_ (numbers).
 *
 * Threads: the host calls the entry points on threads of its choosing. PluginDataEntryFunction
 * and the global commands (about, global set-up and set-down) never run alongside any other call
 * into the library; one instance's commands run one at a time, while different instances may
 * run at once on different threads. An effect calls the host's callbacks only from within a
 * command, on that command's thread; RegisterEffect only from within PluginDataEntryFunction.
 */
#ifndef QUORVANE_QVX_H
#define QUORVANE_QVX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define QVX_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define QVX_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

/* ---- Scalars and handles ------------------------------------------------------------------ */

/* 0 is success; the first non-zero code ends the operation and goes back to the host. */
typedef int32_t QvxErrorCode;
/* Address of the master word that holds the block's current address; null is "no handle". */
typedef void** QvxMemHandle;
/* The host's identity of one effect instance; passed back to the host unchanged. */
typedef struct QvxEffectRefOpaque* QvxEffectRef;

/* Opaque stamp of an instance's parameter state. */
typedef struct QvxParamStateStamp {
    uint8_t bytes[16];
} QvxParamStateStamp;

/* ---- Numbers of the contract -------------------------------------------------------------- */

/* Commands, the first argument of FilterMain. Every other number is answered with 0. */
#define QVX_CMD_ABOUT 0
#define QVX_CMD_GLOBAL_SETUP 1
#define QVX_CMD_GLOBAL_SETDOWN 3
#define QVX_CMD_PARAMS_SETUP 4
#define QVX_CMD_SEQUENCE_SETUP 5
#define QVX_CMD_SEQUENCE_RESETUP 6
#define QVX_CMD_SEQUENCE_FLATTEN 7
#define QVX_CMD_SEQUENCE_SETDOWN 8
#define QVX_CMD_AUDIO_RENDER 19
#define QVX_CMD_AUDIO_SETUP 20
#define QVX_CMD_AUDIO_SETDOWN 21

/* Error codes an effect answers with. Codes from host callbacks are passed back unchanged. */
#define QVX_ERR_NONE 0
#define QVX_ERR_TOO_MANY_CHANNELS 1 /* more channels than the effect takes */
#define QVX_ERR_BAD_STATE 3         /* a damaged saved state, or a render with no state */
#define QVX_ERR_OUT_OF_MEMORY 4     /* NewHandle or LockHandle gave nothing */
#define QVX_ERR_UNSUPPORTED_FORMAT 514
#define QVX_ERR_NO_SUITE 516        /* the host gives no suite the effect needs */
#define QVX_ERR_BAD_SPAN 517        /* a render span the host's buffers cannot hold */

/* outFlags bit: the text in `message` is an error report. */
#define QVX_OUT_FLAG_ERROR_MESSAGE 0x100u

/* SoundBuffer.format. */
#define QVX_FORMAT_PCM 1   /* signed integer, 1 or 2 bytes a sample */
#define QVX_FORMAT_FLOAT 2 /* 32-bit IEEE float */

/* HostInRecord.quality. */
#define QVX_QUALITY_DRAFT 0
#define QVX_QUALITY_HIGH 1 /* renders from the sound's start and enables saved states */

/* ParamList layout: position 0 is the host's own, sliders from 1. With the audio commands the
 * entry at position + QVX_PARAM_END_OFFSET holds the slider's value at the span's end. */
#define QVX_PARAM_FIRST_SLIDER 1
#define QVX_PARAM_MAX_SLIDERS 6  /* positions 1 to 6 */
#define QVX_PARAM_END_OFFSET 7
#define QVX_PARAM_LIST_LENGTH 14 /* entries in the ParamList of an audio command */

/* Position arguments. */
#define QVX_PARAM_INDEX_NEXT (-1) /* AddParam: after the parameters defined so far */
#define QVX_PARAM_INDEX_ALL (-2)  /* CaptureParamState: every parameter */

/* ParamDef.kind and ParamDef.displayFlags. */
#define QVX_PARAM_KIND_FLOAT_SLIDER 10
#define QVX_PARAM_DISPLAY_PERCENT 1

/* The parameter-utility suite, acquired through the SuiteBroker. */
#define QVX_PARAM_UTILS_SUITE_NAME "QV Param Utils Suite"
#define QVX_PARAM_UTILS_SUITE_VERSION 3

/* RegisterEffect: the kind code of an effect ('eFKT') and the two numbers that follow it. */
#define QVX_EFFECT_KIND 0x65464B54
#define QVX_REGISTER_A 13
#define QVX_REGISTER_B 23

/* The entry point's name every effect registers. */
#define QVX_ENTRY_POINT_NAME "FilterMain"

/* ---- Records ------------------------------------------------------------------------------ */

typedef struct QvxSoundBuffer {
    double rate;            /* Hz */
    int16_t channels;
    int16_t format;         /* QVX_FORMAT_PCM or QVX_FORMAT_FLOAT */
    int16_t bytesPerSample;
    int32_t sampleCount;    /* frames in data */
    void* data;             /* interleaved samples */
} QvxSoundBuffer;

/* The host's memory and maths services. */
typedef struct QvxHostUtilities {
    QvxMemHandle (*NewHandle)(uint64_t byteCount); /* null when out of memory */
    void* (*LockHandle)(QvxMemHandle handle);      /* pinned until unlocked; null: out of memory */
    void (*UnlockHandle)(QvxMemHandle handle);
    void (*DisposeHandle)(QvxMemHandle handle);
    uint64_t (*GetHandleSize)(QvxMemHandle handle);
    double (*Ceil)(double value);
    double (*Cos)(double value);
    double (*Sqrt)(double value);
    /* Into the 256-byte message: each %ld takes an int32_t, %% prints %; cut to 255 bytes. */
    void (*FormatString)(char* message, const char* format, ...);
    void (*CopyString)(char* dest, const char* src); /* with no bound */
} QvxHostUtilities;

typedef struct QvxSuiteBroker {
    /* On success *suite is the suite's table; otherwise it is left as it was. */
    int32_t (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    int32_t (*ReleaseSuite)(const char* name, int32_t version);
} QvxSuiteBroker;

typedef struct QvxParamUtilsSuite3 {
    int32_t (*Reserved)(void);
    /* index QVX_PARAM_INDEX_ALL with from = to = 0: every parameter over the whole time line. */
    int32_t (*CaptureParamState)(QvxEffectRef effect, int32_t index, int32_t from, int32_t to,
                                 QvxParamStateStamp* stamp);
    /* *identical non-zero when a and b are the same state. */
    int32_t (*CompareParamStates)(QvxEffectRef effect, const QvxParamStateStamp* a,
                                  const QvxParamStateStamp* b, uint8_t* identical);
} QvxParamUtilsSuite3;

typedef struct QvxStringKeyEntry {
    const char* text; /* "key=default text"; null in the end entry */
    uint64_t word1;   /* 0 in a text entry, all bits set in the end entry */
    uint64_t word2;   /* likewise */
    uint64_t reserved;
} QvxStringKeyEntry;

typedef struct QvxStringKeyList {
    const char* name;
    uint64_t count; /* entries including the end entry */
    const QvxStringKeyEntry* entries;
    uint64_t reserved;
} QvxStringKeyList;

/* One parameter; every byte not named here belongs to the host and is zero when defined. */
typedef struct QvxParamDef {
    uint8_t hostReserved0[12];
    int32_t kind;  /* QVX_PARAM_KIND_FLOAT_SLIDER */
    char name[32]; /* NUL-terminated, at most 31 bytes */
    int32_t flags;
    uint8_t hostReserved1[4];
    double value; /* the default when defined; in a ParamList, the slider's value */
    uint8_t hostReserved2[8];
    char hostText[32]; /* empty when defined */
    float validMin;    /* the range accepted */
    float validMax;
    float sliderMin;   /* the range the slider shows */
    float sliderMax;
    float defaultValue;
    int16_t precision;    /* decimal places shown */
    int16_t displayFlags; /* QVX_PARAM_DISPLAY_PERCENT or 0 */
    uint8_t hostReserved3[4];
    float sliderTuning;
    uint8_t hostReserved4[40];
} QvxParamDef;

typedef QvxParamDef** QvxParamList;

/* index QVX_PARAM_INDEX_NEXT; the host copies the definition. A non-zero result ends set-up. */
typedef int32_t (*QvxAddParamFn)(QvxEffectRef effect, int32_t index, const QvxParamDef* def);
/* A non-zero result tells the effect to stop and return it. */
typedef int32_t (*QvxReportProgressFn)(QvxEffectRef effect, int32_t done, int32_t total);
/* On entry *slot is a QvxStringKeyList*; on success the table's reference. */
typedef int32_t (*QvxLoadStringsFn)(void** slot, int32_t flags);
/* The text after "=" of that index, valid until released; null for an unknown index. */
typedef const char* (*QvxGetStringFn)(void* table, int32_t index, int32_t, int32_t);
typedef void (*QvxReleaseStringsFn)(void** slot);

/* The host's record, given with every command. */
typedef struct QvxHostInRecord {
    QvxAddParamFn AddParam;
    QvxReportProgressFn ReportProgress;
    QvxLoadStringsFn LoadStrings;
    QvxGetStringFn GetString;
    QvxReleaseStringsFn ReleaseStrings;
    const QvxHostUtilities* utilities;
    QvxEffectRef effectRef;
    int32_t quality;           /* QVX_QUALITY_HIGH or QVX_QUALITY_DRAFT */
    QvxMemHandle globalData;   /* the library's, from global set-up to global set-down */
    QvxMemHandle sequenceData; /* the instance's, from sequence set-up to set-down */
    QvxMemHandle frameData;    /* the render pass's, from audio set-up to audio set-down */
    int32_t startSample;       /* the command's span, in frames */
    int32_t durationSamples;
    QvxSoundBuffer sourceSound; /* input frames [startSample, startSample + durationSamples) */
    const QvxSuiteBroker* basicSuite; /* may be null */
} QvxHostInRecord;

/* The effect's answer. */
typedef struct QvxHostOutRecord {
    int32_t version; /* global set-up: major << 19 | minor << 15 | build */
    QvxMemHandle globalData;
    int32_t numParams; /* parameter set-up: the sliders and position 0 */
    QvxMemHandle sequenceData;
    QvxMemHandle frameData;
    uint32_t outFlags; /* "adding" a bit means OR-ing it in */
    char message[256]; /* NUL-terminated text the host shows */
    int32_t startSample; /* audio set-up: the span to run; render: the output's span */
    int32_t durationSamples;
    QvxSoundBuffer destSound; /* render: output frames from startSample */
} QvxHostOutRecord;

/* ---- Entry points ------------------------------------------------------------------------- */

typedef int32_t (*QvxRegisterEffectFn)(void* registrationRef, const char* displayNameKey,
                                       const char* matchName, const char* categoryKey,
                                       const char* entryPointName, int32_t kind, int32_t a,
                                       int32_t b, int32_t registrationInfo);
/* Exported as "FilterMain": every command. The fifth argument is the host's and never read. */
typedef QvxErrorCode (*QvxFilterMainFn)(int32_t command, QvxHostInRecord* in,
                                        QvxHostOutRecord* out, QvxParamDef** params,
                                        void* output);
/* Exported as "PluginDataEntryFunction": registration. */
typedef int32_t (*QvxPluginDataEntryFn)(void* registrationRef,
                                        QvxRegisterEffectFn registerEffect);

/* Marks an effect's two entry points for export from a library built with hidden visibility. */
#define QVX_EXPORT __attribute__((visibility("default")))

#define QVX_FILTER_MAIN_SYMBOL "FilterMain"
#define QVX_DATA_ENTRY_SYMBOL "PluginDataEntryFunction"

/* ---- Layout checks ------------------------------------------------------------------------ */

#define QVX_CHECK_SIZE(type, size) QVX_STATIC_ASSERT(sizeof(type) == (size), #type " size")
#define QVX_CHECK_OFFSET(type, field, offset) \
    QVX_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " offset")

QVX_CHECK_SIZE(void*, 8);
QVX_CHECK_SIZE(QvxParamStateStamp, 16);

QVX_CHECK_SIZE(QvxSoundBuffer, 32);
QVX_CHECK_OFFSET(QvxSoundBuffer, rate, 0);
QVX_CHECK_OFFSET(QvxSoundBuffer, channels, 8);
QVX_CHECK_OFFSET(QvxSoundBuffer, format, 10);
QVX_CHECK_OFFSET(QvxSoundBuffer, bytesPerSample, 12);
QVX_CHECK_OFFSET(QvxSoundBuffer, sampleCount, 16);
QVX_CHECK_OFFSET(QvxSoundBuffer, data, 24);

QVX_CHECK_SIZE(QvxHostUtilities, 80);
QVX_CHECK_OFFSET(QvxHostUtilities, NewHandle, 0);
QVX_CHECK_OFFSET(QvxHostUtilities, LockHandle, 8);
QVX_CHECK_OFFSET(QvxHostUtilities, UnlockHandle, 16);
QVX_CHECK_OFFSET(QvxHostUtilities, DisposeHandle, 24);
QVX_CHECK_OFFSET(QvxHostUtilities, GetHandleSize, 32);
QVX_CHECK_OFFSET(QvxHostUtilities, Ceil, 40);
QVX_CHECK_OFFSET(QvxHostUtilities, Cos, 48);
QVX_CHECK_OFFSET(QvxHostUtilities, Sqrt, 56);
QVX_CHECK_OFFSET(QvxHostUtilities, FormatString, 64);
QVX_CHECK_OFFSET(QvxHostUtilities, CopyString, 72);

QVX_CHECK_SIZE(QvxSuiteBroker, 16);
QVX_CHECK_OFFSET(QvxSuiteBroker, AcquireSuite, 0);
QVX_CHECK_OFFSET(QvxSuiteBroker, ReleaseSuite, 8);

QVX_CHECK_SIZE(QvxParamUtilsSuite3, 24);
QVX_CHECK_OFFSET(QvxParamUtilsSuite3, Reserved, 0);
QVX_CHECK_OFFSET(QvxParamUtilsSuite3, CaptureParamState, 8);
QVX_CHECK_OFFSET(QvxParamUtilsSuite3, CompareParamStates, 16);

QVX_CHECK_SIZE(QvxStringKeyEntry, 32);
QVX_CHECK_OFFSET(QvxStringKeyEntry, text, 0);
QVX_CHECK_OFFSET(QvxStringKeyEntry, word1, 8);
QVX_CHECK_OFFSET(QvxStringKeyEntry, word2, 16);
QVX_CHECK_OFFSET(QvxStringKeyEntry, reserved, 24);

QVX_CHECK_SIZE(QvxStringKeyList, 32);
QVX_CHECK_OFFSET(QvxStringKeyList, name, 0);
QVX_CHECK_OFFSET(QvxStringKeyList, count, 8);
QVX_CHECK_OFFSET(QvxStringKeyList, entries, 16);
QVX_CHECK_OFFSET(QvxStringKeyList, reserved, 24);

QVX_CHECK_SIZE(QvxParamDef, 176);
QVX_CHECK_OFFSET(QvxParamDef, hostReserved0, 0);
QVX_CHECK_OFFSET(QvxParamDef, kind, 12);
QVX_CHECK_OFFSET(QvxParamDef, name, 16);
QVX_CHECK_OFFSET(QvxParamDef, flags, 48);
QVX_CHECK_OFFSET(QvxParamDef, hostReserved1, 52);
QVX_CHECK_OFFSET(QvxParamDef, value, 56);
QVX_CHECK_OFFSET(QvxParamDef, hostReserved2, 64);
QVX_CHECK_OFFSET(QvxParamDef, hostText, 72);
QVX_CHECK_OFFSET(QvxParamDef, validMin, 104);
QVX_CHECK_OFFSET(QvxParamDef, validMax, 108);
QVX_CHECK_OFFSET(QvxParamDef, sliderMin, 112);
QVX_CHECK_OFFSET(QvxParamDef, sliderMax, 116);
QVX_CHECK_OFFSET(QvxParamDef, defaultValue, 120);
QVX_CHECK_OFFSET(QvxParamDef, precision, 124);
QVX_CHECK_OFFSET(QvxParamDef, displayFlags, 126);
QVX_CHECK_OFFSET(QvxParamDef, hostReserved3, 128);
QVX_CHECK_OFFSET(QvxParamDef, sliderTuning, 132);
QVX_CHECK_OFFSET(QvxParamDef, hostReserved4, 136);

QVX_CHECK_SIZE(QvxHostInRecord, 136);
QVX_CHECK_OFFSET(QvxHostInRecord, AddParam, 0);
QVX_CHECK_OFFSET(QvxHostInRecord, ReportProgress, 8);
QVX_CHECK_OFFSET(QvxHostInRecord, LoadStrings, 16);
QVX_CHECK_OFFSET(QvxHostInRecord, GetString, 24);
QVX_CHECK_OFFSET(QvxHostInRecord, ReleaseStrings, 32);
QVX_CHECK_OFFSET(QvxHostInRecord, utilities, 40);
QVX_CHECK_OFFSET(QvxHostInRecord, effectRef, 48);
QVX_CHECK_OFFSET(QvxHostInRecord, quality, 56);
QVX_CHECK_OFFSET(QvxHostInRecord, globalData, 64);
QVX_CHECK_OFFSET(QvxHostInRecord, sequenceData, 72);
QVX_CHECK_OFFSET(QvxHostInRecord, frameData, 80);
QVX_CHECK_OFFSET(QvxHostInRecord, startSample, 88);
QVX_CHECK_OFFSET(QvxHostInRecord, durationSamples, 92);
QVX_CHECK_OFFSET(QvxHostInRecord, sourceSound, 96);
QVX_CHECK_OFFSET(QvxHostInRecord, basicSuite, 128);

QVX_CHECK_SIZE(QvxHostOutRecord, 344);
QVX_CHECK_OFFSET(QvxHostOutRecord, version, 0);
QVX_CHECK_OFFSET(QvxHostOutRecord, globalData, 8);
QVX_CHECK_OFFSET(QvxHostOutRecord, numParams, 16);
QVX_CHECK_OFFSET(QvxHostOutRecord, sequenceData, 24);
QVX_CHECK_OFFSET(QvxHostOutRecord, frameData, 32);
QVX_CHECK_OFFSET(QvxHostOutRecord, outFlags, 40);
QVX_CHECK_OFFSET(QvxHostOutRecord, message, 44);
QVX_CHECK_OFFSET(QvxHostOutRecord, startSample, 300);
QVX_CHECK_OFFSET(QvxHostOutRecord, durationSamples, 304);
QVX_CHECK_OFFSET(QvxHostOutRecord, destSound, 312);

#undef QVX_CHECK_SIZE
#undef QVX_CHECK_OFFSET

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QUORVANE_QVX_H */
