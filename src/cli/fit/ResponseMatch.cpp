#include "ResponseMatch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "DecayTimeFit.h"
#include "NelderMead.h"

namespace qvfit {

namespace {

// A dB of C80 or of the direct level weighs as 5 % of a decay time.
constexpr double kDbWeight = 0.05;
constexpr double kAboveBandsPenalty = 100.0;
constexpr double kBroadbandWeight = 3.0;
// A measure the target has and the trial lacks.
constexpr double kMissingCost = 1.0;
constexpr double kLowestBrightness = 1.0;  // at 0 the wet path is silent
// A target may ring nearly as long as the effect can: its Decay may be this close to where
// the loop gain reaches 1.
constexpr double kMatchDecayMargin = 1.0;
constexpr int kSimplexEvaluations = 50;
constexpr int kRestartEvaluations = 40;
constexpr double kUnitLevel = 100.0;
constexpr double kHighestLevelRatio = 1e3;
constexpr int kSettlePasses = 2;
// The search keeps this many distinct points, apart by this much in some shape slider, and
// leaves this share of the budget to settling them.
constexpr size_t kCandidates = 3;
constexpr double kDistinctSliders = 2.0;
constexpr double kSettleShare = 0.35;
// Renders per trial (see Evaluate): the grid ranks coarsely and affords all its points so.
constexpr int kGridRenders = 1;
constexpr int kSimplexRenders = 2;
// The search's trials measure the bands on energies summed over blocks of this many frames,
// which costs this share of an exact measurement (render included); the points it settles on
// are measured exactly.
constexpr size_t kSearchBlockFrames = 8;
constexpr double kSearchWork = 0.5;
// Reverb Time steps about a settled point, in samples of the lines' length (and at least
// 0.02 ms: the sliders are rounded to 0.01): each a draw of its own.
constexpr std::array<double, 12> kLengthNudges = {-1.0, 1.0,  -2.0, 2.0,  -3.0, 3.0,
                                                  -5.0, 5.0,  -8.0, 8.0, -13.0, 13.0};
// Settling stops once a render meets every measure this well (in tolerances).
constexpr double kGoodEnoughMiss = 0.5;
// The onset is the first sample within 20 dB of the loudest.
constexpr double kOnsetShare = 0.01;
// The last renders stop moving Reverb Time once it is this close.
constexpr double kSettledShare = 0.01;

// Energy above the highest octave band: a 4th-order Butterworth high-pass at its upper edge
// (two biquads, bilinear transform), its T30 what a match must keep from ringing longest.
constexpr std::array<double, 2> kButterworthQ = {0.5411961, 1.3065630};
constexpr double kHighestBandEdgeHz = 8000.0 * 1.4125375;  // 10^0.15 above 8 kHz
// A decay shorter than this is a filter's ringing, not the response's.
constexpr double kShortestAboveDecay = 0.02;
// How much the octave above the bands may outlast the slowest band before a trial is refused.
constexpr double kAboveBandsSlack = 1.0 + kFitTolerance;

std::vector<double> EnergyAboveBands(const qvir::Channels& response, double rate) {
    std::vector<double> energy(response.front().size(), 0.0);
    const double w = std::tan(std::numbers::pi * kHighestBandEdgeHz / rate);
    for (const std::vector<double>& channel : response) {
        std::vector<double> x = channel;
        for (const double q : kButterworthQ) {
            // RBJ high-pass through the bilinear transform's prewarped corner.
            const double norm = 1.0 / (1.0 + w / q + w * w);
            const double b0 = norm, b1 = -2.0 * norm, b2 = norm;
            const double a1 = 2.0 * (w * w - 1.0) * norm, a2 = (1.0 - w / q + w * w) * norm;
            double z1 = 0.0, z2 = 0.0;
            for (double& v : x) {
                const double in = v;
                const double y = b0 * in + z1;
                z1 = b1 * in - a1 * y + z2;
                z2 = b2 * in - a2 * y;
                v = y;
            }
        }
        for (size_t i = 0; i < x.size(); ++i) energy[i] += x[i] * x[i];
    }
    return energy;
}

// The slowest T30 among the octave bands.
std::optional<double> SlowestBandT30(const MatchMeasures& m) {
    std::optional<double> slowest;
    for (size_t b = 1; b < m.bands.size(); ++b) {
        if (const auto t30 = qvir::FitSeconds(m.bands[b].measures.t30)) {
            slowest = std::max(slowest.value_or(0.0), *t30);
        }
    }
    return slowest;
}

// Whether the energy above the bands rings longer than every band, and longer than the
// target's own does: what a match must not buy a broadband T30 with.
bool AboveBandsRingsLongest(const MatchMeasures& m, const MatchMeasures& target) {
    for (size_t c = 0; c < m.channels.size() && c < target.channels.size(); ++c) {
        if (AboveBandsRingsLongest(m.channels[c], target.channels[c])) return true;
    }
    const auto slowest = SlowestBandT30(m);
    if (!m.aboveBandsT30 || !slowest) return false;
    const double limit = std::max(*slowest, target.aboveBandsT30.value_or(0.0));
    return *m.aboveBandsT30 > kAboveBandsSlack * limit;
}

bool Followed(const MatchMeasures& target, size_t band) {
    return band >= target.outOfReach.size() || target.outOfReach[band].empty();
}

double SquaredLogError(std::optional<double> reached, std::optional<double> target) {
    if (!target) return 0.0;
    if (!reached) return kMissingCost;
    const double e = std::log(*reached / *target);
    return e * e;
}

double SquaredDbError(std::optional<double> reached, std::optional<double> target) {
    if (!target) return 0.0;
    if (!reached) return kMissingCost;
    const double e = (*reached - *target) * kDbWeight;
    return e * e;
}

// The geometric mean of the values added; none before the first.
class GeometricMean {
public:
    void Add(double value) {
        logSum_ += std::log(value);
        ++count_;
    }
    std::optional<double> Value() const {
        if (count_ == 0) return std::nullopt;
        return std::exp(logSum_ / count_);
    }

private:
    double logSum_ = 0.0;
    int count_ = 0;
};

// How much longer the trial's T30 is than the target's: the geometric mean over the bands both
// have, or broadband when they share none; of a stereo target, over its channels.
std::optional<double> MeanT30(const MatchMeasures& m, const MatchMeasures& target) {
    if (!target.channels.empty()) {
        GeometricMean channels;
        for (size_t c = 0; c < target.channels.size() && c < m.channels.size(); ++c) {
            if (const auto r = MeanT30(m.channels[c], target.channels[c])) channels.Add(*r);
        }
        return channels.Value();
    }
    GeometricMean ratios;
    for (size_t b = 1; b < target.bands.size() && b < m.bands.size(); ++b) {
        const auto want = qvir::FitSeconds(target.bands[b].measures.t30);
        const auto have = qvir::FitSeconds(m.bands[b].measures.t30);
        if (want && have) ratios.Add(*have / *want);
    }
    if (const auto mean = ratios.Value()) return mean;
    const auto want = qvir::FitSeconds(target.bands[0].measures.t30);
    const auto have = qvir::FitSeconds(m.bands[0].measures.t30);
    if (!want || !have) return std::nullopt;
    return *have / *want;
}

// Whether the target's broadband T30 is this many times its bands' (geometric mean): the
// octave above the bands rings longest, which only high Brightness does.
constexpr double kTopOctaveRingsRatio = 1.9;

bool TopOctaveRings(const MatchMeasures& target) {
    GeometricMean bands;
    for (size_t b = 1; b < target.bands.size(); ++b) {
        if (const auto t30 = qvir::FitSeconds(target.bands[b].measures.t30)) bands.Add(*t30);
    }
    const auto broadband = qvir::FitSeconds(target.bands[0].measures.t30);
    const auto mean = bands.Value();
    return mean && broadband && *broadband > kTopOctaveRingsRatio * *mean;
}

double LongestT30(const MatchMeasures& target) {
    double longest = 0.0;
    for (const auto& analysis : target.bands) {
        longest = std::max(longest, qvir::FitSeconds(analysis.measures.t30).value_or(0.0));
    }
    for (const MatchMeasures& channel : target.channels) {
        longest = std::max(longest, LongestT30(channel));
    }
    return longest;
}

// Direct-to-reverberant level of dry * dryPath + wet, for a ratio dry / wet, both channels'
// energy summed.
std::optional<double> MixedDirectLevel(const qvir::Channels& dryPath, const qvir::Channels& wet,
                                       double ratio, double rate) {
    std::vector<double> energy(wet.front().size(), 0.0);
    for (size_t c = 0; c < wet.size(); ++c) {
        for (size_t i = 0; i < energy.size(); ++i) {
            const double v = wet[c][i] + (i < dryPath[c].size() ? ratio * dryPath[c][i] : 0.0);
            energy[i] += v * v;
        }
    }
    return qvir::DirectToReverberantDb(energy, rate);
}

class Matcher {
public:
    Matcher(TrialRenderer& trials, const MatchMeasures& target, bool levels)
        : trials_(trials), target_(target), levels_(levels), longest_(LongestT30(target)) {
        const ReverbSettings defaults = trials.Defaults();
        reverbTimePerSecond_ = defaults.reverbTime / 1.66;  // the default sliders' T30, refined
        levelSum_ = defaults.dryOut + defaults.wetOut;
        levelRatio_ = defaults.dryOut / defaults.wetOut;
        // The output is Dry Out times the dry path plus Wet Out times the network's response,
        // so the dry path, measured once, lets each trial choose the two levels without
        // rendering again.
        ReverbSettings dryOnly = defaults;
        dryOnly.dryOut = kUnitLevel;
        dryOnly.wetOut = 0.0;
        dryPath_ = trials.Render(dryOnly, 0.0);
        size_t length = 0;
        dryStart_ = dryPath_.front().size();
        for (const std::vector<double>& channel : dryPath_) {
            const auto sounding = [](double v) { return v != 0.0; };
            const auto last = std::find_if(channel.rbegin(), channel.rend(), sounding);
            length = std::max(length, static_cast<size_t>(channel.rend() - last));
            dryStart_ = std::min(dryStart_, static_cast<size_t>(std::find_if(
                                                channel.begin(), channel.end(), sounding) -
                                            channel.begin()));
        }
        for (std::vector<double>& channel : dryPath_) channel.resize(length);
        const std::vector<double> dryEnergy = qvir::EnergyOf(dryPath_);
        for (const double e : dryEnergy) dryPeak_ = std::max(dryPeak_, e);
    }

