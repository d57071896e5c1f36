/*
 * Makes and destroys FFTW plans while holding one mutex common to the three functions, so their
 * planner calls run one at a time.
 */
#include "FftwPlans.h"

#include <mutex>

namespace qvir {

namespace {

std::mutex& PlannerLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

void FftwPlanDestroy::operator()(fftw_plan p) const {
    const std::lock_guard lock(PlannerLock());
    fftw_destroy_plan(p);
}

FftwPlan PlanRealToComplex(size_t n, double* in, fftw_complex* out) {
    const std::lock_guard lock(PlannerLock());
    // FFTW_ESTIMATE plans without overwriting the arrays, so input filled beforehand survives.
    return FftwPlan(fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE));
}

FftwPlan PlanComplexToReal(size_t n, fftw_complex* in, double* out) {
    const std::lock_guard lock(PlannerLock());
    return FftwPlan(fftw_plan_dft_c2r_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE));
}

}  // namespace qvir
