/*
 * Turns six slider values into impulse responses and `--set` arguments for a fit. The constructor
 * looks the sliders up once; from then on an index from 0 to 5 ties together their names, their
 * catalog entries and the fields of ReverbSettings. Render and SetArguments both pass settings
 * through Rounded, so a printed result names the values that were heard. The search limits come
 * partly from the constructor and partly from HighestDecay, since the Decay limit moves with
 * Brightness.
 */
#include "TrialRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "ImpulseRender.h"
#include "toolbox/NumberText.h"
#include "toolbox/SliderSettings.h"
#include "TargetResponse.h"
#include "toolbox/TimeAmount.h"

namespace qvfit {

namespace {

// The order must match Field's: the constructor fills six_ in it, and the bounds read entries 0
// and 1 as Reverb Time and Diffusion.
constexpr std::array<const char*, 6> kSliderNames = {"reverb-time", "diffusion",  "decay",
                                                      "brightness",  "dry-out",    "wet-out"};
// Reverb Times shorter than this give clicks, not decays.
constexpr double kShortestReverbTime = 1.0;
// Diffusion 100 and Decay 100 are lossless loops that hold what they are given.
constexpr double kHighestDiffusion = 95.0;
constexpr double kHighestDecay = 95.0;
constexpr double kLongestTrialSeconds = 60.0;
constexpr double kShortestTrialSeconds = 0.5;

// The pointer leads into `s`, so it is valid only as long as that object lives.
double* Field(ReverbSettings& s, size_t i) {
    std::array<double*, 6> fields = {&s.reverbTime, &s.diffusion, &s.decay,
                                     &s.brightness,  &s.dryOut,    &s.wetOut};
    return fields[i];
}

double FieldValue(const ReverbSettings& s, size_t i) {
    ReverbSettings copy = s;
    return *Field(copy, i);
}

}  // namespace

double SearchBounds::HighestDecay(double brightness, double margin) const {
    // Line 4's low-pass pole c at this Brightness; the loop fades while Decay stays below
    // (1 + c) / (2 (1 - c)).
    const double t = std::cos(brightness / 100.0 * std::numbers::pi) * 2.0 - 4.0;
    // The smaller root of c*c + t*c + 1 = 0. As t lies in [-6, -2], the root is real and c stays
    // in (0, 1].
    const double c = (-t - std::sqrt(t * t - 4.0)) * 0.5;
    const double limit = 100.0 * (1.0 + c) / (2.0 * (1.0 - c));
    // Brightness 100 gives c = 0.172 and a limit of 70.7, so 65.7 with the default margin. At
    // Brightness 0, c is 1 and the limit infinite, which the clamp turns into 95.
    return std::clamp(limit - margin, 0.0, kHighestDecay);
}

TrialRenderer::TrialRenderer(qvcli::EffectSession& session, double rate, int channels)
    : session_(session), rate_(rate), channels_(channels) {
    // Filled before the lookups and left alone afterwards, because six_ keeps pointers to the
    // entries found.
    sliders_ = qvcli::DescribeSliders(session.NewInstance()->Definitions());
    for (const char* name : kSliderNames) {
        const qvcli::SliderInfo* slider = qvcli::FindSlider(sliders_, name);
        if (slider == nullptr) {
            throw qvcli::UsageError(std::string("a fit needs an effect with the sliders ") +
                                    "reverb-time, diffusion, decay, brightness, dry-out and "
                                    "wet-out; this one has " +
                                    qvcli::ListShortNames(sliders_));
        }
        six_.push_back(slider);
    }
    bounds_ = {std::max(kShortestReverbTime, six_[0]->validMin), six_[0]->validMax,
               std::min(kHighestDiffusion, six_[1]->validMax)};
}

ReverbSettings TrialRenderer::Defaults() const {
    ReverbSettings s{};
    for (size_t i = 0; i < six_.size(); ++i) *Field(s, i) = six_[i]->defaultValue;
    return s;
}

ReverbSettings TrialRenderer::Rounded(const ReverbSettings& settings) const {
    ReverbSettings s = settings;
    for (size_t i = 0; i < six_.size(); ++i) {
        double& v = *Field(s, i);
        // Clamping comes last, so rounding cannot carry a value past a limit that is not itself a
        // multiple of 0.01.
        v = std::clamp(std::round(v * 100.0) / 100.0, six_[i]->validMin, six_[i]->validMax);
    }
    return s;
}

std::vector<std::string> TrialRenderer::SetArguments(const ReverbSettings& settings) const {
    ReverbSettings s = Rounded(settings);
    std::vector<std::string> arguments;
    for (size_t i = 0; i < six_.size(); ++i) {
        arguments.push_back(six_[i]->shortName + "=" + qvcli::FormatNumber(*Field(s, i)));
    }
    return arguments;
}

qvir::Channels TrialRenderer::Render(const ReverbSettings& settings, double seconds) {
    const ReverbSettings s = Rounded(settings);
    std::vector<qvcli::SliderSetting> keys;
    for (size_t i = 0; i < six_.size(); ++i) {
        keys.push_back({six_[i]->shortName, {{*qvcli::TimeAmount::Parse("0"), FieldValue(s, i)}}, true});
    }
    // A new instance carries no tail over from the trial before.
    auto instance = session_.NewInstance();
    qvcli::PrepareForImpulse(*instance, sliders_, keys, rate_, QVX_QUALITY_HIGH);
    // The frame cap below can shorten this further: 60 s at 48 kHz would be 2,880,000 frames, cut
    // to 2,097,152. Only under about 35 kHz does the 60 s limit act first.
    const double length = std::clamp(seconds, kShortestTrialSeconds, kLongestTrialSeconds);
    // Bounded as a target is, so a fit's memory is bounded at any rate.
    const auto frames = static_cast<int32_t>(std::clamp(
        std::round(length * rate_), 1.0, static_cast<double>(kMostResponseFrames)));
    qvir::Channels response =
        qvcli::RenderImpulse(*instance, rate_, static_cast<int16_t>(channels_), frames);
    // Counted after the render, so a trial that throws is not counted and the callback sees a
    // total that includes this one.
    ++trials_;
    renderedFrames_ += int64_t{frames} * channels_;
    if (onTrial_) onTrial_(trials_);
    return response;
}

// For 2 s expected and a Reverb Time of 500 ms: 2.2 + 0.4 + 0.2 = 2.8 s. Render still applies its
// own limits.
double TrialSeconds(double expectedSeconds, double reverbTimeMs) {
    // -45 dB of decay, what T30 needs clear of the end, lies at three quarters of it.
    return 1.1 * expectedSeconds + 0.8 * reverbTimeMs / 1000.0 + 0.2;
}

}  // namespace qvfit
