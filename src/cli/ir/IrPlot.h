// The pictures of `qvhost ir`, PNG or SVG through cairo, 1200 x 800: a response's envelope,
// decay curves and spectrogram; for a sweep, T30 and EDT against the slider; and the decay
// curves of several responses on one chart.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ResponseAnalysis.h"
#include "ResponseMeasures.h"

namespace qvir {

inline constexpr int kPictureWidth = 1200;
inline constexpr int kPictureHeight = 800;

enum class PictureFormat { Png, Svg };

struct PictureTarget {
    int fd;  // written from its first byte; stays open
    PictureFormat format;
};

// The span of time the response's charts show: to where the broadband decay curve leaves
// them, and at least to the integration cut; never past the response.
double ResponsePictureSeconds(const std::vector<BandAnalysis>& bands, double lengthSeconds);

// False with the reason in `error` when the file could not be written. The envelope and the
// decay curves are of all channels together (a stereo response's left and right broadband
// curves beside them), the spectrogram of their mean; the echo density beside it.
bool DrawResponsePicture(const Channels& response, double rate, const ResponseMeasures& measures,
                         const PictureTarget& target, std::string& error);

struct SweepPoint {
    double sliderValue;
    std::optional<double> t30;
    std::optional<double> edt;
};

// `measuredOn` says what the decay times are of, as MeasuredOn puts it.
bool DrawSweepPicture(const std::string& sliderName, const std::string& measuredOn,
                      const std::vector<SweepPoint>& points, const PictureTarget& target,
                      std::string& error);

struct NamedDecay {
    std::string name;
    DecayMeasures measures;  // broadband
    std::string note;        // after its T30 in the legend; may be empty
};

// The decay curves of several responses on one chart: the first second above, the whole decay
// below, a legend with each one's T30 beside them.
bool DrawDecayCurvesPicture(const std::string& title, const std::vector<NamedDecay>& decays,
                            const PictureTarget& target, std::string& error);

// The decay curves of a target response (solid) and of the effect's match (dashed), broadband
// and per band, on one chart.
bool DrawMatchPicture(const std::vector<BandAnalysis>& target,
                      const std::vector<BandAnalysis>& reached, const PictureTarget& picture,
                      std::string& error);

}  // namespace qvir
