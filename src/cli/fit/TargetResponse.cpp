/*
 * Loads an impulse response into one vector per channel and turns away input from which a fit
 * could not be measured. ReadTargetResponse decodes with libsndfile, checks channel count and rate
 * before it allocates or reads samples, and counts clipped samples without rejecting them.
 * CheckDecayMeasurable comes later, once the caller has analysed those channels, and uses the
 * broadband measures to decide whether to return or which message to throw. Failures are thrown as
 * UsageError with the path in front.
 */
#include "TargetResponse.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <numeric>

#include "CliError.h"
#include "SoundFile.h"

namespace qvfit {

namespace {

// What qvhost renders at.
constexpr int kHighestRate = 768000;
// Full scale, as integer files decode; float files can exceed it.
constexpr double kFullScale = 32767.0 / 32768.0;
// One or two samples at the limit can be an ordinary peak that just touches full scale; a longer
// flat top is taken as clipping.
constexpr size_t kClippedRun = 3;
// A response whose last tenth is 3 dB under its first one decays.
constexpr double kFallingShare = 2.0;

std::string Db(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f dB", value);
    return text;
}

// Samples in runs of kClippedRun or more at or beyond full scale.
size_t CountClipped(const qvir::Channels& channels) {
    size_t clipped = 0;
    for (const auto& channel : channels) {
        size_t run = 0;
        // Runs one step past the last sample, so that a run reaching the channel's end is still
        // closed and counted. Runs of 2 and 5 samples add 0 and 5.
        for (size_t i = 0; i <= channel.size(); ++i) {
            if (i < channel.size() && std::abs(channel[i]) >= kFullScale) {
                ++run;
                continue;
            }
            if (run >= kClippedRun) clipped += run;
            run = 0;
        }
    }
    return clipped;
}

}  // namespace

TargetResponse ReadTargetResponse(const std::string& path) {
    SF_INFO info{};
    qvcli::SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    // With no open handle, sf_strerror(nullptr) gives the reason the open itself failed.
    if (!file) throw qvcli::UsageError(path + ": " + sf_strerror(nullptr));
    if (info.channels > 2) {
        throw qvcli::UsageError(path + ": " + std::to_string(info.channels) +
                                " channels; a fit takes a mono or stereo impulse response");
    }
    if (info.samplerate < 1 || info.samplerate > kHighestRate) {
        throw qvcli::UsageError(path + ": " + std::to_string(info.samplerate) +
                                " Hz; the effect runs at 1 to " + std::to_string(kHighestRate) +
                                " Hz");
    }
    std::vector<double> interleaved(static_cast<size_t>(info.frames) *
                                    static_cast<size_t>(info.channels));
    const sf_count_t read = sf_readf_double(file.get(), interleaved.data(), info.frames);
    if (read != info.frames) throw qvcli::UsageError(path + ": " + sf_strerror(file.get()));
    TargetResponse target;
    target.rate = info.samplerate;
    const auto channels = static_cast<size_t>(info.channels);
    target.channels.assign(channels, std::vector<double>(static_cast<size_t>(info.frames)));
    // Stays true for a file with no frames as well, so an empty file is refused below as silent
    // and later code can rely on at least one frame.
    bool silent = true;
    for (size_t i = 0; i < interleaved.size(); ++i) {
        if (!std::isfinite(interleaved[i])) {
            throw qvcli::UsageError(path + ": holds samples that are not finite");
        }
        silent = silent && interleaved[i] == 0.0;
        // Frames are interleaved: in stereo, sample 5 is channel 5 % 2 = 1, frame 5 / 2 = 2.
        target.channels[i % channels][i / channels] = interleaved[i];
    }
    if (silent) throw qvcli::UsageError(path + ": silent; no decay to fit");
    target.clippedSamples = CountClipped(target.channels);
    return target;
}

// Expects the broadband band first in `bands`, and at least one channel in `target`. A broadband
// T30 is enough to pass; the octave bands are not looked at.
void CheckDecayMeasurable(const std::string& path, const TargetResponse& target,
                          const std::vector<qvir::BandAnalysis>& bands) {
    const qvir::DecayMeasures& m = bands.front().measures;
    if (m.t30) return;
    const double seconds = static_cast<double>(target.channels.front().size()) / target.rate;
    // A decay cut short still falls from its start to its end; a tone or noise does not.
    const std::vector<double> energy = qvir::EnergyOf(target.channels);
    const size_t onset = qvir::OnsetFrame(energy);
    // Tenths are counted from the onset, so silence before the direct sound does not weaken the
    // early sum. With 48000 frames and an onset at 1000, each is 4700 frames; the minimum of 1
    // keeps a very short response from comparing two empty sums.
    const size_t tenth = std::max<size_t>(1, (energy.size() - onset) / 10);
    const double early = std::accumulate(energy.begin() + onset, energy.begin() + onset + tenth, 0.0);
    const double late = std::accumulate(energy.end() - tenth, energy.end(), 0.0);
    // Energies are compared, so a factor of 2 is 10 log10(2), about 3 dB. A measured EDT or T20
    // already proves a decay and leads to the "too short" message instead.
    if (!m.edt && !m.t20 && !(late * kFallingShare < early)) {
        throw qvcli::UsageError(path + ": no decay to fit (a steady tone, noise or a click?): its "
                                "level does not fall from its start to its end");
    }
    const double reached = m.curveDb.empty() ? 0.0 : m.curveDb.back();
    char length[32];
    std::snprintf(length, sizeof length, "%.3g s", seconds);
    std::string why = "reaches only " + Db(reached) + " in its " + length;
    if (m.noiseFloorDb) why += ", over a floor at " + Db(*m.noiseFloorDb);
    throw qvcli::UsageError(path + ": too short to measure T30, which needs the decay to fall "
                            "35 dB and end 10 dB above the floor; its decay curve " +
                            why);
}

}  // namespace qvfit
