// An impulse response read from a sound file for `qvhost ir FILE` to measure.
#pragma once

#include <string>

#include "ResponseAnalysis.h"

namespace qvcli {

struct ResponseFile {
    qvir::Channels response;
    double rate;
};

// Any file libsndfile reads, mono or stereo, as samples of full scale 1, its first `longest`
// seconds at most. Throws a usage error for one it cannot read, of more than two channels,
// with samples that are not finite, or silent; warns on stderr when the file holds fewer
// frames than its header promises, or more than are read.
ResponseFile ReadResponseFile(const std::string& path, double longest);

// Whether `path` names an effect library (.qvx) rather than a response to measure.
bool IsEffectLibrary(const std::string& path);

}  // namespace qvcli