    // A stereo target is met channel by channel: the mean of each channel's cost.
    double Cost(const MatchMeasures& m) const {
        if (target_.channels.empty()) return CostOf(target_, m);
        double cost = 0.0;
        for (size_t c = 0; c < target_.channels.size(); ++c) {
            cost += c < m.channels.size() ? CostOf(target_.channels[c], m.channels[c])
                                          : std::numeric_limits<double>::infinity();
        }
        return cost / static_cast<double>(target_.channels.size());
    }

    double CostOf(const MatchMeasures& target, const MatchMeasures& m) const {
        // Each band weighs as much as EDT: the spectrum's shape is most of what a room is.
        double cost = 0.0;
        for (size_t b = 1; b < target.bands.size(); ++b) {
            if (!Followed(target, b)) continue;
            const auto want = qvir::FitSeconds(target.bands[b].measures.t30);
            const auto have = b < m.bands.size() ? qvir::FitSeconds(m.bands[b].measures.t30)
                                                 : std::nullopt;
            cost += SquaredLogError(have, want);
        }
        // Never the top octave ringing past every band: priced above any fit it could buy.
        if (AboveBandsRingsLongest(m, target)) cost += kAboveBandsPenalty;
        // The broadband decay times, what is heard first, weigh as much as three bands.
        cost += kBroadbandWeight * SquaredLogError(qvir::FitSeconds(m.bands[0].measures.t30),
                                                   qvir::FitSeconds(target.bands[0].measures.t30));
        if (target.edtOutOfReach.empty()) {
            cost += kBroadbandWeight *
                    SquaredLogError(qvir::FitSeconds(m.bands[0].measures.edt),
                                    qvir::FitSeconds(target.bands[0].measures.edt));
        }
        if (levels_) {
            if (target.c80OutOfReach.empty()) {
                cost += SquaredDbError(m.bands[0].measures.c80, target.bands[0].measures.c80);
            }
            cost += SquaredDbError(m.drrDb, target.drrDb);
        }
        return cost;
    }

