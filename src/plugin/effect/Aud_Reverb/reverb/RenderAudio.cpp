#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "../cache/StoreRestore.h"
#include "../entry/CommandHandlers.h"
#include "../entry/SequenceData.h"
#include "../entry/Texts.h"
#include "../host/HostAbi.h"
#include "BlockControls.h"
#include "ReverbKernel.h"
#include "ReverbState.h"
#include "TapOffsets.h"
#include "network/FloatingPointMode.h"

namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();

// The longest maxDelay whose longest line still has a 32-bit length.
constexpr double kMaxDelayLimit =
    (static_cast<double>(kInt32Max) - 1.0) / kLineFractions[kLineCount - 1];

const char* const kBadSpanText = "Reverb was given an audio span that does not fit its buffers.";

// trunc(maxDelay * f + 1.0) per line, or false when the host's Ceil gave a delay that no
// 32-bit line length can hold (or no number at all).
bool LineLengths(double ceiledDelay, int32_t (&lengths)[kLineCount]) {
    if (!(ceiledDelay >= 0.0 && ceiledDelay <= kMaxDelayLimit)) return false;
    const auto maxDelay = static_cast<int32_t>(ceiledDelay);
    for (int k = 0; k < kLineCount; ++k) {
        lengths[k] = static_cast<int32_t>(maxDelay * kLineFractions[k] + 1.0);
    }
    return true;
}

// The five lines of a state that has none yet, with the tap offsets that belong to them: set
// here rather than by the kernel alone, so a block refused after allocation cannot leave the
// lines with taps that were never computed. On failure the lines completed before are
// released, last first, and the state is as it was.
QvxErrorCode AllocateLines(QvxHostInRecord* in, ReverbState* state, double ceiledDelay) {
    int32_t lengths[kLineCount];
    if (!LineLengths(ceiledDelay, lengths)) return QVX_ERR_OUT_OF_MEMORY;
    const int16_t channels = in->sourceSound.channels;
    for (int k = 0; k < kLineCount; ++k) {
        const QvxErrorCode code = AllocDelayLine(in, channels, lengths[k], &state->lines[k]);
        if (code == QVX_ERR_NONE) continue;
        for (int done = k - 1; done >= 0; --done) FreeDelayLine(in, &state->lines[done]);
        return code;
    }
    state->linesReady = 1;
    state->filterHandle = nullptr;
    state->filterMemory = nullptr;
    state->magic = kReverbStateMagic;
    state->channels = channels;
    ComputeTapOffsets(state);
    return QVX_ERR_NONE;
}

// The input low-pass memory, zeroed, and its first coefficient. On failure the state keeps its
// lines and has no filter handle, so a later block tries again.
QvxErrorCode AllocateFilter(QvxHostInRecord* in, ReverbState* state, double brightness) {
    const QvxHostUtilities* host = in->utilities;
    const int64_t channels = std::max(state->channels, 0);
    state->filterHandle = host->NewHandle(static_cast<uint64_t>(channels) * sizeof(double));
    state->filterMemory = state->filterHandle != nullptr
                              ? static_cast<double*>(host->LockHandle(state->filterHandle))
                              : nullptr;
    if (state->filterMemory == nullptr) {
        ReleaseLockedBlock(host, state->filterHandle, state->filterMemory);
        state->filterHandle = nullptr;
        return QVX_ERR_OUT_OF_MEMORY;
    }
    if (channels != 0) {
        std::memset(state->filterMemory, 0, static_cast<size_t>(channels) * sizeof(double));
    }
    state->filterReady = 1;
    state->brightnessCoef = ComputeBrightnessCoef(in, brightness);
    return QVX_ERR_NONE;
}

// One signature for the three kernels, so the driver picks one by the source's format.
using KernelRunner = QvxErrorCode (*)(QvxHostInRecord* in, QvxHostOutRecord* out, bool firstCall,
                                      const ControlSet& controls, ReverbState* state,
                                      const void* src, void* dst);

// Chosen by the source alone; null for a format no kernel reads.
KernelRunner KernelFor(const QvxSoundBuffer& sound) {
    if (sound.format == QVX_FORMAT_FLOAT && sound.bytesPerSample == 4) {
        return ReverbKernel<FloatSamples>;
    }
    if (sound.format == QVX_FORMAT_PCM && sound.bytesPerSample == 2) {
        return ReverbKernel<Pcm16Samples>;
    }
    if (sound.format == QVX_FORMAT_PCM && sound.bytesPerSample == 1) {
        return ReverbKernel<Pcm8Samples>;
    }
    return nullptr;
}

bool BufferHolds(const QvxSoundBuffer& sound, int64_t frames) {
    if (frames <= 0) return true;
    if (frames > std::max(sound.sampleCount, 0)) return false;
    return sound.data != nullptr || sound.channels <= 0;
}

