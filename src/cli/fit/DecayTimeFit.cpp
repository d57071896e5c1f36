#include "DecayTimeFit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "toolbox/NumberText.h"

namespace qvfit {

namespace {

// Reverb Time is set to within this share of the target before the search stops; the rest of
// the 5 % allows for the measure's own scatter.
constexpr double kAimTolerance = 0.015;
constexpr int kReverbTimeSteps = 8;
constexpr int kDecaySteps = 10;
constexpr double kRungOutDb = -70.0;
constexpr int kLengthDoublings = 3;
constexpr int kTopSteps = 4;
// Longer decays need renders beyond what a trial may take.
constexpr double kLongestTarget = 30.0;

struct Measured {
    ReverbSettings settings;
    std::optional<double> t30;
    std::optional<double> edt;
    bool rungOut = true;  // false: the longest render still rang, a decay too long to measure
};

class DecaySearch {
public:
    DecaySearch(TrialRenderer& trials, const DecayTimeTarget& target)
        : trials_(trials), target_(target) {
        base_ = trials.Defaults();
        if (target.brightness) base_.brightness = *target.brightness;
        if (target.diffusion) base_.diffusion = *target.diffusion;
        // The reverberation alone: the dry impulse would drop the curve at once.
        base_.dryOut = 0.0;
        goal_ = target.t30 ? *target.t30 : *target.edt;
        perMs_ = goal_ / base_.reverbTime;  // replaced by the first measure
    }

    const ReverbSettings& Base() const { return base_; }
    double Goal() const { return goal_; }
    double SecondsPerMs() const { return perMs_; }

    std::optional<double> Main(const Measured& m) const { return target_.t30 ? m.t30 : m.edt; }
    std::optional<double> Ratio(const Measured& m) const {
        if (!m.t30 || !m.edt) return std::nullopt;
        return *m.edt / *m.t30;
    }

    // The response at `s`, rendered long enough for the measures the target names.
    Measured At(const ReverbSettings& s, double expectedSeconds) {
        double seconds = TrialSeconds(expectedSeconds, s.reverbTime);
        Measured m{trials_.Rounded(s), std::nullopt, std::nullopt};
        for (int attempt = 0; attempt <= kLengthDoublings; ++attempt) {
            const qvir::Channels response = trials_.Render(m.settings, seconds);
            const qvir::BandAnalysis b = qvir::AnalyseBand(response, trials_.Rate(), target_.band);
            m.t30 = qvir::FitSeconds(b.measures.t30);
            m.edt = qvir::FitSeconds(b.measures.edt);
            const bool complete = (!target_.t30 || m.t30) && (!target_.edt || m.edt);
            m.rungOut = qvir::SecondHalfDb(response) <= kRungOutDb;
            if (complete || m.rungOut) break;
            seconds *= 2.0;
        }
        return m;
    }

    // The Reverb Time at `decay` whose main measure meets the goal, by the measure's
    // proportion to Reverb Time; the closest trial when a bound stops it.
    Measured SolveReverbTime(double decay) {
        const SearchBounds& bounds = trials_.Bounds();
        ReverbSettings s = base_;
        s.decay = decay;
        double reverbTime = std::clamp(goal_ / perMs_, bounds.shortestReverbTime,
                                       bounds.longestReverbTime);
        std::optional<Measured> best;
        for (int step = 0; step < kReverbTimeSteps; ++step) {
            s.reverbTime = reverbTime;
            const Measured m = At(s, perMs_ * reverbTime);
            const auto value = Main(m);
            if (!value) {
                // Too short a decay to measure: go longer; one that still rang at the end of
                // the longest render: go shorter.
                if (!best) best = m;
                if (m.rungOut) {
                    if (reverbTime >= bounds.longestReverbTime) break;
                    reverbTime = std::min(bounds.longestReverbTime, reverbTime * 4.0);
                } else {
                    if (reverbTime <= bounds.shortestReverbTime) break;
                    reverbTime = std::max(bounds.shortestReverbTime, reverbTime / 4.0);
                }
                continue;
            }
            perMs_ = *value / m.settings.reverbTime;
            if (!best || !Main(*best) ||
                std::abs(std::log(*value / goal_)) < std::abs(std::log(*Main(*best) / goal_))) {
                best = m;
            }
            if (std::abs(*value / goal_ - 1.0) < kAimTolerance) break;
            const double next = std::clamp(m.settings.reverbTime * goal_ / *value,
                                           bounds.shortestReverbTime, bounds.longestReverbTime);
            if (std::abs(next - m.settings.reverbTime) < 0.01) break;  // held at a bound
            reverbTime = next;
        }
        return *best;
    }

