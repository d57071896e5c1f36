#include "BlindDecay.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

namespace qvfit {

namespace {

// The level's frames are the recording's windows.
constexpr double kFrameSeconds = RecordingLevel::kWindowSeconds;
constexpr size_t kSmoothingFrames = 3;
// Within a pause the level may rise this far above its lowest point so far (the lumps of a
// sparse tail), not more.
constexpr double kRiseDb = 5.0;
// A pause begins where the source was loud, not in the tail of an earlier one.
constexpr double kPeakRangeDb = 30.0;
// As for T30, the line runs from 5 dB to 35 dB under the start of the decay.
constexpr double kSkippedDb = 5.0;
constexpr double kSpanDb = 35.0;
constexpr size_t kFewestLineFrames = 5;
// A decay that two lines fit far better than one (squared error under this share) has
// two slopes: a fast drop of the direct sound then the room's tail, or a source fading
// out then the room. Either way the room is the later line, when it spans this much.
constexpr double kTwoLinesErrorShare = 0.3;
constexpr double kLeastLaterFallDb = 15.0;
// The floor: the quietest 5 % of the recording (digital silence left out), and a margin.
constexpr double kFloorQuantile = 0.05;
constexpr double kFloorMarginDb = 5.0;
constexpr double kSilenceDb = -250.0;
// The room bounds every free decay from below, while a source that fades on its own makes a
// decay slower: a low quantile of the decays is the room's.
constexpr double kRoomQuantile = 0.3;
// A room's decay goes on past the span fitted; a dry source's offset ends in a cliff, this far
// under the line within a few frames of the span's end.
constexpr double kCliffDb = 20.0;
constexpr size_t kCliffFrames = 3;
// Free decays this far apart (the spread of their middle, 20 % to 80 %) say the estimate is
// uncertain.
constexpr double kLowSpreadQuantile = 0.2;
constexpr double kHighSpreadQuantile = 0.8;

// `level` smoothed over kSmoothingFrames.
std::vector<double> Smoothed(const std::vector<double>& level) {
    std::vector<double> smoothed(level.size());
    for (size_t i = 0; i < level.size(); ++i) {
        const size_t from = i >= kSmoothingFrames / 2 ? i - kSmoothingFrames / 2 : 0;
        const size_t to = std::min(level.size(), i + kSmoothingFrames / 2 + 1);
        double sum = 0.0;
        for (size_t k = from; k < to; ++k) sum += level[k];
        smoothed[i] = sum / static_cast<double>(to - from);
    }
    return smoothed;
}

double Quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const auto low = static_cast<size_t>(at);
    const size_t high = std::min(values.size() - 1, low + 1);
    return values[low] + (at - static_cast<double>(low)) * (values[high] - values[low]);
}

struct Line {
    double slope;  // dB per second
    double squaredError;
    double intercept = 0.0;  // dB at the first frame
};

// The least-squares line through level[begin, end).
Line FitLine(const std::vector<double>& level, size_t begin, size_t end) {
    const double n = static_cast<double>(end - begin);
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (size_t i = begin; i < end; ++i) {
        const double x = static_cast<double>(i - begin) * kFrameSeconds;
        sx += x;
        sy += level[i];
        sxx += x * x;
        sxy += x * level[i];
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double intercept = (sy - slope * sx) / n;
    double error = 0.0;
    for (size_t i = begin; i < end; ++i) {
        const double r = level[i] - intercept - slope * static_cast<double>(i - begin) * kFrameSeconds;
        error += r * r;
    }
    return {slope, error, intercept};
}

// Whether the level falls off a cliff under the line through level[from, to] just after `to`.
bool EndsInACliff(const std::vector<double>& level, size_t from, size_t to) {
    const Line line = FitLine(level, from, to + 1);
    for (size_t k = to + 1; k < level.size() && k <= to + kCliffFrames; ++k) {
        const double expected =
            line.intercept + line.slope * static_cast<double>(k - from) * kFrameSeconds;
        if (level[k] < expected - kCliffDb) return true;
    }
    return false;
}

// The room's slope over level[from, to]: one line, or the later of two where two fit far
// better.
double RoomSlope(const std::vector<double>& level, size_t from, size_t to) {
    const Line one = FitLine(level, from, to + 1);
    std::optional<Line> later;
    double twoLinesError = 0.0;
    for (size_t split = from + 3; split + 3 < to; ++split) {
        if (level[split] - level[to] < kLeastLaterFallDb) break;
        const Line second = FitLine(level, split, to + 1);
        const double error = FitLine(level, from, split).squaredError + second.squaredError;
        if (!later || error < twoLinesError) {
            later = second;
            twoLinesError = error;
        }
    }
    if (later && twoLinesError < kTwoLinesErrorShare * one.squaredError && later->slope < 0.0) {
        return later->slope;
    }
    return one.slope;
}

struct Pause {
    size_t peak;  // the frame the decay starts from
    size_t end;   // its last frame before the level rises again
};

// Each fall from a loud peak that does not rise kRiseDb above its lowest point for at least
// kShortestPauseSeconds: the room's free decays, while the short dips inside speech follow
// the source's own offsets.
std::vector<Pause> FindPauses(const std::vector<double>& level, double floor, double loudest) {
    std::vector<Pause> pauses;
    size_t i = 1;
    while (i + 1 < level.size()) {
        const bool peak = level[i] >= level[i - 1] && level[i] >= level[i + 1] &&
                          level[i] > floor + kLeastFallDb + kFloorMarginDb &&
                          level[i] >= loudest - kPeakRangeDb;
        if (!peak) {
            ++i;
            continue;
        }
        size_t end = i;
        double lowest = level[i];
        while (end + 1 < level.size() && level[end + 1] <= lowest + kRiseDb) {
            lowest = std::min(lowest, level[++end]);
        }
        const double seconds = static_cast<double>(end - i) * kFrameSeconds;
        if (level[i] - lowest >= kLeastFallDb && seconds >= kShortestPauseSeconds) {
            pauses.push_back({i, end});
        }
        i = std::max(end, i + 1);
    }
    return pauses;
}

}  // namespace

BlindDecayEstimate EstimateDecayTime(const RecordingLevel& recording) {
    const std::vector<double> level = Smoothed(recording.WindowsDb());
    std::vector<double> sounding;
    std::copy_if(level.begin(), level.end(), std::back_inserter(sounding),
                 [](double db) { return db > kSilenceDb; });
    if (level.size() < 3 || sounding.empty()) return BlindDecayEstimate{};
    const double floor = Quantile(sounding, kFloorQuantile) + kFloorMarginDb;
    const double loudest = *std::max_element(sounding.begin(), sounding.end());
    BlindDecayEstimate estimate;
    for (const Pause& pause : FindPauses(level, floor, loudest)) {
        const double start = level[pause.peak];
        size_t from = pause.peak;
        while (from < pause.end && level[from] > start - kSkippedDb) ++from;
        size_t to = from;
        while (to < pause.end && level[to + 1] > std::max(start - kSpanDb, floor)) ++to;
        if (to + 1 - from < kFewestLineFrames ||
            level[from] - level[to] < kLeastFallDb - kSkippedDb) {
            continue;
        }
        if (EndsInACliff(level, from, to)) {
            ++estimate.cutOff;
            continue;
        }
        const double slope = RoomSlope(level, from, to);
        if (slope < 0.0) estimate.decays.push_back(-60.0 / slope);
    }
    if (estimate.decays.size() < kFewestDecays) return estimate;
    std::sort(estimate.decays.begin(), estimate.decays.end());
    estimate.t30 = Quantile(estimate.decays, kRoomQuantile);
    estimate.spread = Quantile(estimate.decays, kHighSpreadQuantile) /
                      Quantile(estimate.decays, kLowSpreadQuantile);
    return estimate;
}

}  // namespace qvfit
