#include "TargetResponse.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "CliError.h"
#include "NumberText.h"
#include "SoundFile.h"

namespace qvfit {

namespace {

// What qvhost renders at.
constexpr int kHighestRate = 768000;
// Full scale, as integer files decode; float files can exceed it.
constexpr double kFullScale = 32767.0 / 32768.0;
constexpr size_t kClippedRun = 3;
// A response whose last tenth is 3 dB under its first one decays.
constexpr double kFallingShare = 2.0;
// Frames read at a time: the file's claimed length is never allocated up front.
constexpr sf_count_t kChunkFrames = 65536;
// T30 needs the curve to fall this far, clear of the floor by this much.
constexpr double kT30FallDb = 35.0;
constexpr double kT30ClearanceDb = 10.0;

std::string Db(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f dB", value);
    return text;
}

bool IsFloatFile(int format) {
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

// Samples in runs of kClippedRun or more at `ceiling` or beyond.
size_t CountClipped(const qvir::Channels& channels, double ceiling) {
    size_t clipped = 0;
    for (const auto& channel : channels) {
        size_t run = 0;
        for (size_t i = 0; i <= channel.size(); ++i) {
            if (i < channel.size() && std::abs(channel[i]) >= ceiling) {
                ++run;
                continue;
            }
            if (run >= kClippedRun) clipped += run;
            run = 0;
        }
    }
    return clipped;
}

double Peak(const qvir::Channels& channels) {
    double peak = 0.0;
    for (const auto& channel : channels) {
        for (const double v : channel) peak = std::max(peak, std::abs(v));
    }
    return peak;
}

}  // namespace

TargetResponse ReadTargetResponse(const std::string& path, const std::string& what) {
    SF_INFO info{};
    qvcli::SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) throw qvcli::UsageError(path + ": " + sf_strerror(nullptr));
    if (info.channels > 2) {
        throw qvcli::UsageError(path + ": " + std::to_string(info.channels) +
                                " channels; a fit takes " + what + " in mono or stereo");
    }
    if (info.samplerate < 1 || info.samplerate > kHighestRate) {
        throw qvcli::UsageError(path + ": " + std::to_string(info.samplerate) +
                                " Hz; the effect runs at 1 to " + std::to_string(kHighestRate) +
                                " Hz");
    }
    const auto channels = static_cast<size_t>(info.channels);
    TargetResponse target;
    target.rate = info.samplerate;
    target.channels.assign(channels, {});
    // Integer files decode to [-1, 1), float files as they are: a float response above full
    // scale stays above it.
    std::vector<double> chunk(static_cast<size_t>(kChunkFrames) * channels);
    size_t frames = 0;
    bool more = true;
    while (frames < kMostResponseFrames) {
        const sf_count_t want = std::min<sf_count_t>(
            kChunkFrames, static_cast<sf_count_t>(kMostResponseFrames - frames));
        const sf_count_t got = sf_readf_double(file.get(), chunk.data(), want);
        if (got < 0) throw qvcli::UsageError(path + ": " + sf_strerror(file.get()));
        for (size_t i = 0; i < static_cast<size_t>(got) * channels; ++i) {
            if (!std::isfinite(chunk[i])) {
                throw qvcli::UsageError(path + ": holds samples that are not finite");
            }
            target.channels[i % channels].push_back(chunk[i]);
        }
        frames += static_cast<size_t>(got);
        if (got < want) {
            more = false;
            break;
        }
    }
    if (more) {
        std::vector<double> frame(channels);
        more = sf_readf_double(file.get(), frame.data(), 1) == 1;
    }
    const auto promised = std::max<int64_t>(info.frames, qvcli::PromisedFrames(file.get()).value_or(0));
    target.headerFrames = static_cast<size_t>(std::max<int64_t>(0, promised));
    target.cutShort = !more && target.headerFrames > frames;
    if (target.cutShort) {
        std::fprintf(stderr, "qvhost: warning: %s is cut short: its header promises %zu frames, "
                             "it holds %zu\n",
                     path.c_str(), target.headerFrames, frames);
    } else if (more) {
        std::fprintf(stderr, "qvhost: warning: %s is longer than a fit measures: only its first "
                             "%zu frames (%s s) are read\n",
                     path.c_str(), frames,
                     qvcli::FormatNumber(static_cast<double>(frames) / target.rate).c_str());
    }
    const double peak = Peak(target.channels);
    if (frames == 0 || peak == 0.0) {
        throw qvcli::UsageError(path + ": silent; no decay to fit");
    }
    // A float file may go past full scale without being clipped; held at its loudest for
    // three samples or more, it was.
    target.clippedSamples = CountClipped(
        target.channels, IsFloatFile(info.format) ? std::max(peak, kFullScale) : kFullScale);
    const int exponent = std::ilogb(peak) + 1;
    for (auto& channel : target.channels) {
        for (double& v : channel) v = std::ldexp(v, -exponent);
    }
    return target;
}

void CheckDecayMeasurable(const std::string& path, const TargetResponse& target,
                          const std::vector<qvir::BandAnalysis>& bands) {
    const qvir::DecayMeasures& m = bands.front().measures;
    if (qvir::FitSeconds(m.t30)) return;
    const std::string head = path + ": no reverberant decay found: ";
    const size_t frames = target.channels.front().size();
    const double seconds = static_cast<double>(frames) / target.rate;
    // A decay cut short still falls from its start to its end; a tone or noise does not.
    const std::vector<double> energy = qvir::EnergyOf(target.channels);
    const size_t onset = qvir::OnsetFrame(energy);
    if (onset >= energy.size()) throw qvcli::UsageError(path + ": silent; no decay to fit");
    const size_t tenth = std::max<size_t>(1, (energy.size() - onset) / 10);
    const auto from = energy.begin() + static_cast<std::ptrdiff_t>(onset);
    const double early = std::accumulate(from, from + static_cast<std::ptrdiff_t>(tenth), 0.0);
    const double late =
        std::accumulate(energy.end() - static_cast<std::ptrdiff_t>(tenth), energy.end(), 0.0);
    if (!qvir::FitSeconds(m.edt) && !qvir::FitSeconds(m.t20) && !(late * kFallingShare < early)) {
        throw qvcli::UsageError(head + "a steady tone, noise or a click? its level does not "
                                       "fall from its start to its end");
    }
    const double reached = m.curveDb.empty() ? 0.0 : m.curveDb.back();
    char length[32];
    std::snprintf(length, sizeof length, "%.3g s", seconds);
    if (m.t30 && m.t30->poor) {
        char r[32];
        std::snprintf(r, sizeof r, "%.2f", std::abs(m.t30->correlation));
        throw qvcli::UsageError(head + "its decay curve from -5 to -35 dB is no straight line "
                                       "(|r| " + r + "), so it gives no T30");
    }
    const bool fellFarEnough =
        reached <= -kT30FallDb && (!m.noiseFloorDb || reached > *m.noiseFloorDb + kT30ClearanceDb);
    if (fellFarEnough) {
        throw qvcli::UsageError(head + "its decay curve falls to " + Db(reached) + " but in " +
                                std::to_string(frames) + " frames at " +
                                qvcli::FormatNumber(target.rate) +
                                " Hz, too few to fit a T30 line");
    }
    std::string why = "reaches only " + Db(reached) + " in its " + length;
    if (m.noiseFloorDb) why += ", over a floor at " + Db(*m.noiseFloorDb);
    throw qvcli::UsageError(head + "T30 needs the decay to fall 35 dB and end 10 dB above the "
                                   "floor; its decay curve " + why);
}

}  // namespace qvfit
