// Stochastic spectrum of one subfault, one ray and one component: windowed Gaussian noise whose
// Fourier amplitude is given the target spectrum of an omega-squared source seen through the ray's
// spreading, attenuation and high-frequency cut, and its return to a tapered time series.
//
// Notation: t = i dt the time of sample i (s), f the frequency of a bin (Hz), w = 2 pi f (rad/s).
// Envelope e(t) = A t^b exp(-c t), with b and c set by the window's peak fraction eps, its end
// fraction eta and its duration, and A making the integral of e^2 over t >= 0 equal to 1.
// Target amplitude |Y(f)| = H(f) S(f) P(f): S = cc M0 w^2 / (1 + (f/fc)^2) the acceleration
// source spectrum of an omega-squared subevent of moment M0 (dyne cm) and corner fc (Hz), with
// cc = 0.8946 / (4 pi rho beta^3), rho in g/cm^3 and beta in cm/s; P the path, 1/R (R in cm)
// times exp(-pi f^(1-q) qbar) and either exp(-pi kappa f) or 1 / (1 + f/fmax); H the ratio that
// lifts the subevent sum to moment_scale times its high-frequency level at low frequency.
// Envelope, series and spectra are 32-bit; the target amplitude is 64-bit.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <span>
#include <vector>

#include "fft.hpp"
#include "stoc_plan.hpp"

namespace korvex::stoc {

// The constants of one station run that shape every spectrum of it.
struct SourceModel {
    float dt = 0;          // sample interval, s
    float window_eps = 0;  // fraction of the window at which the envelope peaks
    float window_eta = 0;  // envelope at the window's end relative to its peak
    float kappa_s = 0;     // the station's kappa, s; not positive selects the fmax cut
};

// Whether the high-frequency cut fmax shapes the amplitude: only when kappa is not positive. A
// NaN kappa takes the kappa branch, so that the NaN reaches the amplitude.
inline bool uses_fmax(const SourceModel& model) { return model.kappa_s <= 0.0f; }

// What the spectrum needs to know about one subfault seen along one ray, for one component.
struct RayPath {
    float distance_km = 0;          // distance of the geometric spreading 1/R
    float window_s = 0;             // duration of the envelope window
    float shear_velocity_km_s = 0;  // at the source
    float density_g_cm3 = 0;        // at the source
    float corner_frequency_hz = 0;  // subfault corner frequency fc
    float subevent_moment = 0;      // dyne cm
    float moment_scale = 0;         // low-frequency scaling of the subevent sum
    float fmax_hz = 0;              // high-frequency cut, used only when kappa is not positive
    float qbar = 0;                 // attenuation time of the ray, s
};

// The target amplitude of the last refresh, sized once for the longest transform it will serve.
struct SpectrumShape {
    std::vector<double> amplitude;  // |Y| per bin; the first fold_count entries valid, entry 0 is 0

    // Room for the bins of a transform of np2_max samples, np2_max/2 + 1, all zero.
    static SpectrumShape with_capacity(std::size_t np2_max);

    // Recomputes the amplitude for bins 1 ... fold_count-1; entries beyond those keep their
    // earlier values. It depends on the plan, the model and the path but not on the window.
    // Throws std::runtime_error when the plan has more bins than the shape.
    void refresh_amplitude(const SpectrumPlan& plan, const SourceModel& model, const RayPath& path);
};

// The envelope of one window for a plan: np2 samples e(i dt), into out.
struct EnvelopeRequest {
    const SpectrumPlan& plan;
    float window_s = 0;
    std::span<float> out;
};

// Up to eight envelopes at once, each to the bit what a request of its own makes: their running
// products advance side by side, each in a register of its own. Throws std::invalid_argument for
// more than eight, or an out that does not hold its plan's np2 samples.
void fill_envelopes(const SourceModel& model, std::span<const EnvelopeRequest> requests);

// A component's synthesis as the station pass runs it, in three steps that make, to the bit, the
// series of the one-at-a-time reference the tests hold them to (korvex/tests/support/
// reference_spectrum.hpp: trend removal, the windowed noise's spectrum at the target amplitude,
// the site gain, the radiation, the inverse transform, its scale and end fade, and the weighted
// sum into the record), with fewer passes over the series:
//
// 1. np2 normal deviates, still holding their trend: its removal and the window's envelope (np2
//    samples, as fill_envelopes makes them) are one pass, then the transform into spectrum
//    (fold_count bins). noise is overwritten. Throws std::runtime_error unless envelope and noise
//    hold np2 values and spectrum fold_count bins.
void window_and_transform(const SpectrumPlan& plan, std::span<const float> envelope,
                          const fft::QuadraticTrend& trend, std::span<float> noise,
                          std::span<std::complex<float>> spectrum);

//    Then the factors that give the three components' spectra unit mean-square amplitude over
//    their bins per unit of dt, their sums interleaved so that each waits less on its own
//    arithmetic. Throws std::invalid_argument when the spectra differ in length.
std::array<float, 3> unit_factors(float dt, std::span<const std::complex<float>> first,
                                  std::span<const std::complex<float>> second,
                                  std::span<const std::complex<float>> third);

// 2. Each bin given the shape's amplitude with that factor, then times the site gain and the
//    radiation, in one pass; then the inverse transform. Returns the unscaled series of
//    N = 2(fold_count - 1) samples, valid until the thread's next inverse transform. Throws
//    std::runtime_error unless gain and radiation hold a value per bin and the shape as many.
std::span<const float> shape_and_invert(std::span<std::complex<float>> spectrum,
                                        const SpectrumShape& shape, float unit_factor,
                                        std::span<const float> gain,
                                        std::span<const float> radiation);

// 3. into[n] += weight x s[skip + n] for every n of into, where s is the series scaled by
//    1 / (0.4473 N) and faded over its last N/10 samples by fade = end_fade(N). Throws
//    std::runtime_error when the fade does not fit the series or into reaches past it.
void add_faded_series(std::span<const float> series, std::span<const float> fade, float weight,
                      std::size_t skip, std::span<float> into);

}  // namespace korvex::stoc
