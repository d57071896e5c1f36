// An impulse response read from a sound file to be matched, checked for what would make its
// measures meaningless.
#pragma once

#include <string>

#include "ResponseAnalysis.h"

namespace qvfit {

struct TargetResponse {
    qvir::Channels channels;
    double rate = 0.0;
    // Samples at full scale in a run of three or more; zero when the response is not clipped.
    size_t clippedSamples = 0;
};

// Throws a usage error for a file that cannot be read, has more than two channels, a rate the
// effect does not run at, or holds only silence.
TargetResponse ReadTargetResponse(const std::string& path);

// Throws a usage error, naming the file, when the analysis found no decay at all or none long
// enough for T30.
void CheckDecayMeasurable(const std::string& path, const TargetResponse& target,
                          const std::vector<qvir::BandAnalysis>& bands);

}  // namespace qvfit
