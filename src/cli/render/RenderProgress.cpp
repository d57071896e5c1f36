/*
 * Maps frame positions to a fraction of the whole job. BeginPass adds the previous pass to the
 * total delivered, then the callbacks move the position through Reached.
 */
#include "RenderProgress.h"

#include <algorithm>

namespace qvcli {

void RenderProgress::BeginPass(int32_t start, int32_t end) {
    deliveredBefore_ += passEnd_ - passStart_;
    passStart_ = start;
    passEnd_ = end;
    runStart_ = -1;
    blockStart_ = start;
}

void RenderProgress::OnInput(int32_t begin) {
    if (runStart_ < 0) runStart_ = begin;
    blockStart_ = begin;
    Reached(begin);
}

void RenderProgress::OnOutput(int32_t begin, int32_t end) {
    if (runStart_ < 0) runStart_ = begin;
    blockStart_ = end;
    Reached(end);
}

void RenderProgress::OnReport(int32_t done, int32_t total) {
    if (runStart_ < 0) runStart_ = blockStart_;
    // The upper bound is kept at zero or more, as clamp needs ordered bounds.
    Reached(blockStart_ + std::clamp(done, 0, std::max(total, 0)));
}

void RenderProgress::Reached(int64_t frame) {
    if (total_ <= 0) return;
    const int64_t runLength = passEnd_ - runStart_;
    // With 2000 frames in all, a pass for 1000 to 2000 that runs from 500 is half done at 1250, so
    // the bar shows 0.75.
    const double passFraction =
        runLength > 0 ? static_cast<double>(frame - runStart_) / static_cast<double>(runLength)
                      : 1.0;
    const double passShare = static_cast<double>(passEnd_ - passStart_);
    bar_.Show((static_cast<double>(deliveredBefore_) + passShare * passFraction) /
              static_cast<double>(total_));
}

}  // namespace qvcli
