// Batches of clips for qvhost.augment: each clip a fresh stream with its own settings, on a
// pool of C++ threads, so that the output of a clip never depends on the others or on how many
// threads ran.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "WorkerPool.h"

namespace qvpy {

class StreamEffect;
struct ProcessRequest;

// tail="auto" stops at the first 10 ms window after the clip that is 60 dB under the loudest.
inline constexpr double kAutoTailWindowSeconds = 0.01;
inline constexpr double kAutoTailFallRatio = 1e-6;

class BatchRenderer {
public:
    explicit BatchRenderer(std::string path);
    ~BatchRenderer();

    // The sliders' keys, the order of a settings row's columns.
    const std::vector<std::string>& Keys() const { return keys_; }

    pybind11::tuple Render(const pybind11::array_t<float, pybind11::array::c_style>& audio,
                           const pybind11::array_t<double, pybind11::array::c_style>& settings,
                           double rate,
                           const pybind11::array_t<int64_t, pybind11::array::c_style>& tails,
                           bool autoTail, int jobs);

private:
    struct Clip {
        const float* interleaved;
        int channels;
        int64_t frames;
        double rate;
        int64_t tailFrames;  // the cap with autoTail
        bool autoTail;
    };
    // What one thread renders with, kept from batch to batch: buffers made anew would page in
    // fresh memory every time.
    struct Worker {
        std::unique_ptr<StreamEffect> effect;
        std::vector<float> interleaved;
        std::vector<float> output;
    };
    static struct ProcessRequest Request(const Clip& clip);
    // The clip and its tail, interleaved, into `output`.
    void RenderOne(StreamEffect& effect, const Clip& clip, std::vector<float>& output) const;

    std::string path_;
    std::vector<std::string> keys_;
    std::mutex mutex_;  // one batch at a time: each thread has a worker of its own
    std::vector<Worker> workers_;
    WorkerPool pool_;
};

void RegisterBatchRenderer(pybind11::module_& m);

}  // namespace qvpy