    // The shape sliders as given; Reverb Time follows from T30's proportion to it, Dry Out
    // against Wet Out from the direct level. Reverb Time sets the lines' lengths in whole
    // samples, and each length is a draw of its own: the measures scatter some 3-5 % about
    // their course from one length to the next, more in single bands. A search on single draws
    // follows lucky ones; so each of `renders` renders, at the Reverb Time the one before
    // called for, is scaled to the target's T30, and the point costs what their mean measures
    // cost. Settle then looks for a lucky length at the best points.
    double Evaluate(double diffusion, double decay, double brightness, int renders) {
        ReverbSettings s = trials_.Defaults();
        s.diffusion = diffusion;
        s.brightness = brightness;
        s.decay = decay;
        const double goal = qvir::FitSeconds(target_.bands[0].measures.t30).value_or(longest_);
        s.reverbTime = goal * reverbTimePerSecond_;
        std::vector<MatchMeasures> draws;
        for (int pass = 0; pass < renders; ++pass) {
            MatchMeasures m = Measure(s, kSearchBlockFrames);
            const auto t30Ratio = MeanT30(m, target_);
            if (t30Ratio) {
                reverbTimePerSecond_ = s.reverbTime / (goal * *t30Ratio);
                s.reverbTime /= *t30Ratio;
                ScaleDecayTimes(m, 1.0 / *t30Ratio);
            }
            draws.push_back(std::move(m));
            if (!t30Ratio) break;
        }
        const double cost = Cost(MeanMeasures(draws));
        Consider(trials_.Rounded(s), cost);
        return cost;
    }

