// qvhost._native's batch side for qvhost.augment: many clips, each a fresh stream of its own
// settings, rendered on C++ threads without the GIL.
#include "BatchRenderer.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "toolbox/CliError.h"
#include "InterruptibleCall.h"
#include "StreamEffect.h"
#include "WorkerPool.h"

namespace py = pybind11;

namespace qvpy {

namespace {

constexpr int kBlockFrames = 4096;

// Mean energy (summed over channels) of the window of `frames` frames from `first`.
double WindowEnergy(const std::vector<float>& interleaved, int channels, int64_t first,
                    int64_t frames) {
    double sum = 0.0;
    const auto begin = static_cast<size_t>(first * channels);
    const auto end = static_cast<size_t>((first + frames) * channels);
    for (size_t i = begin; i < end; ++i) sum += double{interleaved[i]} * interleaved[i];
    return sum / static_cast<double>(frames);
}

// True when no sample is NaN or infinite, the floats with every exponent bit set; tested on
// the bits, which the compiler does for many samples at once.
bool AllFinite(const float* samples, int64_t count) {
    constexpr uint32_t kExponent = 0x7f800000;
    uint32_t special = 0;
    for (int64_t i = 0; i < count; ++i) {
        special |= static_cast<uint32_t>((std::bit_cast<uint32_t>(samples[i]) & kExponent) == kExponent);
    }
    return special == 0;
}

// (channels, frames) as the effect takes it, (frames, channels).
void Interleave(const float* planar, int channels, int64_t frames, std::vector<float>& out) {
    out.resize(static_cast<size_t>(frames * channels));
    float* to = out.data();
    for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) to[f * channels + c] = planar[c * frames + f];
    }
}

// Interleaved frames into rows of `longest` frames per channel, silence after them.
void WriteClip(const std::vector<float>& interleaved, int channels, int64_t longest, float* rows) {
    const auto frames = static_cast<int64_t>(interleaved.size()) / channels;
    const float* from = interleaved.data();
    for (int c = 0; c < channels; ++c) {
        float* row = rows + c * longest;
        for (int64_t f = 0; f < frames; ++f) row[f] = from[f * channels + c];
        std::fill(row + frames, row + longest, 0.0f);
    }
}

}  // namespace

BatchRenderer::BatchRenderer(std::string path) : path_(std::move(path)) {
    workers_.push_back({std::make_unique<StreamEffect>(path_, ""), {}, {}});
    for (const qvcli::SliderInfo& slider : workers_.front().effect->Sliders()) {
        keys_.push_back(slider.shortName);
    }
}

BatchRenderer::~BatchRenderer() = default;

// A clip's render: the clip, then the tail. With `autoTail`, silence follows in pieces until
// a window after the clip's end lies 60 dB under the loudest window of the output, or the cap.
ProcessRequest BatchRenderer::Request(const Clip& clip) {
    ProcessRequest request;
    request.channels = clip.channels;
    request.rate = clip.rate;
    request.reset = true;
    // Held sliders give the same samples for any block. Longer blocks than fx.process's need
    // buffers past malloc's mmap threshold, which each clip's stream would page in anew.
    request.blockFrames = kBlockFrames;
    request.tail = clip.autoTail ? "0" : std::to_string(clip.tailFrames) + "f";
    return request;
}