    bool Within(const Measured& m) const {
        const auto near = [](std::optional<double> v, std::optional<double> goal) {
            return !goal || (v && std::abs(*v / *goal - 1.0) <= kFitTolerance);
        };
        return near(m.t30, target_.t30) && near(m.edt, target_.edt);
    }

private:
    TrialRenderer& trials_;
    const DecayTimeTarget& target_;
    ReverbSettings base_{};
    double goal_;
    double perMs_;
};

DecayTimeResult ResultOf(const Measured& m, bool reached) {
    DecayTimeResult r;
    r.reached = reached;
    r.settings = m.settings;
    r.t30 = m.t30;
    r.edt = m.edt;
    return r;
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g s", seconds);
    return text;
}

// The lowest Decay at which the longest Reverb Time's main measure reaches the goal, by
// bisection on measures scaled from the held Reverb Time; none when even the highest Decay
// falls short.
std::optional<double> LowestDecayReaching(TrialRenderer& trials, DecaySearch& search,
                                          double from, double highestDecay) {
    const SearchBounds& bounds = trials.Bounds();
    ReverbSettings probe = search.Base();
    probe.reverbTime = std::min(bounds.longestReverbTime, probe.reverbTime);
    const auto longestAt = [&](double decay) {
        probe.decay = decay;
        const Measured p = search.At(probe, search.SecondsPerMs() * probe.reverbTime);
        const auto v = search.Main(p);
        if (!v) return p.rungOut ? 0.0 : std::numeric_limits<double>::infinity();
        return *v / probe.reverbTime * bounds.longestReverbTime;
    };
    if (longestAt(from) >= search.Goal()) return from;
    if (longestAt(highestDecay) < search.Goal()) return std::nullopt;
    double low = from, high = highestDecay;
    for (int step = 0; step < kDecaySteps; ++step) {
        const double mid = 0.5 * (low + high);
        (longestAt(mid) >= search.Goal() ? high : low) = mid;
    }
    return high;
}

std::string SliderText(double reverbTime, double decay) {
    return "Reverb Time " + qvcli::FormatNumber(reverbTime) + " ms, Decay " +
           qvcli::FormatNumber(std::round(decay)) + " %";
}

// One target: Reverb Time at the default Decay; Decay moves only when Reverb Time reaches the
// end of its range. What is said of the reach was measured at the sliders' ends.
DecayTimeResult FitOne(TrialRenderer& trials, DecaySearch& search) {
    const SearchBounds& bounds = trials.Bounds();
    const ReverbSettings& base = search.Base();
    const double highestDecay = bounds.HighestDecay(base.brightness);
    Measured m = search.SolveReverbTime(std::min(base.decay, highestDecay));
    if (search.Within(m)) return ResultOf(m, true);
    const auto value = search.Main(m);
    if (!value || *value < search.Goal()) {
        // Longer than Reverb Time reaches at this Decay: the Decay whose decay time at the
        // longest Reverb Time is the goal, then solved there.
        const auto decay = LowestDecayReaching(trials, search, m.settings.decay, highestDecay);
        m = search.SolveReverbTime(decay.value_or(highestDecay));
        DecayTimeResult r = ResultOf(m, search.Within(m));
        if (!r.reached && search.Main(m)) {
            r.longestSeconds = search.Main(m);
            r.reason = "longer than the reverb reaches at these sliders (at most " +
                       Seconds(*r.longestSeconds) + ", measured at " +
                       SliderText(m.settings.reverbTime, m.settings.decay) + ")";
        } else if (!r.reached) {
            r.reason = "no decay can be measured at these sliders";
        }
        return r;
    }
    // Shorter than the shortest Reverb Time gives at this Decay: Decay 0 shortens it a little.
    m = search.SolveReverbTime(0.0);
    DecayTimeResult r = ResultOf(m, search.Within(m));
    if (!r.reached) {
        r.shortestSeconds = search.Main(m);
        r.reason = r.shortestSeconds
                       ? "shorter than the reverb reaches at these sliders (at least " +
                             Seconds(*r.shortestSeconds) + ", measured at " +
                             SliderText(m.settings.reverbTime, m.settings.decay) + ")"
                       : "no decay can be measured at these sliders";
    }
    return r;
}

// Both targets: EDT / T30 is set by Decay (the early echoes against the recirculation), the
// decay time then by Reverb Time. Decay is searched where the longest Reverb Time reaches the
// goal: below that, a long target is out of reach whatever the ratio.
DecayTimeResult FitBoth(TrialRenderer& trials, DecaySearch& search, double ratioGoal) {
    const double highestDecay = trials.Bounds().HighestDecay(search.Base().brightness);
    const auto ratioAt = [&](const Measured& m) { return search.Ratio(m).value_or(NAN); };
    const auto lowestDecay = LowestDecayReaching(trials, search, 0.0, highestDecay);
    if (!lowestDecay) {
        DecayTimeResult r = FitOne(trials, search);
        r.reached = false;
        if (r.reason.empty()) r.reason = "longer than the reverb reaches at these sliders";
        return r;
    }
    Measured atLow = search.SolveReverbTime(*lowestDecay);
    // Near the loop's limit a long target may ring past what a trial renders: the highest
    // Decay whose ratio can be measured bounds the search.
    double top = highestDecay;
    Measured atHigh = search.SolveReverbTime(top);
    for (int step = 0; step < kTopSteps && !std::isfinite(ratioAt(atHigh)); ++step) {
        top = 0.5 * (*lowestDecay + top);
        atHigh = search.SolveReverbTime(top);
    }
    const double lowRatio = ratioAt(atLow), highRatio = ratioAt(atHigh);
    DecayTimeResult r;
    if (!std::isfinite(lowRatio) || !std::isfinite(highRatio)) {
        r = ResultOf(std::isfinite(lowRatio) ? atLow : atHigh, false);
        r.reason = "T30 and EDT cannot both be measured at Decay " +
                   qvcli::FormatNumber(std::round(std::isfinite(lowRatio) ? top : *lowestDecay)) +
                   " %";
        return r;
    }
    // Bisection on Decay keeps the side whose ratio lies on the goal's other side.
    double low = *lowestDecay, high = top;
    Measured best = std::abs(lowRatio - ratioGoal) < std::abs(highRatio - ratioGoal) ? atLow
                                                                                     : atHigh;
    const bool bracketed = (lowRatio - ratioGoal) * (highRatio - ratioGoal) <= 0.0;
    if (bracketed) {
        double lowSide = lowRatio - ratioGoal;
        for (int step = 0; step < kDecaySteps && !search.Within(best); ++step) {
            const double mid = 0.5 * (low + high);
            const Measured m = search.SolveReverbTime(mid);
            const double side = ratioAt(m) - ratioGoal;
            if (!std::isfinite(side)) break;
            if (std::abs(side) < std::abs(ratioAt(best) - ratioGoal)) best = m;
            if (side * lowSide > 0.0) {
                low = mid;
                lowSide = side;
            } else {
                high = mid;
            }
        }
    }
    r = ResultOf(best, search.Within(best));
    r.lowestRatio = std::min(lowRatio, highRatio);
    r.highestRatio = std::max(lowRatio, highRatio);
    if (!r.reached) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "EDT / T30 = %.2f is out of reach at these sliders (Decay %.0f to %.0f %% "
                      "gives %.2f to %.2f)",
                      ratioGoal, *lowestDecay, top, r.lowestRatio, r.highestRatio);
        r.reason = bracketed ? "EDT and T30 together could not be met within 5 %" : text;
    }
    return r;
}

}  // namespace

DecayTimeResult FitDecayTime(TrialRenderer& trials, const DecayTimeTarget& target) {
    const double goal = target.t30 ? *target.t30 : *target.edt;
    DecaySearch search(trials, target);
    if (goal > kLongestTarget || (target.edt && *target.edt > kLongestTarget)) {
        DecayTimeResult r;
        r.settings = trials.Rounded(search.Base());
        r.explored = false;
        r.reason = "longer than the fit measures (at most " + Seconds(kLongestTarget) + ")";
        return r;
    }
    if (search.Base().brightness <= 0.0) {
        DecayTimeResult r;
        r.settings = trials.Rounded(search.Base());
        r.explored = false;
        r.reason = "Brightness 0 silences the reverberation, so it has no decay time";
        return r;
    }
    if (target.t30 && target.edt) return FitBoth(trials, search, *target.edt / *target.t30);
    return FitOne(trials, search);
}

}  // namespace qvfit
