// The reference synthesis of one component, one step at a time: fresh deviates freed of their
// trend, windowed by the envelope, transformed and given the target amplitude at unit mean
// square; then the radiation, the inverse transform, its scale 1 / (0.4473 N) and its end fade.
// The station pass's fused steps (stoc::window_and_transform, stoc::unit_factors,
// stoc::shape_and_invert and stoc::add_faded_series) must make its series to the bit; the tests
// and the benchmarks use it, the run does not.
//
// Notation as in stoc.hpp: e(t) the envelope, |Y(f)| the target amplitude, N the transform length.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "fft.hpp"
#include "rng/draw_source.hpp"
#include "stoc.hpp"
#include "stoc_plan.hpp"

namespace korvex::testing {

// The time envelope and target amplitude of the last refresh, with the noise scratch, sized once
// for the longest transform they will serve.
struct ReferenceShape {
    std::vector<float> envelope;  // e(i dt); the first np2 entries are valid
    stoc::SpectrumShape target;   // |Y| per bin
    std::vector<float> deviates;  // the noise series of the last spectrum
    float dt = 0;                 // sample interval of the last refresh

    // Room for np2_max samples, all zero, and a dt of 0.
    static ReferenceShape with_capacity(std::size_t np2_max) {
        return ReferenceShape{.envelope = std::vector<float>(np2_max),
                              .target = stoc::SpectrumShape::with_capacity(np2_max),
                              .deviates = std::vector<float>(np2_max),
                              .dt = 0.0f};
    }

    // The longest transform the shape serves.
    std::size_t capacity() const { return envelope.size(); }

    // Recomputes the envelope for samples 0 ... np2-1 and sets dt. Throws std::runtime_error when
    // the plan is longer than the capacity.
    void refresh_envelope(const stoc::SpectrumPlan& plan, const stoc::SourceModel& model,
                          float window_s) {
        require_capacity(plan);
        const stoc::EnvelopeRequest request{
            .plan = plan, .window_s = window_s, .out = std::span(envelope).first(plan.np2)};
        stoc::fill_envelopes(model, std::span(&request, 1));
        dt = model.dt;
    }

    // The envelope, then the amplitude for bins 1 ... fold_count-1; throws as refresh_envelope.
    void refresh(const stoc::SpectrumPlan& plan, const stoc::SourceModel& model,
                 const stoc::RayPath& path) {
        refresh_envelope(plan, model, path.window_s);
        target.refresh_amplitude(plan, model, path);
    }

    void require_capacity(const stoc::SpectrumPlan& plan) const {
        if (plan.np2 > capacity()) {
            throw std::runtime_error("a spectrum of length " + std::to_string(plan.np2) +
                                     " exceeds a reference shape sized for " +
                                     std::to_string(capacity()));
        }
    }
};

// The spectrum of np2 normal deviates already drawn and freed of their trend
// (fft::remove_quadratic_trend with the shape's dt): bins 0 ... np2/2 of the transform of the
// envelope times the deviates, rescaled to unit mean square over those bins per unit of dt and
// then to the target amplitude (bin 0 to 0). noise is overwritten by the windowed series. Throws
// std::runtime_error beyond the shape's capacity, or unless noise holds np2 values and spectrum
// fold_count bins.
inline void noise_spectrum(const stoc::SpectrumPlan& plan, const ReferenceShape& shape,
                           std::span<float> noise, std::span<std::complex<float>> spectrum) {
    shape.require_capacity(plan);
    if (spectrum.size() != plan.fold_count || noise.size() != plan.np2) {
        throw std::runtime_error("a stochastic spectrum of length " + std::to_string(plan.np2) +
                                 " was given " + std::to_string(spectrum.size()) + " bins and " +
                                 std::to_string(noise.size()) + " deviates");
    }
    for (std::size_t k = 0; k < plan.np2; ++k) noise[k] = noise[k] * shape.envelope[k];
    fft::forward_real(noise, spectrum);

    float power = 0;
    for (const std::complex<float> bin : spectrum) {
        power = power + (bin.real() * bin.real() + bin.imag() * bin.imag());
    }
    const float bins = static_cast<float>(spectrum.size());
    const auto unit = static_cast<double>(1.0f / (shape.dt * std::sqrt(power / bins)));
    for (std::size_t k = 0; k < plan.fold_count; ++k) {
        const double amplitude = shape.target.amplitude[k];
        const auto targeted = [&](float part) {
            return static_cast<float>((amplitude * static_cast<double>(part)) * unit);
        };
        spectrum[k] = {targeted(spectrum[k].real()), targeted(spectrum[k].imag())};
    }
}

// noise_spectrum of np2 fresh normal deviates from rng, drawn into the shape's scratch and freed
// of their trend. Throws as noise_spectrum does.
inline void stochastic_spectrum(rng::DrawSource& rng, const stoc::SpectrumPlan& plan,
                                ReferenceShape& shape, std::span<std::complex<float>> spectrum) {
    shape.require_capacity(plan);
    const std::span<float> noise(shape.deviates.data(), plan.np2);
    rng.fill_normal(noise);
    fft::remove_quadratic_trend(shape.dt, noise);
    noise_spectrum(plan, shape, noise, spectrum);
}

// Multiplies the n bins 0 ... N/2 of an N-point spectrum (N = 2(n - 1)) by the radiation
// multiplier (n values; the conjugate bins N-k take bin k's), transforms it back, scales it by
// 1 / (0.4473 N) into time_series and fades out its last N/10 samples by fade, end_fade(N) as a
// plan of N points holds it. spectrum is overwritten. Throws std::runtime_error unless n >= 2,
// spectrum holds n bins, time_series N samples and fade N/10.
inline void radiate_and_invert(std::span<std::complex<float>> spectrum,
                               std::span<const float> radiation, std::span<const float> fade,
                               std::span<float> time_series) {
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

    const float s = 1.0f / (static_cast<float>(count) * 0.4473f);
    for (std::size_t k = 0; k < count; ++k) time_series[k] = series[k] * s;

    const std::size_t m = count / 10;
    if (fade.size() != m) {
        throw std::runtime_error("a " + std::to_string(count) + "-point series fades over " +
                                 std::to_string(m) + " samples, given " +
                                 std::to_string(fade.size()));
    }
    float* tail = time_series.data() + (count - m);
    for (std::size_t j = 0; j < m; ++j) tail[j] = tail[j] * fade[j];
}

// The same with the fade made for the series: end_fade(N).
inline void radiate_and_invert(std::span<std::complex<float>> spectrum,
                               std::span<const float> radiation, std::span<float> time_series) {
    radiate_and_invert(spectrum, radiation, stoc::end_fade(time_series.size()), time_series);
}

}  // namespace korvex::testing
