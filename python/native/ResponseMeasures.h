// Exact measures of many settings' impulse responses, as qvhost ir renders and measures them.
#pragma once

#include <pybind11/pybind11.h>

namespace qvpy {

void RegisterResponseMeasures(pybind11::module_& m);

}  // namespace qvpy
