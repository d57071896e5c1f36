// The reverb network's memory: five delay lines with one ring per channel, the input
// low-pass memory and its coefficient, and the tap offsets of lines 3 and 4.
#pragma once

#include "../cache/FeedbackCache.h"
#include "../host/HostAbi.h"
#include "network/NetworkShape.h"

inline constexpr uint32_t kReverbStateMagic = 0x0BED4EAD;

struct DelayLine {
    QvxMemHandle samplesHandle;  // channels x length floats
    QvxMemHandle tableHandle;    // positions[channels] then ringStarts[channels]
    int16_t channels;
    int32_t length;
    float** pointerTable;  // locked address of tableHandle's block
    float* samples;        // locked address of samplesHandle's block
};

// Slot numbers of the all-pass taps in lines 3 and 4, one row per channel index. Kept with
// each state (rather than process-wide) so a state always runs with its own lines' offsets,
// copies carry them, and instances never share mutable data.
struct TapOffsets {
    int32_t line3[kTapRows][kTaps3];
    int32_t line4[kTapRows][kTaps4];
};

// What the kernel works out from one channel's line lengths and tap offsets: the taps reduced to
// their rings, how many frames each ring runs side by side, over how many line 4's tail runs ahead.
// Kept with the state, so that a call of a few frames need not work it out again; it holds
// while the lengths and taps it came from (its key) are the state's. A length of 0 matches no
// line, so a state made with its lengths zeroed has none yet.
struct WalkShape {
    int32_t lengths[kLineCount];
    int32_t taps3[kTaps3];
    int32_t taps4[kTaps4];
    int32_t offsets3[kTaps3];
    int32_t offsets4[kTaps4];
    int32_t beforeOldest;
    uint8_t groupFrames[kLineCount];
    bool line3LastSectionFirst;
    int32_t aheadFrames;
};

struct ReverbState {
    uint32_t magic;
    uint8_t linesReady;
    DelayLine lines[kLineCount];
    uint8_t filterReady;
    int32_t channels;
    QvxMemHandle filterHandle;  // channels doubles
    double* filterMemory;    // locked address of filterHandle's block
    double brightnessCoef;
    TapOffsets taps;
    WalkShape walkShapes[kTapRows];
};

QvxErrorCode AllocDelayLine(QvxHostInRecord* in, int16_t channels, int32_t length, DelayLine* line);
void FreeDelayLine(QvxHostInRecord* in, DelayLine* line);
QvxErrorCode CopyDelayLine(QvxHostInRecord* in, QvxHostOutRecord* out, const char* failureText,
                           const DelayLine* source, DelayLine* destination);
QvxErrorCode CloneMemHandle(QvxHostInRecord* in, QvxHostOutRecord* out, const char* failureText,
                            QvxMemHandle source, QvxMemHandle* slot);
QvxErrorCode CopyReverbState(QvxHostInRecord* in, QvxHostOutRecord* out, QvxMemHandle source,
                             QvxMemHandle* slot);
QvxErrorCode DisposeReverbState(QvxHostInRecord* in, QvxHostOutRecord* out, QvxMemHandle state);

// The pair every cache operation is handed.
inline constexpr StateCallbacks kReverbStateCallbacks = {CopyReverbState, DisposeReverbState};
