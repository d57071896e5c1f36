/* The Quorvane effect ABI: the binary contract between a host and an effect library (.qvx).
 *
 * Plain C (C11 or later, or C++), for 64-bit processors in the platform's C calling convention
 * (Linux on x86-64 and AArch64, Windows x64). Every record is a plain struct with natural
 * alignment and fixed-width fields; its size and every field offset are checked below, so
 * a host and an effect built from this header alone agree to the byte. Every name is prefixed
 * Qvx (types) or QVX_ (numbers).
 *
 * Threads: the host calls the entry points on threads of its choosing. PluginDataEntryFunction
 * and the global commands (about, global set-up and set-down) never run alongside any other call
 * into the library; one instance's commands run one at a time, while different instances may
 * run at once on different threads. An effect calls the host's callbacks only from within a
 * command, on that command's thread; RegisterEffect only from within PluginDataEntryFunction.
 *
 * Phases. Each command and callback below is tagged, as in [global], with the phase in which
 * the host may call it or the effect may use it:
 *   [load]      the library is loaded and not set up: only PluginDataEntryFunction and global
 *               set-up come;
 *   [global]    from a successful global set-up to global set-down;
 *   [instance]  [global], for one instance: its parameter and sequence commands;
 *   [pass]      [instance], from a successful audio set-up to audio set-down: render blocks.
 * A host drives one load as
 *   GLOBAL_SETUP, then any number of instances, each
 *       PARAMS_SETUP, SEQUENCE_SETUP, any number of passes
 *           (AUDIO_SETUP, AUDIO_RENDER for each block, AUDIO_SETDOWN),
 *       with SEQUENCE_FLATTEN and SEQUENCE_RESETUP between passes, and SEQUENCE_SETDOWN,
 *   and GLOBAL_SETDOWN; ABOUT at any time in [global]. The same load may be set up again.
 *
 * Texts the host shows (the about text, error messages): printable bytes; lines break with a
 * line feed ('\n') or the host's markup "#{cr}". No other control character. Names (slider
 * names, registration texts) hold no line break.
 *
 * Memory: keep state in handles from NewHandle, so the host can account for it and move it.
 * A render block allocates nothing (no handle, no malloc or new) except in a pass's first
 * block and, at high quality, its last, where a state may be saved for later passes: a host may
 * render on a real-time thread. Between two commands the host may move any unlocked block
 * (it updates the master word): reach a block through its handle anew in each command, or keep
 * it locked. What the effect makes it releases by the matching set-down (audio, sequence,
 * global); after global set-down no handle, lock, string table or suite is left.
 *
 * Hostile input: a command may come with records no careful host sends (rates of 0, NaN or
 * infinity, channel counts below 1 or above what the effect takes, unknown sample formats,
 * spans past the 32-bit range, null data, no set-up before it, no global or sequence data).
 * The effect refuses each with one of the codes below or handles it cleanly; it never crashes,
 * hangs, or touches memory outside its handles and the buffers the records name.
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

/* ---- Version of the contract ------------------------------------------------------------ */

/* The major version changes when a record's layout, a callback's signature or the meaning of a
 * number changes: effects and hosts of different majors do not work together. The minor
 * version grows when something is added that an effect may rely on (a command, a suite, a
 * flag), so a host runs effects built against its own minor or an older one. No record
 * carries the version: an effect names in its notes the one it was built against, and a host
 * compares that with its own. */
#define QVX_ABI_VERSION_MAJOR 1
#define QVX_ABI_VERSION_MINOR 0

/* Non-zero when an effect built against ABI version effectMajor.effectMinor runs in a host of
 * version hostMajor.hostMinor: the same major, and the host's minor at least the effect's. */
static inline int QvxAbiIsCompatible(uint32_t effectMajor, uint32_t effectMinor,
                                     uint32_t hostMajor, uint32_t hostMinor) {
    return effectMajor == hostMajor && effectMinor <= hostMinor;
}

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

/* Commands, the first argument of FilterMain. Every other number is answered with 0 and
 * changes nothing. */

/* [global] The about text into out->message (FormatString or CopyString), without the error
 * flag; the host shows at most 255 bytes. */
#define QVX_CMD_ABOUT 0
/* [load] -> [global] The library's data into out->globalData (the host hands it back in
 * in->globalData with every command) and out->version. May come again after a set-down. */
#define QVX_CMD_GLOBAL_SETUP 1
/* [global] -> [load] Releases everything global set-up made; out->globalData null. */
#define QVX_CMD_GLOBAL_SETDOWN 3
/* [instance] Defines the sliders with AddParam and sets out->numParams. May come again, and
 * must then define the same sliders. */
#define QVX_CMD_PARAMS_SETUP 4
/* [instance] The instance's data into out->sequenceData. A handle already in
 * in->sequenceData is the effect's own from before: release it first. */
#define QVX_CMD_SEQUENCE_SETUP 5
/* [instance] As sequence set-up, after a flatten. */
#define QVX_CMD_SEQUENCE_RESETUP 6
/* [instance] Releases the sequence data (the host keeps nothing of it); out->sequenceData null. */
#define QVX_CMD_SEQUENCE_FLATTEN 7
/* [instance] The same at the instance's end. */
#define QVX_CMD_SEQUENCE_SETDOWN 8
/* [pass] One block of the pass; see "The render span" below the records. */
#define QVX_CMD_AUDIO_RENDER 19
/* [instance] -> [pass] Opens a pass; see "The render span" below the records. */
#define QVX_CMD_AUDIO_SETUP 20
/* [pass] -> [instance] Releases the pass's state; in->frameData null afterwards. Also comes
 * after a failed set-up that left a state in frameData. */