    // Renders each of the best few points the search met, exactly, correcting Reverb Time
    // once by the decay times measured, then at lengths of the lines a few samples longer and
    // shorter than the better of the two: other draws of the same course (see Evaluate). The
    // render that meets the target best is kept, and a good enough one ends the search. The
    // first point's Reverb Time is always corrected; all else is done while the budget lasts.
    void Settle(const std::function<bool()>& spent) {
        const std::vector<Candidate> candidates = candidates_;
        for (size_t c = 0; c < candidates.size() && (c == 0 || !spent()); ++c) {
            ReverbSettings s = candidates[c].settings;
            ReverbSettings centre = s;
            double centreCost = std::numeric_limits<double>::infinity();
            for (int pass = 0; pass < kSettlePasses; ++pass) {
                const MatchMeasures m = Measure(s);
                if (const double cost = Keep(s, m); cost < centreCost) centre = s, centreCost = cost;
                const auto t30Ratio = MeanT30(m, target_);
                if (!t30Ratio || std::abs(*t30Ratio - 1.0) < kSettledShare) break;
                s.reverbTime /= *t30Ratio;
            }
            const double sample = std::max(1000.0 / trials_.Rate(), 0.02);
            for (const double samples : kLengthNudges) {
                if (spent() || chosenWorst_ <= kGoodEnoughMiss) break;
                ReverbSettings nudged = centre;
                nudged.reverbTime += samples * sample;
                const MatchMeasures m = Measure(nudged);
                Keep(nudged, m);
            }
        }
    }

    const ReverbSettings& Best() const { return *chosen_; }
    // Whether a render kept so far meets every measure within tolerance.
    bool Met() const { return chosenWorst_ <= 1.0; }
    // A new search's points are settled on their own.
    void ForgetCandidates() { candidates_.clear(); }

    // The work done so far, in frames rendered and measured exactly.
    double Work() const { return work_; }

private:
    // The mix at `s` (its Dry Out and Wet Out set here), from one render of the network,
    // measured on blocks of `blockFrames`.
    MatchMeasures Measure(ReverbSettings& s, size_t blockFrames = 1) {
        s.dryOut = 0.0;
        s.wetOut = kUnitLevel;
        s = trials_.Rounded(s);
        qvir::Channels response = trials_.Render(s, TrialSeconds(longest_, s.reverbTime));
        // A clipped target's direct level is lower than it was, but its decay curves start
        // from it: trials meet it too, fitted or not, so the curves compare alike.
        const double ratio = target_.drrDb ? LevelRatio(response) : levelRatio_;
        for (size_t c = 0; c < response.size(); ++c) {
            for (size_t i = 0; i < dryPath_[c].size() && i < response[c].size(); ++i) {
                response[c][i] += ratio * dryPath_[c][i];
            }
        }
        s.dryOut = levelSum_ * ratio / (1.0 + ratio);
        s.wetOut = levelSum_ / (1.0 + ratio);
        // Counted per frame, not per channel: a stereo fit affords as many trials as a mono
        // one, in about twice the time.
        work_ += static_cast<double>(response.front().size()) *
                 (blockFrames > 1 ? kSearchWork : 1.0);
        return MeasureForMatch(response, trials_.Rate(), blockFrames, false);
    }

