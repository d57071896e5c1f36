// Where a render stands, from the pass callbacks and the effect's progress reports, as a
// fraction of the whole job for the progress bar. A pass may run a lead-in before the frames it
// delivers, so each pass's share of the bar covers the frames it actually runs.
#pragma once

#include <cstdint>

#include "toolbox/ProgressBar.h"

namespace qvcli {

class RenderProgress {
public:
    RenderProgress(ProgressBar& bar, int64_t totalFrames) : bar_(bar), total_(totalFrames) {}

    // A pass that delivers the frames [start, end) begins.
    void BeginPass(int32_t start, int32_t end);
    // The pass asks for input from `begin`: a block that starts there is about to run.
    void OnInput(int32_t begin);
    // The pass delivered output up to `end`, where the next block starts.
    void OnOutput(int32_t begin, int32_t end);
    // The effect has run `done` of the `total` frames of the current block.
    void OnReport(int32_t done, int32_t total);

private:
    void Reached(int64_t frame);

    ProgressBar& bar_;
    int64_t total_;
    int64_t deliveredBefore_ = 0;  // frames of the passes that have ended
    int32_t passStart_ = 0;
    int32_t passEnd_ = 0;
    int64_t runStart_ = -1;  // the first frame the pass runs, once seen
    int64_t blockStart_ = 0;
};

}  // namespace qvcli
