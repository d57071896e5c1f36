// qvhost._native's exact measures of many settings' impulse responses, on C++ threads without
// the GIL: the truth the augmentation's calibration is made from and checked against.
#include "ResponseMeasures.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "toolbox/EffectSession.h"
#include "ImpulseRender.h"
#include "InterruptibleCall.h"
#include "ResponseAnalysis.h"
#include "SliderArguments.h"
#include "WorkerPool.h"

namespace py = pybind11;

namespace qvpy {

namespace {

// Names the band columns and drives the loop that fills them, so a band added here widens both
// together.
constexpr int kBandHz[] = {125, 250, 500, 1000, 2000, 4000, 8000};

// Pairs key s with row[s], so `row` must hold at least keys.size() values.
std::vector<qvcli::SliderSetting> HeldSettings(const std::vector<std::string>& keys, const double* row) {
    std::vector<qvcli::SliderSetting> settings;
    for (size_t s = 0; s < keys.size(); ++s) settings.push_back(HeldSetting(keys[s], row[s]));
    return settings;
}

// The order is a contract with MeasureResponses, which fills a row by position: 2 broadband times,
// 7 bands and 9 further measures make 18 columns. A name moved, added or dropped needs the same
// change to the writes there, or values land under the wrong name or past the row's end.
std::vector<std::string> MeasureColumns() {
    std::vector<std::string> columns = {"t30_s", "edt_s"};
    for (const int hz : kBandHz) columns.push_back("t30_" + std::to_string(hz) + "_s");
    for (const char* name : {"c50_db", "c80_db", "drr_db", "first_sum", "direct_energy",
                             "energy_50ms", "energy_80ms", "energy", "peak_energy"}) {
        columns.emplace_back(name);
    }
    return columns;
}

py::array_t<double> MeasureResponses(const std::string& path, const std::vector<std::string>& keys,
                                     const py::array_t<double, py::array::c_style>& settings,
                                     double rate, int channels, int jobs,
                                     const std::optional<std::vector<double>>& lengths) {
    // ndim is tested first because a one-dimensional array has no second extent. The column count
    // matters since rows are later read by raw pointer, keys.size() values at a time.
    if (settings.ndim() != 2 || settings.shape(1) != static_cast<py::ssize_t>(keys.size())) {
        throw py::value_error("settings must have one column per slider key");
    }
    const int64_t count = settings.shape(0);
    if (lengths && static_cast<int64_t>(lengths->size()) != count) {
        throw py::value_error("lengths must have one value per settings row");
    }
    const size_t width = MeasureColumns().size();
    py::array_t<double> result(std::vector<py::ssize_t>{count, static_cast<py::ssize_t>(width)});
    // Raw pointers are taken while the GIL is still held; the workers then reach the arrays
    // through these alone and touch no Python object.
    double* out = result.mutable_data();
    const double* rows = settings.data();
    const py::gil_scoped_release released;
    // No more threads than rows: jobs 8 with 3 rows gives 3. With no rows it is still 1, and Run
    // then calls the body for no index.
    const int threads = static_cast<int>(std::min<int64_t>(WorkerPool::JobsOrCores(jobs), std::max<int64_t>(count, 1)));
    std::vector<std::unique_ptr<qvcli::EffectSession>> sessions;
    // One session per worker, indexed by worker number, so no two threads render through the same
    // one.
    for (int t = 0; t < threads; ++t) sessions.push_back(std::make_unique<qvcli::EffectSession>(path, ""));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    WorkerPool().Run(count, threads, [&](int worker, int64_t k) {
        // A length of 0 renders as qvhost ir does: until the response has rung out.
        std::optional<int32_t> frames;
        // Zero, negative and NaN lengths all fail this test and leave `frames` empty.
        if (lengths && (*lengths)[static_cast<size_t>(k)] > 0.0) {
            frames = qvcli::LengthFrames((*lengths)[static_cast<size_t>(k)], rate);
        }
        const qvcli::ImpulsePlan plan{rate, static_cast<int16_t>(channels), 1, frames};
        const qvcli::MeasuredImpulse measured = qvcli::MeasureImpulse(
            *sessions[static_cast<size_t>(worker)], plan,
            HeldSettings(keys, rows + k * static_cast<int64_t>(keys.size())));
        // Row k starts at k * 18 and belongs to one index alone, so the workers write without a
        // lock.
        double* row = out + k * static_cast<int64_t>(width);
        const auto value = [nan](const std::optional<double>& v) { return v.value_or(nan); };
        // The first entry is read as the broadband one; the loop below passes over entries that
        // carry no band.
        const qvir::DecayMeasures& broadband = measured.bands.front().measures;
        size_t column = 0;
        row[column++] = value(qvir::FitSeconds(broadband.t30));
        row[column++] = value(qvir::FitSeconds(broadband.edt));
        // A band the rate cannot hold (its upper edge at or above Nyquist) stays NaN.
        for (const int hz : kBandHz) {
            double t30 = nan;
            for (const qvir::BandAnalysis& band : measured.bands) {
                if (band.band && band.band->nominalHz == hz) {
                    t30 = value(qvir::FitSeconds(band.measures.t30));
                }
            }
            row[column++] = t30;
        }
        row[column++] = value(broadband.c50);
        row[column++] = value(broadband.c80);
        const std::vector<double> energy = qvir::EnergyOf(measured.response);
        row[column++] = value(qvir::DirectToReverberantDb(energy, rate));
        double first = 0.0;
        // A signed sum over the channels, so opposite first samples cancel: 0.5 and -0.5 give 0.
        // front() needs each channel to hold at least one frame.
        for (const std::vector<double>& channel : measured.response) first += channel.front();
        row[column++] = first;
        // Energies from the first frame, split where the measures split after an onset there.
        const auto upTo = [&](double seconds, int64_t extra) {
            // Sums frames 0 to end - 1, cut off at the response's length. At 48000 Hz, 0.05 s
            // gives 2400 frames and 0.08 s gives 3840; the extra 1 for the direct sound counts the
            // frame at the split itself.
            const auto end = std::min<size_t>(
                energy.size(), static_cast<size_t>(std::lround(seconds * rate) + extra));
            return std::accumulate(energy.begin(), energy.begin() + static_cast<std::ptrdiff_t>(end), 0.0);
        };
        row[column++] = upTo(qvir::kDirectSoundSeconds, 1);
        row[column++] = upTo(0.05, 0);
        row[column++] = upTo(0.08, 0);
        row[column++] = std::accumulate(energy.begin(), energy.end(), 0.0);
        row[column++] = *std::max_element(energy.begin(), energy.end());
    });
    return result;
}

}  // namespace

void RegisterResponseMeasures(py::module_& m) {
    // Python can label a result from the same list that sets its width.
    m.def("measure_columns", &MeasureColumns);
    m.def(
        "measure_responses",
        [](const std::string& path, const std::vector<std::string>& keys,
           const py::array_t<double, py::array::c_style>& settings, double rate, int channels,
           int jobs, const std::optional<std::vector<double>>& lengths) {
            return CallInterruptibly(
                [&] { return MeasureResponses(path, keys, settings, rate, channels, jobs, lengths); });
        },
        py::arg("path"), py::arg("keys"),
          py::arg("settings"), py::arg("rate"), py::arg("channels"), py::arg("jobs"),
          py::arg("lengths") = std::nullopt,
          "The measures (measure_columns) of each settings row's impulse response, as qvhost ir "
          "renders and measures it (lengths: seconds, 0 until rung out); NaN where n/a.");
}

}  // namespace qvpy
