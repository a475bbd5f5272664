/*
 * Builds records from damped complex-frequency spectra. damped_inverse makes one FFTW
 * complex-to-real plan, bound to the `half` and `series` arrays, under the planner mutex. It then
 * reuses that plan for each trace: fill the half spectrum, transform, undo the damping and
 * scaling, and subtract the wrap offset. band_taper and computed_frequencies set which bins carry
 * nonzero values.
 */
#include "damped_transform.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace korvex::fk {

namespace {

// FFTW's planner is not reentrant; execution of a plan on its own arrays is.
std::mutex planner_mutex;

}  // namespace

double band_taper(double f_hz, double fmax_hz) {
    if (f_hz >= fmax_hz) return 0.0;
    if (f_hz <= 0.5 * fmax_hz) return 1.0;
    // At f = 0.75·fmax the cosine is cos(π/4), so the taper is 0.5.
    const double c = std::cos(std::numbers::pi * (f_hz - 0.5 * fmax_hz) / fmax_hz);
    return c * c;
}

std::size_t computed_frequencies(const RecordRequest& record, const Accuracy& accuracy) {
    // For example, fmax 10 Hz and a 20 s window give 201 bins, capped at the n_time/2 + 1 bins a
    // real transform of n_time samples has.
    return std::min(accuracy.n_time / 2 + 1,
                    static_cast<std::size_t>(std::floor(record.fmax_hz * accuracy.window_s)) + 1);
}

std::vector<double> damped_inverse(const std::vector<std::complex<double>>& spectra,
                                   std::size_t n_frequency, const std::vector<double>& statics,
                                   const Accuracy& accuracy, double dt_s, std::size_t n_sample) {
    const std::size_t n_time = accuracy.n_time, n_half = n_time / 2 + 1;
    const std::size_t n_trace = statics.size();
    std::vector<std::complex<double>> half(n_half);
    std::vector<double> series(n_time);
    fftw_plan plan;
    {
        std::lock_guard lock(planner_mutex);
        plan = fftw_plan_dft_c2r_1d(static_cast<int>(n_time),
                                    reinterpret_cast<fftw_complex*>(half.data()), series.data(),
                                    FFTW_ESTIMATE);
    }
    const double wrapped = std::exp(-accuracy.sigma_per_s * accuracy.window_s);
    std::vector<double> out(n_trace * n_sample);
    for (std::size_t trace = 0; trace < n_trace; ++trace) {
        // Bins past n_frequency must be zero, and the transform overwrites `half`, so each trace
        // refills it.
        std::fill(half.begin(), half.end(), std::complex<double>{});
        std::copy_n(spectra.begin() + static_cast<std::ptrdiff_t>(trace * n_frequency),
                    std::min(n_frequency, n_half), half.begin());
        fftw_execute(plan);
        const double wrap = statics[trace] * wrapped / (1.0 - wrapped);
        for (std::size_t j = 0; j < n_sample; ++j) {
            const double t_s = static_cast<double>(j) * dt_s;
            out[trace * n_sample + j] =
                std::exp(accuracy.sigma_per_s * t_s) * series[j] / accuracy.window_s - wrap;
        }
    }
    {
        std::lock_guard lock(planner_mutex);
        fftw_destroy_plan(plan);
    }
    return out;
}

}  // namespace korvex::fk
