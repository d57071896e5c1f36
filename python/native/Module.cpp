// qvhost._native: the host library and qvhost's render command for Python. Arrays arrive as
// numpy arrays of shape (channels, frames), (frames, channels) or (frames,) and leave in the
// same dtype, shape and memory order; the effect sees interleaved frames. Rendering runs
// without the GIL, and Ctrl-C stops it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BatchRenderer.h"
#include "toolbox/CliError.h"
#include "toolbox/EffectFailed.h"
#include "toolbox/EffectSession.h"
#include "FitCommand.h"
#include "InterruptibleCall.h"
#include "IrCommand.h"
#include "PresetsCommand.h"
#include "RenderCommand.h"
#include "ResponseMeasures.h"
#include "SliderArguments.h"
#include "StreamEffect.h"

namespace py = pybind11;

namespace {

// Where a sample of channel c, frame f lies: byte steps along each axis, as numpy's strides.
struct AudioLayout {
    int64_t channels;
    int64_t frames;
    py::ssize_t channelStep;
    py::ssize_t frameStep;
    bool framesFirst;
};

// The channel axis of a 2-D array is the one of length 1 or 2 (what soundfile reads is
// (frames, channels)); when both are, the first, as (channels, frames) has always been read.
bool FramesFirst(const py::array& audio) {
    if (audio.ndim() == 1) return false;
    const auto holdsChannels = [](py::ssize_t length) { return length == 1 || length == 2; };
    const py::ssize_t rows = audio.shape(0);
    const py::ssize_t columns = audio.shape(1);
    if (holdsChannels(rows) || holdsChannels(columns)) return !holdsChannels(rows);
    // To be refused by its channel count: the smaller axis, unless it is empty.
    return rows == 0 || (columns != 0 && columns < rows);
}

AudioLayout LayoutOf(const py::array& audio, bool framesFirst) {
    if (audio.ndim() == 1) return {1, audio.shape(0), 0, audio.strides(0), false};
    const int axis = framesFirst ? 1 : 0;
    return {audio.shape(axis), audio.shape(1 - axis), audio.strides(axis),
            audio.strides(1 - axis), framesFirst};
}

// An array of `layout`'s shape with `frames` frames, in the memory order of `given` (Fortran
// order stays Fortran order).
template <typename Array>
Array LikeInput(const py::array& given, const AudioLayout& layout, int64_t frames) {
    if (given.ndim() == 1) return Array(py::array::ShapeContainer{frames});
    const py::ssize_t rows = layout.framesFirst ? frames : layout.channels;
    const py::ssize_t columns = layout.framesFirst ? layout.channels : frames;
    const auto item = static_cast<py::ssize_t>(sizeof(typename Array::value_type));
    const bool fortran = (given.flags() & py::array::f_style) != 0 &&
                         (given.flags() & py::array::c_style) == 0;
    const std::vector<py::ssize_t> strides =
        fortran ? std::vector<py::ssize_t>{item, rows * item}
                : std::vector<py::ssize_t>{columns * item, item};
    return Array(py::array::ShapeContainer{rows, columns}, strides);
}

// Ctrl-C while an array is copied (the GIL held): asked every 65536 frames.
void StopOnSignal(int64_t frame) {
    if ((frame & 0xffff) == 0 && PyErr_CheckSignals() != 0) throw py::error_already_set();
}

// float64 arrays run through the effect as float32, the widest type it takes.
template <typename Sample, typename EffectSample>
py::array ProcessAs(qvpy::StreamEffect& effect, const py::array& audio,
                    qvpy::ProcessRequest request) {
    using Array = py::array_t<Sample, py::array::forcecast>;
    // Of native byte order, copied only when `audio` is not of this dtype already.
    const Array source = Array::ensure(audio);
    if (!source) throw py::type_error("audio cannot be read as an array");
    const AudioLayout in = LayoutOf(source, FramesFirst(source));
    const int64_t channels = in.channels;
    const int64_t frames = in.frames;
    // Counts beyond int stay beyond what the effect may be given, and are refused as such.
    request.channels = static_cast<int>(std::min<int64_t>(channels, 1 << 20));
    const int64_t total = effect.OutputFrames(request, frames);

    // Read through bytes: numpy's strides may be negative, and an array need not be aligned.
    // Not zeroed first: every sample is written, and an hour of audio takes a while to zero.
    const auto* samples = reinterpret_cast<const unsigned char*>(source.data());
    const std::unique_ptr<EffectSample[]> interleaved(
        new EffectSample[static_cast<size_t>(frames * channels)]);
    for (int64_t f = 0; f < frames; ++f) {
        StopOnSignal(f);
        for (int64_t c = 0; c < channels; ++c) {
            Sample sample;
            std::memcpy(&sample, samples + c * in.channelStep + f * in.frameStep, sizeof sample);
            interleaved[static_cast<size_t>(f * channels + c)] = static_cast<EffectSample>(sample);
        }
    }
    // Every frame is pushed by a render that succeeds.
    const std::unique_ptr<EffectSample[]> rendered(
        new EffectSample[static_cast<size_t>(total * channels)]);
    qvpy::RunInterruptibly([&] {
        effect.Process(request, interleaved.get(), frames, rendered.get());
        return 0;
    });
    Array result = LikeInput<Array>(audio, in, total);
    const AudioLayout out = LayoutOf(result, in.framesFirst);
    auto* dest = reinterpret_cast<unsigned char*>(result.mutable_data());
    for (int64_t f = 0; f < total; ++f) {
        StopOnSignal(f);
        for (int64_t c = 0; c < channels; ++c) {
            const auto sample =
                static_cast<Sample>(rendered[static_cast<size_t>(f * channels + c)]);
            std::memcpy(dest + c * out.channelStep + f * out.frameStep, &sample, sizeof sample);
        }
    }
    return result;
}

py::array Process(qvpy::StreamEffect& effect, const py::array& audio, double rate, bool reset,
                  const std::string& tail, const std::string& quality, int block,
                  const std::optional<qvpy::Automation>& automation) {
    if (audio.ndim() != 1 && audio.ndim() != 2) {
        throw py::value_error(
            "audio must be an array of shape (channels, frames), (frames, channels) or (frames,)");
    }
    qvpy::ProcessRequest request;
    request.rate = rate;
    request.reset = reset;
    request.tail = tail;
    request.quality = quality;
    request.blockFrames = block;
    request.automation = automation ? &*automation : nullptr;
    const py::dtype dtype = audio.dtype();
    const char kind = dtype.kind();
    const auto size = dtype.itemsize();
    using qvhost::SampleType;
    if (kind == 'f' && size == 4) {
        request.type = SampleType::Float32;
        return ProcessAs<float, float>(effect, audio, request);
    }
    if (kind == 'f' && size == 8) {
        request.type = SampleType::Float32;
        return ProcessAs<double, float>(effect, audio, request);
    }
    if (kind == 'i' && size == 2) {
        request.type = SampleType::Int16;
        return ProcessAs<int16_t, int16_t>(effect, audio, request);
    }
    if (kind == 'i' && size == 1) {
        request.type = SampleType::Int8;
        return ProcessAs<int8_t, int8_t>(effect, audio, request);
    }
    throw py::type_error("audio must be float32, float64, int16 or int8, not " +
                         dtype.attr("name").cast<std::string>());
}

// An effect's names and messages are bytes of its choosing; those that are no UTF-8 still
// read, their odd bytes escaped (\xff), where strict decoding would raise instead.
py::str Readable(const std::string& text) {
    PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<py::ssize_t>(text.size()),
                                             "backslashreplace");
    if (decoded == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

void RenderFile(qvcli::RenderOptions options, const qvpy::StopFlag* stop) {
    // The interpreter keeps its own signal handlers.
    options.catchInterruptions = false;
    qvpy::RunInterruptibly(
        [&] {
            qvcli::RunRender(options);
            return 0;
        },
        stop);
}

}  // namespace

PYBIND11_MODULE(_native, m) {
    m.doc() = "The host library and qvhost's render command; use the qvhost package instead.";

    static py::exception<qvcli::EffectFailed> effectError(m, "EffectError", PyExc_RuntimeError);
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const qvcli::EffectFailed& e) {
            py::object error =
                py::reinterpret_borrow<py::object>(effectError)(Readable(e.what()));
            error.attr("code") = e.Result().code;
            error.attr("message") = Readable(e.Why());
            PyErr_SetObject(effectError.ptr(), error.ptr());
        } catch (const qvcli::CliError& e) {
            PyErr_SetObject(PyExc_ValueError, Readable(e.what()).ptr());
        } catch (const qvpy::UnknownSlider& e) {
            PyErr_SetObject(PyExc_KeyError, Readable(e.what()).ptr());
        }
    });

    py::class_<qvpy::StreamEffect>(m, "Effect")
        .def(py::init<const std::string&, const std::string&>(), py::arg("path"),
             py::arg("match_name"))
        .def_property_readonly("sliders",
                               [](const qvpy::StreamEffect& effect) {
                                   py::list sliders;
                                   for (const auto& s : effect.Sliders()) {
                                       sliders.append(py::make_tuple(
                                           Readable(s.name), Readable(s.shortName), s.validMin,
                                           s.validMax, s.defaultValue));
                                   }
                                   return sliders;
                               })
        // Without the GIL: they wait for a render of the same object on another thread.
        .def("get", &qvpy::StreamEffect::Value, py::arg("name"),
             py::call_guard<py::gil_scoped_release>())
        .def("set", &qvpy::StreamEffect::SetValue, py::arg("name"), py::arg("value"),
             py::call_guard<py::gil_scoped_release>())
        .def_property_readonly("presets", &qvpy::StreamEffect::PresetNames)
        .def("apply_preset", &qvpy::StreamEffect::ApplyPreset, py::arg("preset"),
             py::call_guard<py::gil_scoped_release>())
        .def("process", &Process, py::arg("audio"), py::arg("sample_rate"), py::arg("reset"),
             py::arg("tail"), py::arg("quality"), py::arg("block"), py::arg("automation"));

    py::class_<qvcli::RenderOptions>(m, "RenderOptions")
        .def(py::init<>())
        .def_readwrite("plugin", &qvcli::RenderOptions::plugin)
        .def_readwrite("input", &qvcli::RenderOptions::input)
        .def_readwrite("output", &qvcli::RenderOptions::output)
        .def_readwrite("effect_name", &qvcli::RenderOptions::effectName)
        .def_readwrite("preset", &qvcli::RenderOptions::preset)
        .def_readwrite("settings", &qvcli::RenderOptions::settings)
        .def_readwrite("quality", &qvcli::RenderOptions::quality)
        .def_readwrite("block_frames", &qvcli::RenderOptions::blockFrames)
        .def_readwrite("range", &qvcli::RenderOptions::range)
        .def_readwrite("tail", &qvcli::RenderOptions::tail)
        .def_readwrite("passes", &qvcli::RenderOptions::passes)
        .def_readwrite("container", &qvcli::RenderOptions::container)
        .def_readwrite("sample_type", &qvcli::RenderOptions::sampleType)
        .def_readwrite("quiet", &qvcli::RenderOptions::quiet)
        .def(
            "add_slider",
            [](qvcli::RenderOptions& o, const std::string& name, double value) {
                o.sliders.push_back(qvpy::HeldSetting(name, value));
            },
            py::arg("name"), py::arg("value"))
        .def(
            "add_keyframes",
            [](qvcli::RenderOptions& o, const std::string& name, const qvpy::KeyframeTexts& keys) {
                o.sliders.push_back(qvpy::KeyframeSetting(name, keys, name));
            },
            py::arg("name"), py::arg("keys"));
    py::class_<qvcli::FitOptions>(m, "FitOptions")
        .def(py::init<>())
        .def_readwrite("plugin", &qvcli::FitOptions::plugin)
        .def_readwrite("effect_name", &qvcli::FitOptions::effectName)
        .def_readwrite("t30", &qvcli::FitOptions::t30)
        .def_readwrite("edt", &qvcli::FitOptions::edt)
        .def_readwrite("brightness", &qvcli::FitOptions::brightness)
        .def_readwrite("diffusion", &qvcli::FitOptions::diffusion)
        .def_readwrite("band", &qvcli::FitOptions::band)
        .def_readwrite("rate", &qvcli::FitOptions::rate)
        .def_readwrite("channels", &qvcli::FitOptions::channels)
        .def_readwrite("match", &qvcli::FitOptions::match)
        .def_readwrite("match_recording", &qvcli::FitOptions::matchRecording)
        .def_readwrite("png", &qvcli::FitOptions::png)
        .def_readwrite("svg", &qvcli::FitOptions::svg);
    // The answer as `qvhost fit --json` prints it, for the package to parse.
    m.def(
        "fit",
        [](qvcli::FitOptions options) {
            options.quiet = true;
            options.keywordNames = true;
            // A file name that is no UTF-8 is shown with U+FFFD for its odd bytes.
            return qvpy::RunInterruptibly([&] {
                return qvcli::Fit(options).dump(-1, ' ', false,
                                                nlohmann::json::error_handler_t::replace);
            });
        },
        py::arg("options"), "qvhost fit with these options, as JSON text.");
    py::class_<qvcli::IrOptions>(m, "IrOptions")
        .def(py::init<>())
        .def_readwrite("plugin", &qvcli::IrOptions::plugin)
        .def_readwrite("effect_name", &qvcli::IrOptions::effectName)
        .def_readwrite("preset", &qvcli::IrOptions::preset)
        .def_readwrite("settings", &qvcli::IrOptions::settings)
        .def_readwrite("rate", &qvcli::IrOptions::rate)
        .def_readwrite("channels", &qvcli::IrOptions::channels)
        .def_readwrite("length", &qvcli::IrOptions::length)
        .def_readwrite("png", &qvcli::IrOptions::png)
        .def_readwrite("svg", &qvcli::IrOptions::svg)
        .def_readwrite("wav", &qvcli::IrOptions::wav)
        .def_readwrite("quality", &qvcli::IrOptions::quality)
        .def_readwrite("sweep", &qvcli::IrOptions::sweep);
    m.def(
        "ir",
        [](qvcli::IrOptions options) {
            options.catchInterruptions = false;
            return qvpy::RunInterruptibly([&] { return qvcli::IrJson(options).dump(); });
        },
        py::arg("options"), "qvhost ir with these options, as JSON text.");
    py::class_<qvcli::PresetsOptions>(m, "PresetsOptions")
        .def(py::init<>())
        .def_readwrite("plugin", &qvcli::PresetsOptions::plugin)
        .def_readwrite("effect_name", &qvcli::PresetsOptions::effectName)
        .def_readwrite("channels", &qvcli::PresetsOptions::channels)
        .def_readwrite("png", &qvcli::PresetsOptions::png)
        .def_readwrite("svg", &qvcli::PresetsOptions::svg);
    m.def(
        "presets",
        [](qvcli::PresetsOptions options) {
            options.catchInterruptions = false;
            return qvpy::RunInterruptibly(
                [&] { return qvcli::PresetsMeasuresJson(options).dump(); });
        },
        py::arg("options"), "qvhost presets --json with these options, as JSON text.");
    m.attr("MAX_BLOCK_FRAMES") = qvcli::kMaxBlockFrames;
    m.attr("MAX_RATE") = qvcli::kMaxRate;
    py::class_<qvpy::StopFlag>(m, "StopFlag",
                               "Stops the renders given it, on any thread, with KeyboardInterrupt.")
        .def(py::init<>())
        .def("set", &qvpy::StopFlag::Set);
    qvpy::RegisterBatchRenderer(m);
    qvpy::RegisterResponseMeasures(m);
    m.def("render", &RenderFile, py::arg("options"), py::arg("stop") = nullptr,
          "qvhost render with these options; the output file appears only when complete.");
}
