#include "stoc.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include "fft.hpp"
#include "numbers.hpp"
#include "vector_math.hpp"

namespace korvex::stoc {

namespace {

constexpr float cm_per_km = 100000.0f;

// The fixed numerator of the source scaling cc.
constexpr float source_constant = 0.8946f;

// The inverse transform is unscaled; 1/N undoes the forward scaling and 1/0.4473 is the
// system's fixed normalisation of a component's series.
constexpr float series_scale = 0.4473f;

void require_capacity(const SpectrumPlan& plan, const SpectrumShape& shape) {
    if (plan.np2 > shape.capacity()) {
        throw std::runtime_error("a spectrum of length " + std::to_string(plan.np2) +
                                 " exceeds a spectrum shape sized for " +
                                 std::to_string(shape.capacity()));
    }
}

}  // namespace

SpectrumShape SpectrumShape::with_capacity(std::size_t np2_max) {
    return SpectrumShape{.envelope = std::vector<float>(np2_max),
                         .amplitude = std::vector<double>(np2_max),
                         .deviates = std::vector<float>(np2_max),
                         .dt = 0.0f};
}

void SpectrumShape::refresh(const SpectrumPlan& plan, const SourceModel& model,
                            const RayPath& path) {
    refresh_envelope(plan, model, path.window_s);
    refresh_amplitude(plan, model, path);
}

void SpectrumShape::refresh_envelope(const SpectrumPlan& plan, const SourceModel& model,
                                     float window_s) {
    require_capacity(plan, *this);

    // Envelope: the same shape exponent b as the plan's t^b table; c puts the peak at eps of the
    // window.
    const float eps = model.window_eps;
    const float b = (std::log(model.window_eta) * -eps) / ((std::log(eps) - 1.0f) * eps + 1.0f);
    const float c = (b / eps) / window_s;
    // The integral of (t^b exp(-c t))^2 over t >= 0 is Gamma(2b + 1) / (2c)^(2b + 1).
    const float order = 2.0f * b + 1.0f;
    const float growth = std::pow(2.0f * c, order);
    const auto a = static_cast<float>(
        std::sqrt(static_cast<double>(growth) / std::tgamma(static_cast<double>(order))));
    // exp(-c t) as a running product, one multiplication per sample.
    const double decay = std::exp(-static_cast<double>(c) * static_cast<double>(model.dt));
    double running = 1.0;
    for (std::size_t i = 0; i < plan.np2; ++i) {
        envelope[i] = static_cast<float>(running) * (plan.envelope_power[i] * a);
        running = running * decay;
    }
    dt = model.dt;
}

void SpectrumShape::refresh_amplitude(const SpectrumPlan& plan, const SourceModel& model,
                                      const RayPath& path) {
    require_capacity(plan, *this);
    const float beta = path.shear_velocity_km_s * cm_per_km;
    const float cc =
        source_constant / ((numbers::four_pi * path.density_g_cm3) * ((beta * beta) * beta));
    const float omega_c = numbers::two_pi * path.corner_frequency_hz;
    const float omega_m = numbers::two_pi * path.fmax_hz;
    const float fc2 = path.corner_frequency_hz * path.corner_frequency_hz;
    const float r = path.distance_km * cm_per_km;
    const float strength = cc * path.subevent_moment;
    const float kappa = model.kappa_s;
    const float scale = path.moment_scale;
    const float qbar = path.qbar;
    const float* frequency = plan.frequency_hz.data();
    const float* exponent = plan.path_exponent.data();
    double* out = amplitude.data();
    // The source term and the moment ratio at f, times the path term.
    const auto times_source = [=](float f, float omega, double path_term) {
        const float x = omega / omega_c;
        const float source = ((omega * omega) / (x * x + 1.0f)) * strength;
        const float f2 = f * f;
        const float ratio = ((f2 + fc2) * scale) / (f2 * scale + fc2);
        return static_cast<double>(ratio) * (static_cast<double>(source) * path_term);
    };
    // One loop per cut, each in vector registers with the vector exponential.
    if (uses_fmax(model)) {
#pragma omp simd
        for (std::size_t k = 1; k < plan.fold_count; ++k) {
            const float f = frequency[k];
            const float omega = f * numbers::two_pi;
            const float cut = 1.0f / (1.0f + omega / omega_m);
            const float attenuation = std::exp(-(numbers::pi * (exponent[k] * qbar))) / r;
            out[k] =
                times_source(f, omega, static_cast<double>(cut) * static_cast<double>(attenuation));
        }
    } else {
        // A NaN kappa takes this branch, so the NaN reaches the amplitude.
#pragma omp simd
        for (std::size_t k = 1; k < plan.fold_count; ++k) {
            const float f = frequency[k];
            const float omega = f * numbers::two_pi;
            const float attenuation =
                std::exp(-(numbers::pi * (exponent[k] * qbar + kappa * f))) / r;
            out[k] = times_source(f, omega, static_cast<double>(attenuation));
        }
    }

    dt = model.dt;
}

void stochastic_spectrum(rng::DrawSource& rng, const SpectrumPlan& plan, SpectrumShape& shape,
                         std::span<std::complex<float>> spectrum) {
    require_capacity(plan, shape);
    const std::span<float> noise(shape.deviates.data(), plan.np2);
    rng.fill_normal(noise);
    fft::remove_quadratic_trend(shape.dt, noise);
    noise_spectrum(plan, shape, noise, spectrum);
}

void noise_spectrum(const SpectrumPlan& plan, const SpectrumShape& shape, std::span<float> noise,
                    std::span<std::complex<float>> spectrum) {
    require_capacity(plan, shape);
    const std::size_t np2 = plan.np2;
    const std::size_t folds = plan.fold_count;
    if (spectrum.size() != folds || noise.size() != np2) {
        throw std::runtime_error("a stochastic spectrum of length " + std::to_string(np2) +
                                 " was given " + std::to_string(spectrum.size()) + " bins and " +
                                 std::to_string(noise.size()) + " deviates");
    }
    for (std::size_t k = 0; k < np2; ++k) noise[k] = noise[k] * shape.envelope[k];
    fft::forward_real(noise, spectrum);

    // Unit mean-square amplitude over the non-negative bins, per unit of dt.
    float power = 0.0f;
    for (std::size_t k = 0; k < folds; ++k) {
        const float re = spectrum[k].real();
        const float im = spectrum[k].imag();
        power = power + (re * re + im * im);
    }
    const float amp = 1.0f / (shape.dt * std::sqrt(power / static_cast<float>(folds)));
    const auto amp_wide = static_cast<double>(amp);
    // The target of bin 0 is 0.
    for (std::size_t k = 0; k < folds; ++k) {
        const double target = shape.amplitude[k];
        const auto scaled = [&](float part) {
            return static_cast<float>((target * static_cast<double>(part)) * amp_wide);
        };
        spectrum[k] = {scaled(spectrum[k].real()), scaled(spectrum[k].imag())};
    }
}

void radiate_and_invert(std::span<std::complex<float>> spectrum, std::span<const float> radiation,
                        std::span<float> time_series) {
    radiate_and_invert(spectrum, radiation, end_fade(time_series.size()), time_series);
}

void radiate_and_invert(std::span<std::complex<float>> spectrum, std::span<const float> radiation,
                        std::span<const float> fade, std::span<float> time_series) {
    const std::size_t n = radiation.size();
    if (n < 2 || spectrum.size() != n || time_series.size() != 2 * (n - 1)) {
        throw std::runtime_error(
            "a radiated spectrum needs n bins and 2(n - 1) samples for n = " + std::to_string(n) +
            " radiation values, got " + std::to_string(spectrum.size()) + " bins and " +
            std::to_string(time_series.size()) + " samples");
    }
    const std::size_t count = time_series.size();

    for (std::size_t k = 0; k < n; ++k) {
        const float g = radiation[k];
        spectrum[k] = {spectrum[k].real() * g, spectrum[k].imag() * g};
    }
    const std::span<const float> series = fft::inverse_real(spectrum);

    const float s = 1.0f / (static_cast<float>(count) * series_scale);
    for (std::size_t k = 0; k < count; ++k) time_series[k] = series[k] * s;

    // A half-cosine fade over the last tenth, reaching 0 at the last sample, so that the
    // series ends without a step where the record continues.
    const std::size_t m = count / 10;
    if (fade.size() != m) {
        throw std::runtime_error("a " + std::to_string(count) + "-point series fades over " +
                                 std::to_string(m) + " samples, given " +
                                 std::to_string(fade.size()));
    }
    float* tail = time_series.data() + (count - m);
    for (std::size_t j = 0; j < m; ++j) tail[j] = tail[j] * fade[j];
}

}  // namespace korvex::stoc
