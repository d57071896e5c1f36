// An impulse response or a recording read from a sound file for a fit, checked for what would
// make its measures meaningless. Only the part a fit measures is read.
#pragma once

#include <string>

#include "RecordingLevel.h"
#include "ResponseAnalysis.h"

namespace qvfit {

// A fit reads and renders at most this many frames of each channel (43.7 s at 48 kHz, 2.7 s
// at 768 kHz): what it keeps of a response, and the analysis of it (the octave bands' energies
// among it), is bounded whatever a file's header claims, some 250 MB at most.
inline constexpr size_t kMostResponseFrames = size_t{1} << 21;

struct TargetResponse {
    // Scaled by a power of two so that the loudest sample's magnitude lies in [0.5, 1): the
    // measures are ratios, and this keeps energies clear of overflow and underflow.
    qvir::Channels channels;
    double rate = 0.0;
    // Samples in a run of three or more held at the response's loudest magnitude (for integer
    // files: at full scale); zero when the response is not clipped.
    size_t clippedSamples = 0;
};

// Throws a usage error for a file that cannot be read, has more than two channels, a rate the
// effect does not run at, or holds only silence. Reads at most kMostResponseFrames; warns on
// standard error when the file is shorter than its header says, or longer than that.
TargetResponse ReadTargetResponse(const std::string& path);

// A reverberant recording as a blind estimate takes it: its level, read to its end.
struct Recording {
    double rate;
    size_t channels;
    RecordingLevel level;
};

// Refuses and warns as ReadTargetResponse does; reads the whole file, keeping a value per
// 10 ms.
Recording ReadRecording(const std::string& path);

// Throws a usage error, naming the file, when the analysis found no decay at all or none long
// enough for T30.
void CheckDecayMeasurable(const std::string& path, const TargetResponse& target,
                          const std::vector<qvir::BandAnalysis>& bands);

}  // namespace qvfit
