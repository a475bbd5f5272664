#include "radiation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "numbers.hpp"
#include "vector_math.hpp"
#include "wide_vectors.hpp"

namespace korvex::radiation {

namespace {

// Horizontal blend: theoretical up to 0.5 Hz, conical above 2 Hz; ln(2 / 0.5) = 1.3862944.
constexpr float horizontal_low_hz = 0.5f;
constexpr float horizontal_high_hz = 2.0f;
constexpr float horizontal_log_span = 1.3862944f;

// Vertical blend: theoretical up to 0.001 Hz, conical above 0.01 Hz.
constexpr float vertical_low_hz = 0.001f;
constexpr float vertical_high_hz = 0.01f;

// Half-width of the vertical component's cone of takeoff angles, 40 degrees.
constexpr float vertical_cone_rad = 0.6981317f;

void require_same_length(std::span<const float> frequency_hz, std::span<float> radiation) {
    if (radiation.size() != frequency_hz.size()) {
        throw std::runtime_error("a radiation spectrum needs one value per frequency: " +
                                 std::to_string(frequency_hz.size()) + " frequencies, " +
                                 std::to_string(radiation.size()) + " values");
    }
}

// The pattern projected onto a horizontal direction.
float projected(const ShearRadiation& pattern, float component_rad, float azimuth_rad) {
    const float angle = component_rad - azimuth_rad;
    return pattern.sh * std::sin(angle) + pattern.sv * std::cos(angle);
}

}  // namespace

AngleTerms AngleTerms::of(const RadiationAngles& angles) {
    const float az = angles.azimuth_rad - angles.strike_rad;
    return AngleTerms{.sin_rake = std::sin(angles.rake_rad),
                      .cos_rake = std::cos(angles.rake_rad),
                      .sin_dip = std::sin(angles.dip_rad),
                      .cos_dip = std::cos(angles.dip_rad),
                      .sin_takeoff = std::sin(angles.takeoff_rad),
                      .cos_takeoff = std::cos(angles.takeoff_rad),
                      .sin_az = std::sin(az),
                      .cos_az = std::cos(az)};
}

float sh_from(const AngleTerms& t) {
    const float cos2az = t.cos_az * t.cos_az - t.sin_az * t.sin_az;
    const float cos2dip = t.cos_dip * t.cos_dip - t.sin_dip * t.sin_dip;
    return t.cos_rake * t.cos_dip * t.cos_takeoff * t.sin_az +
           t.cos_rake * t.sin_dip * t.sin_takeoff * cos2az +
           t.sin_rake * cos2dip * t.cos_takeoff * t.cos_az -
           2.0f * t.sin_dip * t.cos_dip * t.sin_rake * t.sin_takeoff * t.sin_az * t.cos_az;
}

float sv_from(const AngleTerms& t) {
    const float cos2takeoff = t.cos_takeoff * t.cos_takeoff - t.sin_takeoff * t.sin_takeoff;
    const float cos2dip = t.cos_dip * t.cos_dip - t.sin_dip * t.sin_dip;
    return cos2takeoff * (cos2dip * t.sin_rake * t.sin_az - t.cos_dip * t.cos_rake * t.cos_az) +
           2.0f * t.sin_takeoff * t.cos_takeoff * t.cos_rake * t.sin_dip * t.sin_az * t.cos_az -
           (2.0f * t.sin_dip * t.sin_rake * t.cos_dip) * t.sin_takeoff * t.cos_takeoff *
               (1.0f + t.sin_az * t.sin_az);
}

ShearRadiation radiation_pattern(const RadiationAngles& angles) {
    const AngleTerms t = AngleTerms::of(angles);
    return ShearRadiation{.sh = sh_from(t), .sv = sv_from(t)};
}

float sv_radiation(const RadiationAngles& angles) { return sv_from(AngleTerms::of(angles)); }

HorizontalBlend HorizontalBlend::of(std::span<const float> frequency_hz) {
    HorizontalBlend blend{std::vector<float>(frequency_hz.size())};
    for (std::size_t k = 0; k < frequency_hz.size(); ++k) {
        const float f = frequency_hz[k];
        float w;
        if (f <= horizontal_low_hz) {
            w = 0.0f;
        } else if (f > horizontal_high_hz) {
            w = 1.0f;
        } else {
            // ln(f / 0.5) written as ln(2f).
            w = std::log(f + f) / horizontal_log_span;
        }
        blend.excess_weight[k] = w;
    }
    return blend;
}

void horizontal_radiation_spectrum(rng::DrawSource& rng, const RadiationAngles& angles,
                                   std::span<const float> frequency_hz, float component_rad,
                                   std::size_t sample_count, std::span<float> radiation) {
    horizontal_radiation_spectrum(rng, angles, HorizontalBlend::of(frequency_hz), component_rad,
                                  sample_count, radiation);
}

void horizontal_radiation_spectrum(rng::DrawSource& rng, const RadiationAngles& angles,
                                   const HorizontalBlend& blend, float component_rad,
                                   std::size_t sample_count, std::span<float> radiation) {
    require_same_length(blend.excess_weight, radiation);

    const float polarity = projected(radiation_pattern(angles), component_rad, angles.azimuth_rad);
    const float sign = polarity < 0.0f ? -1.0f : 1.0f;

    // Every sample perturbs the ray's own angles: the samples scatter around the ray instead of
    // wandering away from it as a chain of perturbations would. A block of samples draws its
    // uniforms in one fill, in the same order as one by one, and computes its angles, their sines
    // and cosines and its terms in vector registers, each in a loop of its own (a sine and a
    // cosine of one angle in one loop would become a scalar sincos); the terms are then summed in
    // draw order.
    constexpr std::size_t block = 64;
    // Rows of `angle`, `sine` and `cosine`: takeoff, dip, rake, azimuth relative to strike, and
    // component direction relative to azimuth.
    enum Row : std::size_t { Takeoff, Dip, Rake, RelativeAzimuth, Projection, Rows };
    std::array<float, 5 * block> uniforms;
    std::array<float, Rows * block> angle{};  // whole rows go to the sine and cosine loops
    std::array<float, Rows * block> sine;
    std::array<float, Rows * block> cosine;
    std::array<float, block> squares;
    float sum = 0.0f;
    for (std::size_t first = 0; first < sample_count; first += block) {
        const std::size_t count = std::min(block, sample_count - first);
        rng.fill_uniform(std::span(uniforms).first(5 * count));
        const float* u = uniforms.data();
        float* a = angle.data();
#pragma omp simd
        for (std::size_t s = 0; s < count; ++s) {
            // Draw order: takeoff, azimuth, strike, dip, rake.
            const float azimuth = angles.azimuth_rad + (0.5f - u[5 * s + 1]) * numbers::half_pi;
            const float strike = angles.strike_rad + (0.5f - u[5 * s + 2]) * numbers::half_pi;
            a[Takeoff * block + s] = angles.takeoff_rad + (0.5f - u[5 * s]) * numbers::half_pi;
            a[Dip * block + s] = angles.dip_rad + (0.5f - u[5 * s + 3]) * numbers::half_pi;
            a[Rake * block + s] = angles.rake_rad + (0.5f - u[5 * s + 4]) * numbers::half_pi;
            a[RelativeAzimuth * block + s] = azimuth - strike;
            a[Projection * block + s] = component_rad - azimuth;
        }
        float* sin_of = sine.data();
        float* cos_of = cosine.data();
#pragma omp simd
        for (std::size_t i = 0; i < Rows * block; ++i) sin_of[i] = std::sin(a[i]);
#pragma omp simd
        for (std::size_t i = 0; i < Rows * block; ++i) cos_of[i] = std::cos(a[i]);
        float* square = squares.data();
#pragma omp simd
        for (std::size_t s = 0; s < count; ++s) {
            const AngleTerms t{.sin_rake = sin_of[Rake * block + s],
                               .cos_rake = cos_of[Rake * block + s],
                               .sin_dip = sin_of[Dip * block + s],
                               .cos_dip = cos_of[Dip * block + s],
                               .sin_takeoff = sin_of[Takeoff * block + s],
                               .cos_takeoff = cos_of[Takeoff * block + s],
                               .sin_az = sin_of[RelativeAzimuth * block + s],
                               .cos_az = cos_of[RelativeAzimuth * block + s]};
            const float v = sh_from(t) * sin_of[Projection * block + s] +
                            sv_from(t) * cos_of[Projection * block + s];
            square[s] = v * v;
        }
        for (std::size_t s = 0; s < count; ++s) sum = sum + squares[s];
    }
    const float conical = std::sqrt(sum / static_cast<float>(sample_count));

    const float theoretical = std::fabs(polarity);
    const float excess = conical - theoretical;
    const float* w = blend.excess_weight.data();
    run_widest([&] {
        for (std::size_t k = 0; k < radiation.size(); ++k)
            radiation[k] = sign * (w[k] * excess + theoretical);
    });
}

ConeAzimuths ConeAzimuths::of(std::span<const float> uniform_b, float strike_rad,
                              std::size_t sample_count) {
    const std::size_t pairs = std::min(sample_count, uniform_b.size());
    ConeAzimuths terms{std::vector<float>(pairs), std::vector<float>(pairs)};
    for (std::size_t j = 0; j < pairs; ++j) {
        const float az = uniform_b[j] * numbers::two_pi - strike_rad;
        terms.sin_az[j] = std::sin(az);
        terms.cos_az[j] = std::cos(az);
    }
    return terms;
}

void vertical_radiation_spectrum(const RadiationAngles& angles, std::span<const float> frequency_hz,
                                 std::span<const float> uniform_a, std::span<const float> uniform_b,
                                 std::size_t sample_count, std::span<float> radiation) {
    vertical_radiation_spectrum(angles, frequency_hz, uniform_a,
                                ConeAzimuths::of(uniform_b, angles.strike_rad, sample_count),
                                sample_count, radiation);
}

void vertical_radiation_spectrum(const RadiationAngles& angles, std::span<const float> frequency_hz,
                                 std::span<const float> uniform_a, const ConeAzimuths& azimuths,
                                 std::size_t sample_count, std::span<float> radiation) {
    require_same_length(frequency_hz, radiation);
    if (uniform_a.size() < sample_count) {
        throw std::runtime_error("the vertical radiation needs " + std::to_string(sample_count) +
                                 " takeoff uniforms, got " + std::to_string(uniform_a.size()));
    }

    const float t_min = std::max(angles.takeoff_rad - vertical_cone_rad, numbers::half_pi);
    const float t_max = std::min(angles.takeoff_rad + vertical_cone_rad, numbers::pi);
    const float cos_t_max = std::cos(t_max);
    const float cos_t_min = std::cos(t_min);

    // The fault's own rake and dip; only the takeoff and the azimuth are drawn. A block of pairs
    // computes its takeoffs, their sines and cosines and its terms in vector registers, each in a
    // loop of its own; the terms are then summed in pair order.
    const AngleTerms fault = AngleTerms::of(angles);
    const std::size_t pairs = std::min(sample_count, azimuths.sin_az.size());
    constexpr std::size_t block = 64;
    std::array<float, block> takeoffs;
    std::array<float, block> sines;
    std::array<float, block> cosines;
    std::array<float, block> terms;
    float sum = 0.0f;
    for (std::size_t first = 0; first < pairs; first += block) {
        const std::size_t count = std::min(block, pairs - first);
        const float* a = uniform_a.data() + first;
        const float* sin_az = azimuths.sin_az.data() + first;
        const float* cos_az = azimuths.cos_az.data() + first;
        float* takeoff = takeoffs.data();
        float* sin_t = sines.data();
        float* cos_t = cosines.data();
        float* term = terms.data();
        // Uniform in cos t, so the takeoffs are spread evenly over the solid angle of the cone.
#pragma omp simd
        for (std::size_t j = 0; j < count; ++j)
            takeoff[j] = std::acos(a[j] * cos_t_max + (1.0f - a[j]) * cos_t_min);
#pragma omp simd
        for (std::size_t j = 0; j < count; ++j) sin_t[j] = std::sin(takeoff[j]);
#pragma omp simd
        for (std::size_t j = 0; j < count; ++j) cos_t[j] = std::cos(takeoff[j]);
#pragma omp simd
        for (std::size_t j = 0; j < count; ++j) {
            const AngleTerms t{.sin_rake = fault.sin_rake,
                               .cos_rake = fault.cos_rake,
                               .sin_dip = fault.sin_dip,
                               .cos_dip = fault.cos_dip,
                               .sin_takeoff = sin_t[j],
                               .cos_takeoff = cos_t[j],
                               .sin_az = sin_az[j],
                               .cos_az = cos_az[j]};
            term[j] = std::fabs(sv_from(t) * t.sin_takeoff);
        }
        for (std::size_t j = 0; j < count; ++j) sum = sum + terms[j];
    }
    const float conical = (sum / static_cast<float>(sample_count)) * 0.5f;
    const float theoretical = sv_radiation(angles) * std::sin(angles.takeoff_rad);

    // Every bin computes the blend and keeps what its frequency selects, so that the loop runs
    // in vector registers; a NaN frequency selects the blend.
    run_widest([&] {
        for (std::size_t k = 0; k < frequency_hz.size(); ++k) {
            const float f = frequency_hz[k];
            const float blended = theoretical + ((f - vertical_low_hz) * (conical - theoretical)) /
                                                    (vertical_high_hz - vertical_low_hz);
            radiation[k] =
                f <= vertical_low_hz ? theoretical : (f > vertical_high_hz ? conical : blended);
        }
    });
}

}  // namespace korvex::radiation
