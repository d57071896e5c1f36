#include "InterruptibleCall.h"

#include <chrono>

#include "toolbox/Interruption.h"

namespace qvpy {

namespace {

namespace py = pybind11;
using Clock = std::chrono::steady_clock;

// Well inside the 0.2 s a user waits for Ctrl-C, and rare enough to cost nothing.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

struct CallState {
    bool onMainThread = false;
    const StopFlag* stop = nullptr;
    Clock::time_point nextPoll;
    bool stopped = false;
    // The exception the interpreter's signal handler raised, held while the C++ code unwinds.
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
};

thread_local CallState state;

bool OnMainThread() {
    const py::object threading = py::module_::import("threading");
    return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

bool ShouldStop() {
    if (state.stopped) return true;
    if (state.stop != nullptr && state.stop->IsSet()) return state.stopped = true;
    const Clock::time_point now = Clock::now();
    // Only the main thread runs Python's signal handlers.
    if (!state.onMainThread || now < state.nextPoll) return false;
    state.nextPoll = now + kPollInterval;
    const py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) {
        PyErr_Fetch(&state.type, &state.value, &state.traceback);
        state.stopped = true;
    }
    return state.stopped;
}

}  // namespace

InterruptibleCall::InterruptibleCall(const StopFlag* stop) {
    state = CallState{};
    state.onMainThread = OnMainThread();
    state.stop = stop;
    state.nextPoll = Clock::now();
    qvcli::SetThreadInterruptionCheck(&ShouldStop);
}

InterruptibleCall::~InterruptibleCall() {
    qvcli::SetThreadInterruptionCheck(nullptr);
    // Not raised: the call failed for another reason first. The references go with it.
    Py_XDECREF(state.type);
    Py_XDECREF(state.value);
    Py_XDECREF(state.traceback);
    state = CallState{};
}

void InterruptibleCall::RaiseIfStopped() {
    if (!state.stopped) return;
    if (state.type != nullptr) {
        PyErr_Restore(state.type, state.value, state.traceback);
        state.type = state.value = state.traceback = nullptr;
    } else {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
    }
    throw py::error_already_set();
}

}  // namespace qvpy