    // The search's best few points, told apart by their shape sliders.
    void Consider(const ReverbSettings& s, double cost) {
        const auto near = [&](const Candidate& c) {
            return std::abs(c.settings.diffusion - s.diffusion) < kDistinctSliders &&
                   std::abs(c.settings.decay - s.decay) < kDistinctSliders &&
                   std::abs(c.settings.brightness - s.brightness) < kDistinctSliders;
        };
        const auto same = std::find_if(candidates_.begin(), candidates_.end(), near);
        if (same != candidates_.end()) {
            if (cost >= same->cost) return;
            candidates_.erase(same);
        }
        candidates_.push_back({s, cost});
        std::stable_sort(candidates_.begin(), candidates_.end(),
                         [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
        if (candidates_.size() > kCandidates) candidates_.pop_back();
    }

    // A render at settings that may be the answer: one with every measure within tolerance
    // wins over one without, and of two alike the lower cost. Gives the render's cost.
    double Keep(const ReverbSettings& s, const MatchMeasures& m) {
        const double worst = AboveBandsRingsLongest(m, target_)
                                 ? std::numeric_limits<double>::infinity()
                                 : WorstMiss(target_, m, levels_);
        const bool miss = worst > 1.0;
        const bool chosenMiss = chosenWorst_ > 1.0;
        const double cost = Cost(m);
        if (!chosen_ || miss < chosenMiss || (miss == chosenMiss && cost < chosenCost_)) {
            chosen_ = s;
            chosenCost_ = cost;
            chosenWorst_ = worst;
        }
        return cost;
    }

    // The draws' mean: decay times geometric, levels in dB arithmetic, each over the draws
    // that have it.
    static MatchMeasures MeanMeasures(const std::vector<MatchMeasures>& draws) {
        MatchMeasures mean = draws.front();
        if (draws.size() == 1) return mean;
        for (size_t c = 0; c < mean.channels.size(); ++c) {
            std::vector<MatchMeasures> channelDraws;
            for (const MatchMeasures& d : draws) {
                if (c < d.channels.size()) channelDraws.push_back(d.channels[c]);
            }
            mean.channels[c] = MeanMeasures(channelDraws);
        }
        if (mean.bands.empty()) return mean;
        const auto meanTime = [&](size_t b, std::optional<qvir::DecayFit> qvir::DecayMeasures::*fit) {
            GeometricMean seconds;
            for (const MatchMeasures& d : draws) {
                if (b >= d.bands.size()) continue;
                if (const auto s = qvir::FitSeconds(d.bands[b].measures.*fit)) seconds.Add(*s);
            }
            auto& out = mean.bands[b].measures.*fit;
            const auto value = seconds.Value();
            if (!value) {
                out.reset();
                return;
            }
            if (!out) out = qvir::DecayFit{};
            out->seconds = *value;
            out->poor = false;
        };
        const auto meanLevel = [&](const auto& of) {
            double sum = 0.0;
            int count = 0;
            for (const MatchMeasures& d : draws) {
                if (const std::optional<double> v = of(d)) {
                    sum += *v;
                    ++count;
                }
            }
            return count == 0 ? std::nullopt : std::optional<double>(sum / count);
        };
        for (size_t b = 0; b < mean.bands.size(); ++b) {
            meanTime(b, &qvir::DecayMeasures::t30);
            meanTime(b, &qvir::DecayMeasures::edt);
        }
        mean.bands[0].measures.c80 =
            meanLevel([](const MatchMeasures& d) { return d.bands[0].measures.c80; });
        mean.drrDb = meanLevel([](const MatchMeasures& d) { return d.drrDb; });
        return mean;
    }

    static void ScaleDecayTimes(MatchMeasures& m, double factor) {
        for (MatchMeasures& channel : m.channels) ScaleDecayTimes(channel, factor);
        for (qvir::BandAnalysis& analysis : m.bands) {
            qvir::DecayMeasures& measures = analysis.measures;
            for (auto* fit : {&measures.edt, &measures.t20, &measures.t30}) {
                if (*fit) (*fit)->seconds *= factor;
            }
        }
    }

    // Dry Out / Wet Out at which the mix's direct level meets the target's. While the dry
    // impulse is the onset, the energy after the direct window is the network's alone and the
    // window's a quadratic in the ratio; below that the window moves to the first echo, and
    // of Dry Out 0 and the lowest ratio that keeps the dry impulse first the nearer is taken.
    double LevelRatio(const qvir::Channels& wet) const {
        const double rate = trials_.Rate();
        const size_t frames = wet.front().size();
        const size_t end = std::min(frames, dryStart_ + kDirectFrames(rate));
        double dd = 0.0, dw = 0.0, ww = 0.0, rest = 0.0, loudestWet = 0.0;
        for (size_t i = 0; i < frames; ++i) {
            double frameDd = 0.0, frameDw = 0.0, frameWw = 0.0;
            for (size_t c = 0; c < wet.size(); ++c) {
                const double d = i < dryPath_[c].size() ? dryPath_[c][i] : 0.0;
                frameDd += d * d;
                frameDw += d * wet[c][i];
                frameWw += wet[c][i] * wet[c][i];
            }
            loudestWet = std::max(loudestWet, frameWw);
            if (i < dryStart_ || i >= end) {
                rest += frameWw;
                continue;
            }
            dd += frameDd;
            dw += frameDw;
            ww += frameWw;
        }
        if (dd <= 0.0 || rest <= 0.0) return levelRatio_;
        const double want = std::pow(10.0, *target_.drrDb / 10.0) * rest;
        const double discriminant = dw * dw - dd * (ww - want);
        const double ratio =
            discriminant >= 0.0 ? (-dw + std::sqrt(discriminant)) / dd : 0.0;
        const double firstRatio = std::sqrt(kOnsetShare * loudestWet / dryPeak_);
        if (ratio >= firstRatio) return std::min(ratio, kHighestLevelRatio);
        const auto missBy = [&](double r) {
            const auto level = MixedDirectLevel(dryPath_, wet, r, rate);
            return level ? std::abs(*level - *target_.drrDb)
                         : std::numeric_limits<double>::infinity();
        };
        return missBy(0.0) <= missBy(firstRatio) ? 0.0 : firstRatio;
    }

    static size_t kDirectFrames(double rate) {
        return static_cast<size_t>(std::lround(qvir::kDirectSoundSeconds * rate)) + 1;
    }

    TrialRenderer& trials_;
    const MatchMeasures& target_;
    bool levels_;
    double longest_;
    double reverbTimePerSecond_;
    double levelSum_;
    double levelRatio_;
    qvir::Channels dryPath_;       // at Dry Out kUnitLevel
    size_t dryStart_ = 0;          // its first sound
    double dryPeak_ = 0.0;         // its loudest energy
    struct Candidate {
        ReverbSettings settings;
        double cost;
    };
    std::vector<Candidate> candidates_;  // the cheapest first
    std::optional<ReverbSettings> chosen_;
    double chosenCost_ = 0.0;
    double chosenWorst_ = std::numeric_limits<double>::infinity();
    double work_ = 0.0;
};

using Point = std::array<double, 3>;  // Diffusion, Decay, Brightness

}  // namespace

double WorstMiss(const MatchMeasures& target, const MatchMeasures& m, bool levels) {
    if (!target.channels.empty()) {
        double worst = 0.0;
        for (size_t c = 0; c < target.channels.size(); ++c) {
            worst = std::max(worst, c < m.channels.size()
                                        ? WorstMiss(target.channels[c], m.channels[c], levels)
                                        : std::numeric_limits<double>::infinity());
        }
        return worst;
    }
    double worst = 0.0;
    const auto time = [&](std::optional<double> have, std::optional<double> want) {
        if (!want) return;
        worst = std::max(worst, have ? std::abs(*have / *want - 1.0) / kFitTolerance
                                     : std::numeric_limits<double>::infinity());
    };
    const auto level = [&](std::optional<double> have, std::optional<double> want) {
        if (!want || !levels) return;
        worst = std::max(worst, have ? std::abs(*have - *want) / kLevelToleranceDb
                                     : std::numeric_limits<double>::infinity());
    };
    for (size_t b = 0; b < target.bands.size(); ++b) {
        if (!Followed(target, b)) continue;
        time(b < m.bands.size() ? qvir::FitSeconds(m.bands[b].measures.t30) : std::nullopt,
             qvir::FitSeconds(target.bands[b].measures.t30));
    }
    if (target.edtOutOfReach.empty()) {
        time(qvir::FitSeconds(m.bands[0].measures.edt),
             qvir::FitSeconds(target.bands[0].measures.edt));
    }
    if (target.c80OutOfReach.empty()) level(m.bands[0].measures.c80, target.bands[0].measures.c80);
    level(m.drrDb, target.drrDb);
    return worst;
}

MatchMeasures MeasureForMatch(const qvir::Channels& response, double rate,
                              size_t bandBlockFrames, bool together) {
    MatchMeasures m;
    if (response.size() > 1) {
        for (const std::vector<double>& channel : response) {
            m.channels.push_back(MeasureForMatch(qvir::Channels{channel}, rate, bandBlockFrames));
        }
    }
    if (response.size() <= 1 || together) {
        m.bands = qvir::AnalyseResponse(response, rate, bandBlockFrames);
        m.drrDb = qvir::DirectToReverberantDb(qvir::EnergyOf(response), rate);
        if (kHighestBandEdgeHz < 0.45 * rate) {
            m.aboveBandsT30 = qvir::FitSeconds(
                qvir::AnalyseDecay(EnergyAboveBands(response, rate), rate, kShortestAboveDecay).t30);
        }
    }
    return m;
}

void MarkOutOfReach(MatchMeasures& target) {
    for (MatchMeasures& channel : target.channels) MarkOutOfReach(channel);
    target.outOfReach.assign(target.bands.size(), "");
    const qvir::DecayMeasures& broadband = target.bands.front().measures;
    const auto t30 = qvir::FitSeconds(broadband.t30), edt = qvir::FitSeconds(broadband.edt);
    char text[160];
    if (t30 && edt && (*edt / *t30 < kLowestEdtShare * (1.0 - kFitTolerance) ||
                       *edt / *t30 > kHighestEdtShare * (1.0 + kFitTolerance))) {
        std::snprintf(text, sizeof text,
                      "the effect's EDT is %.2f to %.2f of its T30; the target's is %.2f",
                      kLowestEdtShare, kHighestEdtShare, *edt / *t30);
        target.edtOutOfReach = text;
    }
    if (broadband.c80 && *broadband.c80 < kLowestC80Db - kLevelToleranceDb) {
        std::snprintf(text, sizeof text,
                      "the effect's C80 is at least %.1f dB (at Dry Out 0); the target's is %.1f dB",
                      kLowestC80Db, *broadband.c80);
        target.c80OutOfReach = text;
    }
    std::optional<double> at1k;
    for (const auto& analysis : target.bands) {
        if (analysis.band && analysis.band->nominalHz == 1000) {
            at1k = qvir::FitSeconds(analysis.measures.t30);
        }
    }
    if (!at1k) return;
    for (size_t b = 1; b < target.bands.size(); ++b) {
        const auto bandT30 = qvir::FitSeconds(target.bands[b].measures.t30);
        if (!bandT30 || !target.bands[b].band) continue;
        const double ratio = *bandT30 / *at1k;
        for (const BandReach& reach : kBandReach) {
            if (reach.nominalHz != target.bands[b].band->nominalHz) continue;
            if (ratio < reach.lowest * (1.0 - kFitTolerance)) {
                std::snprintf(text, sizeof text,
                              "the effect's T30 here is at least %.2f of its 1 kHz T30; the "
                              "target's is %.2f",
                              reach.lowest, ratio);
                target.outOfReach[b] = text;
            } else if (ratio > reach.highest * (1.0 + kFitTolerance)) {
                std::snprintf(text, sizeof text,
                              "the effect's T30 here is at most %.2f of its 1 kHz T30; the "
                              "target's is %.2f",
                              reach.highest, ratio);
                target.outOfReach[b] = text;
            }
        }
    }
}

MatchResult MatchResponse(TrialRenderer& trials, const MatchMeasures& target, bool levels) {
    Matcher matcher(trials, target, levels);
    const SearchBounds& bounds = trials.Bounds();
    // The budget of a search and of its settling, in Matcher::Work: the search stops at its
    // share, what is left settles.
    double start = 0.0;
    double budget = static_cast<double>(kBudgetFrames);
    const auto searched = [&] {
        return matcher.Work() > start + (1.0 - kSettleShare) * (budget - start);
    };
    const auto spent = [&] { return matcher.Work() > budget; };
    // Points are in hundredths of the sliders and the search may take them outside: each is
    // clamped here, Diffusion and Decay to where the tail fades, so a point outside costs what
    // the nearest inside does.
    int renders = kGridRenders;
    const auto evaluate = [&](const Point& p) {
        // Past the search's share nothing more is rendered: a long response affords only part
        // of the grid, and no simplex.
        if (searched()) return std::numeric_limits<double>::infinity();
        const double brightness = std::clamp(p[2] * 100.0, kLowestBrightness, 100.0);
        const double diffusion = std::clamp(p[0] * 100.0, 0.0, bounds.highestDiffusion);
        const double decay =
            std::clamp(p[1] * 100.0, 0.0, bounds.HighestDecay(brightness, kMatchDecayMargin));
        return matcher.Evaluate(diffusion, decay, brightness, renders);
    };
    // A coarse grid picks the start: Diffusion and Decay shape the early decay against the
    // late, Brightness the decay times across the bands (and is high where the top octave
    // rings longest).
    std::vector<std::pair<double, Point>> grid;
    const std::array<double, 2> brightnesses = TopOctaveRings(target)
                                                   ? std::array<double, 2>{0.6, 0.85}
                                                   : std::array<double, 2>{0.1, 0.5};
    for (const double diffusion : {0.3, 0.6, 0.75, 0.88}) {
        for (const double decay : {0.1, 0.4, 0.6, 0.8}) {
            for (const double brightness : brightnesses) {
                const Point p{diffusion, decay, brightness};
                grid.push_back({evaluate(p), p});
            }
        }
    }
    std::stable_sort(grid.begin(), grid.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    renders = kSimplexRenders;
    // From the best grid point, then a smaller simplex from what it found (Nelder-Mead's own
    // shrinking can stall on a ridge), then, budget left, from the second best grid point:
    // the cost has more than one valley. What is left of the budget settles the best points.
    // Each search's own best is only where the next starts: the matcher keeps the cheapest
    // distinct points of every evaluation, for settling.
    const auto search = [&](const Point& from, double step, int evaluations) {
        return NelderMead<3>(evaluate, from, step, evaluations, searched);
    };
    const Point first = search(grid[0].second, 0.12, kSimplexEvaluations).best;
    if (!searched()) search(first, 0.04, kRestartEvaluations);
    if (!searched()) search(grid[1].second, 0.12, kSimplexEvaluations);
    matcher.Settle(spent);
    // Nothing within tolerance: the valleys of the two best grid points were the wrong ones,
    // so the third and fourth best are searched and settled on a further share.
    if (!matcher.Met() && grid.size() > 3) {
        start = matcher.Work();
        budget = start + kSecondSearchShare * static_cast<double>(kBudgetFrames);
        matcher.ForgetCandidates();
        search(grid[2].second, 0.12, kSimplexEvaluations);
        if (!searched()) search(grid[3].second, 0.12, kSimplexEvaluations);
        matcher.Settle(spent);
    }
    // What is reported is measured on a render at the settings found, not on a mix.
    MatchResult result{matcher.Best(), {}, {}};
    result.response = trials.Render(result.settings, TrialSeconds(LongestT30(target),
                                                                  result.settings.reverbTime));
    result.reached = MeasureForMatch(result.response, trials.Rate());
    return result;
}

}  // namespace qvfit
