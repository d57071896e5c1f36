#include "TargetResponse.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numeric>

#include "toolbox/CliError.h"
#include "toolbox/Interruption.h"
#include "toolbox/NumberText.h"
#include "toolbox/SoundFile.h"

namespace qvfit {

namespace {

// What qvhost renders at.
constexpr int kHighestRate = 768000;
// Full scale, as integer files decode; float files can exceed it.
constexpr double kFullScale = 32767.0 / 32768.0;
constexpr size_t kClippedRun = 3;
// A response whose last tenth is 3 dB under its first one decays.
constexpr double kFallingShare = 2.0;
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

// A sound file for a fit, opened and checked, read a block at a time: the file's claimed
// length is never allocated up front.
class BlockReader {
public:
    BlockReader(const std::string& path, const std::string& what) : path_(path) {
        file_.reset(sf_open(path.c_str(), SFM_READ, &info_));
        if (!file_) throw qvcli::UsageError(path + ": " + sf_strerror(nullptr));
        if (info_.channels > 2) {
            throw qvcli::UsageError(path + ": " + std::to_string(info_.channels) +
                                    " channels; a fit takes " + what + " in mono or stereo");
        }
        if (info_.samplerate < 1 || info_.samplerate > kHighestRate) {
            throw qvcli::UsageError(path + ": " + std::to_string(info_.samplerate) +
                                    " Hz; the effect runs at 1 to " +
                                    std::to_string(kHighestRate) + " Hz");
        }
    }

    double Rate() const { return info_.samplerate; }
    size_t Channels() const { return static_cast<size_t>(info_.channels); }
    bool IsFloat() const { return IsFloatFile(info_.format); }
    double Peak() const { return peak_; }

    // Hands up to `limit` frames to `take`, interleaved, a block at a time; returns how many.
    // Warns when the file holds fewer frames than its header says, or more than `limit`.
    // Integer files decode to [-1, 1), float files as they are.
    size_t Read(size_t limit, const std::function<void(const double*, size_t)>& take) {
        std::vector<double> chunk(static_cast<size_t>(kChunkFrames) * Channels());
        size_t frames = 0;
        bool more = true;
        while (frames < limit) {
            // A recording of an hour takes a while to read: Ctrl-C stops it between blocks.
            if (qvcli::Interrupted()) throw qvcli::CliError(qvcli::kExitInterrupted, "interrupted");
            const auto want = static_cast<sf_count_t>(
                std::min(static_cast<size_t>(kChunkFrames), limit - frames));
            const sf_count_t got = sf_readf_double(file_.get(), chunk.data(), want);
            if (got < 0) throw qvcli::UsageError(path_ + ": " + sf_strerror(file_.get()));
            for (size_t i = 0; i < static_cast<size_t>(got) * Channels(); ++i) {
                if (!std::isfinite(chunk[i])) {
                    throw qvcli::UsageError(path_ + ": holds samples that are not finite");
                }
                peak_ = std::max(peak_, std::abs(chunk[i]));
            }
            take(chunk.data(), static_cast<size_t>(got));
            frames += static_cast<size_t>(got);
            if (got < want) {
                more = false;
                break;
            }
        }
        if (more) more = sf_readf_double(file_.get(), chunk.data(), 1) == 1;
        const int64_t promised =
            std::max<int64_t>(info_.frames, qvcli::PromisedFrames(file_.get()).value_or(0));
        const auto header = static_cast<size_t>(std::max<int64_t>(0, promised));
        if (!more && header > frames) {
            std::fprintf(stderr, "qvhost: warning: %s is cut short: its header promises %zu "
                                 "frames, it holds %zu\n",
                         path_.c_str(), header, frames);
        } else if (more) {
            std::fprintf(stderr, "qvhost: warning: %s is longer than a fit measures: only its "
                                 "first %zu frames (%s s) are read\n",
                         path_.c_str(), frames,
                         qvcli::FormatNumber(static_cast<double>(frames) / Rate()).c_str());
        }
        if (frames == 0 || peak_ == 0.0) {
            throw qvcli::UsageError(path_ + ": silent; no decay to fit");
        }
        return frames;
    }

private:
    std::string path_;
    SF_INFO info_{};
    qvcli::SndfilePtr file_;
    double peak_ = 0.0;
};

}  // namespace

TargetResponse ReadTargetResponse(const std::string& path) {
    BlockReader reader(path, "an impulse response");
    TargetResponse target;
    target.rate = reader.Rate();
    const size_t count = reader.Channels();
    target.channels.assign(count, {});
    reader.Read(kMostResponseFrames, [&](const double* interleaved, size_t frames) {
        for (size_t i = 0; i < frames * count; ++i) {
            target.channels[i % count].push_back(interleaved[i]);
        }
    });
    const double peak = reader.Peak();
    // A float file may go past full scale without being clipped; held at its loudest for
    // three samples or more, it was.
    target.clippedSamples = CountClipped(
        target.channels, reader.IsFloat() ? std::max(peak, kFullScale) : kFullScale);
    const int exponent = std::ilogb(peak) + 1;
    for (auto& channel : target.channels) {
        for (double& v : channel) v = std::ldexp(v, -exponent);
    }
    return target;
}

Recording ReadRecording(const std::string& path) {
    BlockReader reader(path, "a recording");
    Recording recording{reader.Rate(), reader.Channels(),
                        RecordingLevel(reader.Rate(), reader.Channels())};
    reader.Read(std::numeric_limits<size_t>::max(),
                [&](const double* interleaved, size_t frames) {
                    recording.level.Add(interleaved, frames);
                });
    return recording;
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
