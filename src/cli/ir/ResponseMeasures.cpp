/*
 * Gathers the decay, echo density and correlation measures of a response, first for all channels
 * together and then, from two channels up, for each alone. The broadband decay comes first because
 * its onset and cut set the span for the others.
 */
#include "ResponseMeasures.h"

#include <algorithm>
#include <cmath>

namespace qvir {

namespace {

// The span the echo density and the correlation follow: from the broadband onset to the
// integration cut, where the response sinks into its floor or ends.
struct Span {
    size_t onset;
    size_t end;
};

Span SpanOf(const DecayMeasures& broadband, double rate, size_t frames) {
    const auto at = [&](double seconds) {
        // Limited to the response's length: 0.0105 s at 48 kHz is frame 504, or the end if that
        // comes sooner.
        return std::min(frames, static_cast<size_t>(std::lround(seconds * rate)));
    };
    return {at(broadband.onsetSeconds), at(broadband.truncationSeconds)};
}

}  // namespace

std::string ChannelName(size_t channel, size_t channels) {
    if (channels == 2) return channel == 0 ? "left" : "right";
    return channels == 1 ? "mono" : "channel " + std::to_string(channel + 1);
}

std::string MeasuredOn(size_t channels) {
    return channels == 1 ? "the one channel" : "both channels, their energies summed";
}

ResponseMeasures MeasureResponse(const Channels& response, double rate) {
    ResponseMeasures m;
    m.bands = AnalyseResponse(response, rate);
    const size_t frames = response.empty() ? 0 : response.front().size();
    const Span span = SpanOf(m.bands.front().measures, rate, frames);
    m.echoDensity = MeasureEchoDensity(response, rate, span.onset, span.end);
    // A mono response leaves `channels` empty and the correlation at its default.
    if (response.size() < 2) return m;
    for (size_t c = 0; c < response.size(); ++c) {
        const Channels one{response[c]};
        std::vector<BandAnalysis> bands = AnalyseResponse(one, rate);
        // A channel's onset and cut may differ from the pooled ones, so its density follows its
        // own span.
        const Span own = SpanOf(bands.front().measures, rate, frames);
        EchoDensity density = MeasureEchoDensity(one, rate, own.onset, own.end);
        m.channels.push_back(
            {ChannelName(c, response.size()), std::move(bands), std::move(density)});
    }
    // The pooled span compares both channels over the same frames.
    m.correlation = CorrelateEarlyAndLate(response[0], response[1], rate, span.onset, span.end);
    return m;
}

}  // namespace qvir