// The kernel reads every frame of the input span and writes from the output's start to the
// input's end; both must lie inside the buffers the host described, in one sample format, and
// the span's frame indices must stay 32-bit.
bool SpanFitsBuffers(const QvxHostInRecord* in, const QvxHostOutRecord* out) {
    const int64_t frames = std::max(in->durationSamples, 0);
    const int64_t inputEnd = int64_t{in->startSample} + in->durationSamples;
    if (inputEnd > kInt32Max || inputEnd < kInt32Min) return false;
    const int64_t firstWritten = std::max(out->startSample, in->startSample);
    const int64_t written = int64_t{in->startSample} + frames - firstWritten;
    const QvxSoundBuffer& source = in->sourceSound;
    const QvxSoundBuffer& dest = out->destSound;
    return dest.format == source.format && dest.bytesPerSample == source.bytesPerSample &&
           BufferHolds(source, frames) && BufferHolds(dest, written);
}

// After the pass's last block at high quality, the cache may file a copy of the state.
QvxErrorCode OfferStateToCache(QvxHostInRecord* in, QvxHostOutRecord* out) {
    if (in->quality != QVX_QUALITY_HIGH) return QVX_ERR_NONE;
    // Without sequence data there is no pass end to recognise and no cache to file into.
    SequenceData* sequence = InstanceSequence(in);
    if (sequence == nullptr) return QVX_ERR_NONE;
    const int64_t end = int64_t{out->startSample} + out->durationSamples;
    if (end != sequence->passEnd) return QVX_ERR_NONE;
    const CacheEntry entry{in->frameData, sequence->passEnd};
    return StoreFeedbackState(in, out, kReverbStateCallbacks, out->destSound, entry,
                              &sequence->cache, nullptr);
}

// All of it, the host's utilities it calls included, runs in the default floating-point mode, so
// every host gets the same samples.
QvxErrorCode RenderBlock(QvxHostInRecord* in, QvxHostOutRecord* out, QvxParamList params) {
    const DefaultFloatingPointMode mode;
    const BlockControls controls = ComputeBlockControls(params, in->durationSamples);
    const double ceiledDelay =
        in->utilities->Ceil(controls.longestReverbSeconds * in->sourceSound.rate);

    // Records that disagree on the channel count are answered with success and nothing rendered,
    // allocated or reported: the output stays as the host left it, as the effect is defined to do.
    if (out->destSound.channels != in->sourceSound.channels) return QVX_ERR_NONE;
    if (in->frameData == nullptr) return QVX_ERR_BAD_STATE;
    auto* state = static_cast<ReverbState*>(*in->frameData);
    if (state == nullptr) {
        in->utilities->DisposeHandle(in->frameData);
        if (out->frameData == in->frameData) out->frameData = nullptr;
        in->frameData = nullptr;
        return QVX_ERR_OUT_OF_MEMORY;
    }
    if (!IsUsableRate(in->sourceSound.rate)) return QVX_ERR_UNSUPPORTED_FORMAT;

    bool firstCall = false;
    if (state->linesReady == 0) {
        const QvxErrorCode code = AllocateLines(in, state, ceiledDelay);
        if (code != QVX_ERR_NONE) return code;
        firstCall = true;
    } else if (state->channels != in->sourceSound.channels) {
        // Lines with rings for another channel count would be read past their ends.
        return QVX_ERR_BAD_STATE;
    }
    if (state->filterReady == 0) {
        const QvxErrorCode code =
            AllocateFilter(in, state, controls.kernel[control::kBrightness].value);
        if (code != QVX_ERR_NONE) return code;
    }

    const KernelRunner kernel = KernelFor(in->sourceSound);
    if (kernel == nullptr) return QVX_ERR_UNSUPPORTED_FORMAT;
    if (!SpanFitsBuffers(in, out)) return ReportError(in, out, QVX_ERR_BAD_SPAN, kBadSpanText);
    const QvxErrorCode code = kernel(in, out, firstCall, controls.kernel, state,
                                     in->sourceSound.data, out->destSound.data);
    if (code != QVX_ERR_NONE) return code;
    return OfferStateToCache(in, out);
}

}  // namespace

// One block of a pass: controls from the sliders, the state's lines and filter memory on the
// first block, the kernel for the source's format, and at high quality the state offered to
// the cache after the block that ends the pass. Whatever step runs out of memory, the user is
// told so, in the host's own floating-point mode again.
QvxErrorCode RenderAudio(QvxHostInRecord* in, QvxHostOutRecord* out, QvxParamList params, void*) {
    const QvxErrorCode code = RenderBlock(in, out, params);
    if (code == QVX_ERR_OUT_OF_MEMORY) return ReportOutOfMemory(in, out);
    return code;
}