#define QVX_CMD_AUDIO_SETDOWN 21

/* Error codes an effect answers with; no others. Codes from host callbacks are passed back
 * unchanged. With QVX_OUT_FLAG_ERROR_MESSAGE the message is readable text; out of memory always
 * comes with the flag and a message, except at audio set-up, where the host itself reports the
 * pass that could not start. */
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
 * entry at position + QVX_PARAM_END_OFFSET holds the slider's value at the span's end. A value
 * may be anything a host sends, outside the valid range, NaN or infinite included: the effect
 * keeps it to the range it can render and still gives clean output. */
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

/* The host's memory and maths services: [any command], on its thread. */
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

/* [any command]. Every suite acquired is released again by global set-down. */
typedef struct QvxSuiteBroker {
    /* On success *suite is the suite's table; otherwise it is left as it was. */
    int32_t (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    int32_t (*ReleaseSuite)(const char* name, int32_t version);
} QvxSuiteBroker;

/* [instance] Stamps of the instance's slider values and keyframes. */
typedef struct QvxParamUtilsSuite3 {
    int32_t (*Reserved)(void); /* never called */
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

/* [parameter set-up only] index QVX_PARAM_INDEX_NEXT; the host copies the definition. A
 * non-zero result ends set-up: return it. */
typedef int32_t (*QvxAddParamFn)(QvxEffectRef effect, int32_t index, const QvxParamDef* def);
/* [instance] A non-zero result tells the effect to stop and return it. */
typedef int32_t (*QvxReportProgressFn)(QvxEffectRef effect, int32_t done, int32_t total);
/* [global set-up] On entry *slot is a QvxStringKeyList*; on success the table's reference. */
typedef int32_t (*QvxLoadStringsFn)(void** slot, int32_t flags);
/* [any command, while the table is loaded] The text after "=" of that index, valid until
 * released; null for an unknown index. */
typedef const char* (*QvxGetStringFn)(void* table, int32_t index, int32_t, int32_t);
/* [global set-down, or a global set-up that fails after LoadStrings] */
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
    int32_t startSample;       /* audio set-up: the requested span; render: the block's */
    int32_t durationSamples;
    /* Audio set-up: the format only (data null). Render: the block's input frames
     * [startSample, startSample + durationSamples), sampleCount of them, read-only. */
    QvxSoundBuffer sourceSound;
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
    /* Filled by the host before audio set-up (the request) and before each render (the
     * block's output span); see below. */
    int32_t startSample;
    int32_t durationSamples;
    QvxSoundBuffer destSound; /* render: the output span's frames, from startSample */
} QvxHostOutRecord;

/* ---- The render span ------------------------------------------------------------------------
 *
 * Audio set-up [instance] -> [pass]. in->startSample and in->durationSamples hold the span
 * [S, E) the host wants to hear; in->sourceSound its format (data null); the ParamList each
 * slider at S (positions 1 to 6) and at E (plus QVX_PARAM_END_OFFSET). The host has put the
 * same span into out->startSample and out->durationSamples. The effect
 *   - refuses a format it cannot render (QVX_ERR_UNSUPPORTED_FORMAT, QVX_ERR_TOO_MANY_CHANNELS);
 *   - puts the pass's state into out->frameData;
 *   - answers the span to run, [S', E): out->startSample = S' <= S for a lead-in (the frames
 *     its output at S depends on; at high quality, from a saved state's position or from 0),
 *     and out->durationSamples = E - S'. Left as the host filled it, the pass runs [S, E).
 * Audio set-up may come again while a pass is open (in->frameData is not null): the pass goes
 * on with the new request. The effect keeps that state and leaves the answered span as the
 * host filled it, or disposes of the state before it makes another; it never leaks it.
 *
 * Audio render [pass], once for each block [b0, b1) of [S', E) in order, from S', of any size
 * from 1 frame (the last one of a pass shorter); the samples must not depend on the block size.
 *   in->startSample = b0, in->durationSamples = b1 - b0, in->sourceSound.data those frames
 *   (silence outside the sound), sampleCount = b1 - b0; the ParamList holds each slider at b0
 *   and at b1.
 *   The host fills out->startSample and out->durationSamples before the call with the block's
 *   frames at or after S: out->startSample = min(max(b0, S), b1) and out->durationSamples =
 *   b1 - out->startSample, so the output span lies inside the input span and ends where the
 *   block ends. out->destSound has sourceSound's rate, channels and format; its data holds
 *   exactly out->durationSamples frames (sampleCount), the frame at out->startSample first,
 *   zeroed. The effect reads the span fields, leaves them unchanged, and writes those frames
 *   and no other byte; it never writes into the input. Float output is finite and has no
 *   subnormal values for finite input.
 *   The output span is empty in a block wholly before S, that is in the lead-in the effect asked
 *   for (a high-quality pass from a saved state or from 0, a draft pass's lead): then
 *   out->durationSamples is 0, out->startSample is b1 (the span's end) and destSound holds no
 *   frame. The effect runs its state over the block's input all the same, so that the frames
 *   from S come out right, and writes no output.
 *   A block whose span and buffers disagree (a duration beyond sampleCount, an output span
 *   outside the block, null data) is refused with QVX_ERR_BAD_SPAN; no byte outside the
 *   buffers is read or written.
 *   The last block ends at E; at high quality the effect may save its state there.
 *
 * Audio set-down [pass] -> [instance]: releases the state in frameData.
 */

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

/* Marks an effect's two entry points for export: from a library built with hidden visibility,
 * and on Windows from a DLL, which then exports nothing else. */
#if defined(_WIN32)
#define QVX_EXPORT __declspec(dllexport)
#else
#define QVX_EXPORT __attribute__((visibility("default")))
#endif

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