void BatchRenderer::RenderOne(StreamEffect& effect, const Clip& clip,
                              std::vector<float>& output) const {
    const int channels = clip.channels;
    ProcessRequest request = Request(clip);
    output.resize(static_cast<size_t>(effect.OutputFrames(request, clip.frames) * channels));
    effect.Process(request, clip.interleaved, clip.frames, output.data());
    if (!clip.autoTail) return;

    const int64_t window = std::max<int64_t>(1, std::llround(kAutoTailWindowSeconds * clip.rate));
    double peak = 0.0;
    for (int64_t f = 0; f + window <= clip.frames; f += window) {
        peak = std::max(peak, WindowEnergy(output, channels, f, window));
    }
    // A clip shorter than a window is one short window.
    if (clip.frames > 0 && clip.frames < window) {
        peak = WindowEnergy(output, channels, 0, clip.frames);
    }
    const int64_t piece = window * 16;
    const std::vector<float> silence(static_cast<size_t>(piece * channels), 0.0f);
    request.reset = false;
    int64_t length = clip.frames;
    while (length < clip.frames + clip.tailFrames) {
        const int64_t frames = std::min(piece, clip.frames + clip.tailFrames - length);
        output.resize(static_cast<size_t>((length + frames) * channels));
        effect.Process(request, silence.data(), frames,
                       output.data() + static_cast<size_t>(length * channels));
        for (int64_t f = length; f < length + frames; f += window) {
            const int64_t span = std::min(window, length + frames - f);
            const double energy = WindowEnergy(output, channels, f, span);
            if (energy <= peak * kAutoTailFallRatio) {
                output.resize(static_cast<size_t>((f + span) * channels));
                return;
            }
            peak = std::max(peak, energy);
        }
        length += frames;
    }
}

