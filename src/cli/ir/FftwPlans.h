// FFTW's buffers and plans for the measures. FFTW runs a plan on any thread, but makes and
// destroys plans through one planner that is not thread-safe: measures run on many threads at
// once (the Python module's batches), so both go through one lock.
#pragma once

#include <fftw3.h>

#include <memory>
#include <type_traits>

namespace qvir {

struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};

struct FftwPlanDestroy {
    void operator()(fftw_plan p) const;
};

using FftwPlan = std::unique_ptr<std::remove_pointer_t<fftw_plan>, FftwPlanDestroy>;

FftwPlan PlanRealToComplex(size_t n, double* in, fftw_complex* out);
FftwPlan PlanComplexToReal(size_t n, fftw_complex* in, double* out);

}  // namespace qvir
