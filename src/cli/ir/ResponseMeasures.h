// Everything measured of one impulse response, the effect's or a file's: the decay measures of
// all its channels together (their energies summed) and of each channel alone, the echo
// density profile, and for stereo how alike the channels are.
#pragma once

#include <string>
#include <vector>

#include "ChannelCorrelation.h"
#include "EchoDensity.h"
#include "ResponseAnalysis.h"

namespace qvir {

struct ChannelMeasures {
    std::string name;                 // "left", "right"
    std::vector<BandAnalysis> bands;  // broadband first
    EchoDensity echoDensity;
};

struct ResponseMeasures {
    // Of every channel's energy summed: the one channel of a mono response, both of a stereo one.
    std::vector<BandAnalysis> bands;
    EchoDensity echoDensity;  // the channels pooled
    // Each channel alone; empty for mono, where the above is the channel's own.
    std::vector<ChannelMeasures> channels;
    StereoCorrelation correlation;  // none for mono
};

// "left", "right"; "channel N" beyond.
std::string ChannelName(size_t channel, size_t channels);

// What the measures of all the channels together are of, in words: "the one channel",
// "both channels, their energies summed".
std::string MeasuredOn(size_t channels);

ResponseMeasures MeasureResponse(const Channels& response, double rate);

}  // namespace qvir
