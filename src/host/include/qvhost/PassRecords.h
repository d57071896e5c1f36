// The in and out records and the ParamList of one render pass, filled as a host drives a pass:
// set-up with the requested span, then each block's span, buffers and slider ends. Shared by
// every host of the library (RenderStream, the LV2 bridge) so that they all run the same blocks.
#pragma once

#include <cstdint>
#include <span>

#include <quorvane/qvx.h>
#include <qvhost/SoundFormat.h>

namespace qvhost {

// The sliders a block sets: their QvxParamList positions (1 to 6) and their values at the
// block's first frame and at its end, one of each per position.
struct SliderEnds {
    std::span<const int32_t> positions;
    std::span<const double> atBegin;
    std::span<const double> atEnd;
};

// Each slider's value at the start of a span into entry k of `params`, at its end into
// entry k + QVX_PARAM_END_OFFSET.
void LoadSliderEnds(QvxParamList params, const SliderEnds& sliders);

// One render block: its frames [begin, end), the input frames it covers and the buffer its
// output lands in (the frames from `OutputStart` on).
struct RenderBlock {
    int32_t begin = 0;
    int32_t end = 0;
    const void* input = nullptr;
    void* output = nullptr;
};

// The records of one pass over sounds of one format whose requested span is [S, E), filled as
// the pass protocol says. Allocates nothing and calls nothing that may block, so an audio
// thread can prepare its blocks with it.
class PassRecords {
public:
    PassRecords(const SoundFormat& sound, int32_t start, int32_t end)
        : sound_(sound), start_(start), end_(end) {}

    // QVX_CMD_AUDIO_SETUP: the requested span in both records (an effect that leaves it alone
    // runs exactly that span) and the sound's format, with no data.
    void FillSetup(QvxHostInRecord& in, QvxHostOutRecord& out) const;
    // The start the pass runs from, given the one the effect answered at set-up: at most E,
    // since the pass always ends there. A start before frame 0 runs on silence until the
    // sound begins.
    int32_t RunStart(int32_t answeredStart) const { return answeredStart < end_ ? answeredStart : end_; }
    // The block's frames at or after S start here, so the output span always ends where the
    // block ends; a block wholly before S has an empty one at its end.
    int32_t OutputStart(int32_t begin, int32_t end) const;
    // QVX_CMD_AUDIO_RENDER for `block`: its span and input in `in`, its output span and buffer
    // in `out`, the sliders' values at its two ends in `params`. Returns out.startSample.
    int32_t FillBlock(const RenderBlock& block, const SliderEnds& sliders, QvxHostInRecord& in,
                      QvxHostOutRecord& out, QvxParamList params) const;

private:
    QvxSoundBuffer Buffer(int32_t frames, const void* data) const;

    SoundFormat sound_;
    int32_t start_;
    int32_t end_;
};

}  // namespace qvhost
