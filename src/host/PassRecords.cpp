/*
 * Fills the in and out records for a render pass over the frames from start_ to end_. FillSetup
 * describes the whole span without samples, and FillBlock then describes one block with its
 * buffers and slider values.
 */
#include <qvhost/PassRecords.h>

#include <algorithm>

namespace qvhost {

// atBegin and atEnd are indexed by k, not by position. params must reach QVX_PARAM_END_OFFSET
// entries beyond each listed position.
void LoadSliderEnds(QvxParamList params, const SliderEnds& sliders) {
    for (size_t k = 0; k < sliders.positions.size(); ++k) {
        const int32_t position = sliders.positions[k];
        params[position]->value = sliders.atBegin[k];
        params[position + QVX_PARAM_END_OFFSET]->value = sliders.atEnd[k];
    }
}

QvxSoundBuffer PassRecords::Buffer(int32_t frames, const void* data) const {
    // The records name the buffers without const; the effect only reads the input.
    return {sound_.rate, sound_.channels, sound_.format, sound_.bytesPerSample, frames,
            const_cast<void*>(data)};
}

void PassRecords::FillSetup(QvxHostInRecord& in, QvxHostOutRecord& out) const {
    in.startSample = start_;
    in.durationSamples = end_ - start_;
    // At setup the buffers carry the format only, with no frames and no data.
    in.sourceSound = Buffer(0, nullptr);
    out.startSample = start_;
    out.durationSamples = end_ - start_;
    out.destSound = Buffer(0, nullptr);
}

// With start_ = 100, a block from 64 to 128 gives 100 and so 28 output frames; a block from 0 to
// 64 gives 64, an empty output.
int32_t PassRecords::OutputStart(int32_t begin, int32_t end) const {
    return std::min(std::max(begin, start_), end);
}

int32_t PassRecords::FillBlock(const RenderBlock& block, const SliderEnds& sliders,
                               QvxHostInRecord& in, QvxHostOutRecord& out,
                               QvxParamList params) const {
    in.startSample = block.begin;
    in.durationSamples = block.end - block.begin;
    in.sourceSound = Buffer(block.end - block.begin, block.input);
    const int32_t outStart = OutputStart(block.begin, block.end);
    out.startSample = outStart;
    out.durationSamples = block.end - outStart;
    out.destSound = Buffer(block.end - outStart, block.output);
    LoadSliderEnds(params, sliders);
    return outStart;
}

}  // namespace qvhost
