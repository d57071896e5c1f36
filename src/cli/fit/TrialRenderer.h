// The effect's impulse response at chosen sliders, rendered for a fit: one fresh instance per
// trial, in the layout and at the rate of the target. A fit is a search over these trials.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolbox/EffectSession.h"
#include "ResponseAnalysis.h"
#include "toolbox/SliderCatalog.h"

namespace qvfit {

// The six sliders a fit sets, in the sliders' own units (ms and %).
struct ReverbSettings {
    double reverbTime;
    double diffusion;
    double decay;
    double brightness;
    double dryOut;
    double wetOut;
};

// Where a fit may go: inside the valid ranges, and only where the tail rings out.
struct SearchBounds {
    double shortestReverbTime;
    double longestReverbTime;
    double highestDiffusion;
    // The highest Decay that still fades at this Brightness: `margin` points under where line
    // 4's high-pass makes the loop gain reach 1.
    double HighestDecay(double brightness, double margin = kDecayMargin) const;
    static constexpr double kDecayMargin = 5.0;
};

class TrialRenderer {
public:
    // Throws a usage error when the effect lacks one of the six sliders.
    // `channels`: 1 or 2; the effect's two channels decay differently, so a stereo target is
    // met by stereo trials.
    TrialRenderer(qvcli::EffectSession& session, double rate, int channels);

    double Rate() const { return rate_; }
    int ChannelCount() const { return channels_; }
    ReverbSettings Defaults() const;
    const SearchBounds& Bounds() const { return bounds_; }
    // Each trial calls it, for a progress line.
    void OnTrial(std::function<void(int)> callback) { onTrial_ = std::move(callback); }
    int Trials() const { return trials_; }
    // Frames rendered so far, over all channels: what a search's time goes by (rendering and
    // measuring them).
    int64_t RenderedFrames() const { return renderedFrames_; }

    // The response over `seconds` (at most a minute), the sliders rounded as Rounded() does.
    qvir::Channels Render(const ReverbSettings& settings, double seconds);

    // NAME=VALUE for each slider, as `--set` takes them.
    std::vector<std::string> SetArguments(const ReverbSettings& settings) const;

    // Every slider clamped to its valid range and rounded to 0.01: what a fit prints is what
    // it measured.
    ReverbSettings Rounded(const ReverbSettings& settings) const;

private:
    qvcli::EffectSession& session_;
    double rate_;
    int channels_;
    std::vector<qvcli::SliderInfo> sliders_;
    std::vector<const qvcli::SliderInfo*> six_;  // in the order of ReverbSettings
    SearchBounds bounds_{};
    std::function<void(int)> onTrial_;
    int trials_ = 0;
    int64_t renderedFrames_ = 0;
};

// The length a trial renders to measure decays up to `expectedSeconds`, after a pre-delay of
// up to `reverbTimeMs`.
double TrialSeconds(double expectedSeconds, double reverbTimeMs);

}  // namespace qvfit