py::tuple BatchRenderer::Render(const py::array_t<float, py::array::c_style>& audio,
                                const py::array_t<double, py::array::c_style>& settings,
                                double rate, const py::array_t<int64_t, py::array::c_style>& tails,
                                bool autoTail, int jobs) {
    if (audio.ndim() != 3 || settings.ndim() != 2 || tails.ndim() != 1) {
        throw py::value_error("audio (batch, channels, frames), settings (batch, sliders), "
                              "tails (batch,)");
    }
    const int64_t batch = audio.shape(0);
    const int channels = static_cast<int>(audio.shape(1));
    const int64_t frames = audio.shape(2);
    if (settings.shape(0) != batch || tails.shape(0) != batch ||
        settings.shape(1) != static_cast<py::ssize_t>(keys_.size())) {
        throw py::value_error("settings and tails must have one row per clip, one column per slider");
    }
    const float* samples = audio.data();
    const double* rows = settings.data();
    const int64_t* tailFrames = tails.data();
    const int64_t clipSize = channels * frames;
    const auto isDry = [&](int64_t k) { return std::isnan(rows[k * static_cast<int64_t>(keys_.size())]); };
    const int threads =
        static_cast<int>(std::min<int64_t>(WorkerPool::JobsOrCores(jobs), std::max<int64_t>(batch, 1)));

    // Each clip is checked as it is taken up: a clip of NaN or infinite samples stops the
    // batch, and nothing rendered is handed back. The clips are taken in order, so every clip
    // before the first refused one has been checked when the threads stop.
    std::vector<char> refused(static_cast<size_t>(batch), 0);
    struct Refused {};

    // A fixed tail fixes every length up front: clips are written straight into the result.
    std::vector<int64_t> lengths(static_cast<size_t>(batch));
    for (int64_t k = 0; k < batch; ++k) {
        lengths[static_cast<size_t>(k)] = frames + (autoTail ? 0 : tailFrames[k]);
    }
    const auto longestOf = [&] {
        return lengths.empty() ? frames : *std::max_element(lengths.begin(), lengths.end());
    };
    std::optional<py::array_t<float>> result;
    int64_t longest = longestOf();
    if (!autoTail) result.emplace(std::vector<py::ssize_t>{batch, channels, longest});
    float* dest = autoTail ? nullptr : result->mutable_data();
    std::vector<std::vector<float>> kept(autoTail ? static_cast<size_t>(batch) : 0);
    {
        const py::gil_scoped_release released;
        const std::lock_guard lock(mutex_);
        while (static_cast<int>(workers_.size()) < threads) {
            workers_.push_back({std::make_unique<StreamEffect>(path_, ""), {}, {}});
        }
        try {
            pool_.Run(batch, threads, [&](int worker, int64_t k) {
                const float* clip = samples + k * clipSize;
                Worker& own = workers_[static_cast<size_t>(worker)];
                if (!AllFinite(clip, clipSize)) {
                    refused[static_cast<size_t>(k)] = 1;
                    throw Refused{};
                }
                if (channels > 1 && (autoTail || !isDry(k))) Interleave(clip, channels, frames, own.interleaved);
                // A dry clip keeps its samples, silence after them.
                if (isDry(k)) {
                    if (autoTail) {
                        const float* source = channels > 1 ? own.interleaved.data() : clip;
                        kept[static_cast<size_t>(k)].assign(source, source + clipSize);
                    } else {
                        float* row = dest + k * channels * longest;
                        for (int c = 0; c < channels; ++c) {
                            std::copy(clip + c * frames, clip + (c + 1) * frames, row + c * longest);
                            std::fill(row + c * longest + frames, row + (c + 1) * longest, 0.0f);
                        }
                    }
                    return;
                }
                StreamEffect& effect = *own.effect;
                const double* row = rows + k * static_cast<int64_t>(keys_.size());
                for (size_t s = 0; s < keys_.size(); ++s) effect.SetValue(keys_[s], row[s]);
                const float* input = channels > 1 ? own.interleaved.data() : clip;
                const Clip job{input, channels, frames, rate, tailFrames[k], autoTail};
                if (autoTail) {
                    std::vector<float>& out = kept[static_cast<size_t>(k)];
                    RenderOne(effect, job, out);
                    lengths[static_cast<size_t>(k)] = static_cast<int64_t>(out.size()) / channels;
                    return;
                }
                float* rowStart = dest + k * channels * longest;
                if (channels == 1) {
                    // Mono frames are their own rows: rendered in place, no copy either way.
                    const int64_t length = lengths[static_cast<size_t>(k)];
                    effect.Process(Request(job), input, frames, rowStart);
                    std::fill(rowStart + length, rowStart + longest, 0.0f);
                } else {
                    RenderOne(effect, job, own.output);
                    WriteClip(own.output, channels, longest, rowStart);
                }
            });
        } catch (const Refused&) {
        }
    }
    const auto first = std::find(refused.begin(), refused.end(), 1);
    if (first != refused.end()) {
        throw py::value_error("audio example " + std::to_string(first - refused.begin()) +
                              " holds NaN or infinite samples");
    }
    if (autoTail) {
        longest = longestOf();
        result.emplace(std::vector<py::ssize_t>{batch, channels, longest});
        dest = result->mutable_data();
        const py::gil_scoped_release released;
        const std::lock_guard lock(mutex_);
        pool_.Run(batch, threads, [&](int, int64_t k) {
            WriteClip(kept[static_cast<size_t>(k)], channels, longest, dest + k * channels * longest);
            std::vector<float>().swap(kept[static_cast<size_t>(k)]);
        });
    }
    py::array_t<int64_t> lengthArray(static_cast<py::ssize_t>(batch));
    std::copy(lengths.begin(), lengths.end(), lengthArray.mutable_data());
    return py::make_tuple(*result, lengthArray);
}

void RegisterBatchRenderer(py::module_& m) {
    py::class_<BatchRenderer>(m, "BatchRenderer")
        .def(py::init<std::string>(), py::arg("path"))
        .def_property_readonly("slider_keys", &BatchRenderer::Keys)
        .def("render",
             [](BatchRenderer& self, const py::array_t<float, py::array::c_style>& audio,
                const py::array_t<double, py::array::c_style>& settings, double rate,
                const py::array_t<int64_t, py::array::c_style>& tails, bool autoTail, int jobs) {
                 return CallInterruptibly(
                     [&] { return self.Render(audio, settings, rate, tails, autoTail, jobs); });
             },
             py::arg("audio"), py::arg("settings"),
             py::arg("rate"), py::arg("tails"), py::arg("auto_tail"), py::arg("jobs"),
             "Renders clip k of audio (batch, channels, frames) with settings row k (NaN first: "
             "dry) and tail k frames (the cap with auto_tail); (audio, lengths), padded with "
             "silence to the longest.");
}

}  // namespace qvpy
