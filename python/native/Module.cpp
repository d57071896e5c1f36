// qvhost._native: the host library and qvhost's render command for Python. Arrays arrive as
// numpy arrays of shape (channels, frames) or (frames,) and leave in the same dtype and layout;
// the effect sees interleaved frames. Rendering runs without the GIL.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>

#include "CliError.h"
#include "EffectSession.h"
#include "FitCommand.h"
#include "RenderCommand.h"
#include "StreamEffect.h"

namespace py = pybind11;

namespace {

// float64 arrays run through the effect as float32, the widest type it takes.
template <typename Sample, typename EffectSample>
py::array ProcessAs(qvpy::StreamEffect& effect, const py::array& audio,
                    qvpy::ProcessRequest request) {
    using Array = py::array_t<Sample, py::array::c_style | py::array::forcecast>;
    // A contiguous array of native byte order, copied only when `audio` is not one already.
    const Array source = Array::ensure(audio);
    if (!source) throw py::type_error("audio cannot be read as an array");
    const bool mono = source.ndim() == 1;
    const auto channels = static_cast<int64_t>(mono ? 1 : source.shape(0));
    const auto frames = static_cast<int64_t>(mono ? source.shape(0) : source.shape(1));
    // Counts beyond int stay beyond what the effect may be given, and are refused as such.
    request.channels = static_cast<int>(std::min<int64_t>(channels, 1 << 20));
    const int64_t total = effect.OutputFrames(request, frames);

    std::vector<EffectSample> in(static_cast<size_t>(frames * channels));
    const Sample* samples = source.data();
    for (int64_t c = 0; c < channels; ++c) {
        for (int64_t f = 0; f < frames; ++f) {
            in[static_cast<size_t>(f * channels + c)] =
                static_cast<EffectSample>(samples[c * frames + f]);
        }
    }
    std::vector<EffectSample> out(static_cast<size_t>(total * channels));
    {
        const py::gil_scoped_release released;
        effect.Process(request, in.data(), frames, out.data());
    }
    Array result = mono ? Array(py::array::ShapeContainer{total})
                        : Array(py::array::ShapeContainer{channels, total});
    Sample* dest = result.mutable_data();
    for (int64_t c = 0; c < channels; ++c) {
        for (int64_t f = 0; f < total; ++f) {
            dest[c * total + f] = static_cast<Sample>(out[static_cast<size_t>(f * channels + c)]);
        }
    }
    return result;
}

py::array Process(qvpy::StreamEffect& effect, const py::array& audio, double rate, bool reset,
                  double tail, const std::string& quality, int block,
                  const std::optional<qvpy::Automation>& automation) {
    if (audio.ndim() != 1 && audio.ndim() != 2) {
        throw py::value_error("audio must be an array of shape (channels, frames) or (frames,)");
    }
    qvpy::ProcessRequest request;
    request.rate = rate;
    request.reset = reset;
    request.tailSeconds = tail;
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

void RenderFile(qvcli::RenderOptions options) {
    // The interpreter keeps its own signal handlers.
    options.catchInterruptions = false;
    const py::gil_scoped_release released;
    qvcli::RunRender(options);
}

}  // namespace

PYBIND11_MODULE(_native, m) {
    m.doc() = "The host library and qvhost's render command; use the qvhost package instead.";

    static py::exception<qvcli::EffectFailed> effectError(m, "EffectError", PyExc_RuntimeError);
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const qvcli::EffectFailed& e) {
            py::object error = py::reinterpret_borrow<py::object>(effectError)(e.what());
            error.attr("code") = e.Result().code;
            error.attr("message") = e.Result().message;
            PyErr_SetObject(effectError.ptr(), error.ptr());
        } catch (const qvcli::CliError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const qvpy::UnknownSlider& e) {
            PyErr_SetString(PyExc_KeyError, e.what());
        }
    });

    py::class_<qvpy::StreamEffect>(m, "Effect")
        .def(py::init<const std::string&, const std::string&>(), py::arg("path"),
             py::arg("match_name"))
        .def_property_readonly("sliders",
                               [](const qvpy::StreamEffect& effect) {
                                   py::list sliders;
                                   for (const auto& s : effect.Sliders()) {
                                       sliders.append(py::make_tuple(s.name, s.shortName,
                                                                     s.validMin, s.validMax,
                                                                     s.defaultValue));
                                   }
                                   return sliders;
                               })
        // Without the GIL: they wait for a render of the same object on another thread.
        .def("get", &qvpy::StreamEffect::Value, py::arg("name"),
             py::call_guard<py::gil_scoped_release>())
        .def("set", &qvpy::StreamEffect::SetValue, py::arg("name"), py::arg("value"),
             py::call_guard<py::gil_scoped_release>())
        .def("process", &Process, py::arg("audio"), py::arg("sample_rate"), py::arg("reset"),
             py::arg("tail"), py::arg("quality"), py::arg("block"), py::arg("automation"));

    py::class_<qvcli::RenderOptions>(m, "RenderOptions")
        .def(py::init<>())
        .def_readwrite("plugin", &qvcli::RenderOptions::plugin)
        .def_readwrite("input", &qvcli::RenderOptions::input)
        .def_readwrite("output", &qvcli::RenderOptions::output)
        .def_readwrite("effect_name", &qvcli::RenderOptions::effectName)
        .def_readwrite("settings", &qvcli::RenderOptions::settings)
        .def_readwrite("quality", &qvcli::RenderOptions::quality)
        .def_readwrite("block_frames", &qvcli::RenderOptions::blockFrames)
        .def_readwrite("range", &qvcli::RenderOptions::range)
        .def_readwrite("tail", &qvcli::RenderOptions::tail)
        .def_readwrite("passes", &qvcli::RenderOptions::passes)
        .def_readwrite("container", &qvcli::RenderOptions::container)
        .def_readwrite("sample_type", &qvcli::RenderOptions::sampleType)
        .def_readwrite("quiet", &qvcli::RenderOptions::quiet);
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
        .def_readwrite("match", &qvcli::FitOptions::match)
        .def_readwrite("match_recording", &qvcli::FitOptions::matchRecording)
        .def_readwrite("png", &qvcli::FitOptions::png)
        .def_readwrite("svg", &qvcli::FitOptions::svg);
    // The answer as `qvhost fit --json` prints it, for the package to parse.
    m.def(
        "fit",
        [](qvcli::FitOptions options) {
            options.quiet = true;
            py::gil_scoped_release release;
            return qvcli::Fit(options).dump();
        },
        py::arg("options"), "qvhost fit with these options, as JSON text.");
    m.def("render", &RenderFile, py::arg("options"),
          "qvhost render with these options; the output file appears only when complete.");
}
