#include "stoc.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "fft.hpp"
#include "numbers.hpp"
#include "vector_math.hpp"
#include "wide_vectors.hpp"

namespace korvex::stoc {

namespace {

constexpr float cm_per_km = 100000.0f;

// The fixed numerator of the source scaling cc.
constexpr float source_constant = 0.8946f;

// The inverse transform is unscaled; 1/N undoes the forward scaling and 1/0.4473 is the
// system's fixed normalisation of a component's series.
constexpr float series_scale = 0.4473f;

void require_capacity(const SpectrumPlan& plan, const SpectrumShape& shape) {
    if (plan.fold_count > shape.amplitude.size()) {
        throw std::runtime_error("a spectrum of " + std::to_string(plan.fold_count) +
                                 " bins exceeds a spectrum shape sized for " +
                                 std::to_string(shape.amplitude.size()));
    }
}

}  // namespace

SpectrumShape SpectrumShape::with_capacity(std::size_t np2_max) {
    return SpectrumShape{.amplitude = std::vector<double>(np2_max / 2 + 1)};
}

namespace {

// The envelope's scale A and its decay exp(-c dt) over one sample, for a window.
struct EnvelopeConstants {
    float a;
    double decay;
};

EnvelopeConstants envelope_constants(const SourceModel& model, float window_s) {
    // The same shape exponent b as the plan's t^b table; c puts the peak at eps of the window.
    const float eps = model.window_eps;
    const float b = (std::log(model.window_eta) * -eps) / ((std::log(eps) - 1.0f) * eps + 1.0f);
    const float c = (b / eps) / window_s;
    // The integral of (t^b exp(-c t))^2 over t >= 0 is Gamma(2b + 1) / (2c)^(2b + 1).
    const float order = 2.0f * b + 1.0f;
    const float growth = std::pow(2.0f * c, order);
    return EnvelopeConstants{
        .a = static_cast<float>(
            std::sqrt(static_cast<double>(growth) / std::tgamma(static_cast<double>(order)))),
        .decay = std::exp(-static_cast<double>(c) * static_cast<double>(model.dt)),
    };
}

constexpr std::size_t kMostEnvelopes = 8;

// An envelope being made: where its samples go, its plan's t^b table, its scale and decay, its
// length, and its running product exp(-c t) at the sample reached.
struct EnvelopeLane {
    float* out;
    const float* power;
    float a;
    double decay;
    std::size_t np2;
    double running;
};

// Advances the N longest lanes (longest first) from sample i to the end of the shortest of them,
// their running products in registers, then the N - 1 longest to the end of theirs, and so on.
template <std::size_t N>
void advance_envelopes(std::array<EnvelopeLane, kMostEnvelopes>& lanes, std::size_t i) {
    std::array<double, N> running;
    for (std::size_t l = 0; l < N; ++l) running[l] = lanes[l].running;
    // A local copy: the envelopes' floats written below cannot be taken to change it, so its
    // pointers and constants stay in registers.
    const std::array<EnvelopeLane, kMostEnvelopes> fixed = lanes;
    for (const std::size_t end = lanes[N - 1].np2; i < end; ++i) {
        for (std::size_t l = 0; l < N; ++l) {
            fixed[l].out[i] = static_cast<float>(running[l]) * (fixed[l].power[i] * fixed[l].a);
            running[l] = running[l] * fixed[l].decay;
        }
    }
    for (std::size_t l = 0; l < N; ++l) lanes[l].running = running[l];
    if constexpr (N > 1) advance_envelopes<N - 1>(lanes, i);
}

template <std::size_t... N>
void advance_all(std::array<EnvelopeLane, kMostEnvelopes>& lanes, std::size_t count,
                 std::index_sequence<N...>) {
    ((count == N + 1 ? advance_envelopes<N + 1>(lanes, 0) : void()), ...);
}

}  // namespace

void fill_envelopes(const SourceModel& model, std::span<const EnvelopeRequest> requests) {
    if (requests.size() > kMostEnvelopes) {
        throw std::invalid_argument("at most 8 envelopes are made together, given " +
                                    std::to_string(requests.size()));
    }
    // exp(-c t) as a running product, one multiplication per sample; the products of several
    // envelopes advance side by side, each waiting only on its own multiplication.
    std::array<EnvelopeLane, kMostEnvelopes> lanes{};
    for (std::size_t l = 0; l < requests.size(); ++l) {
        const EnvelopeRequest& request = requests[l];
        if (request.out.size() != request.plan.np2) {
            throw std::invalid_argument("an envelope of " + std::to_string(request.plan.np2) +
                                        " samples was given room for " +
                                        std::to_string(request.out.size()));
        }
        const EnvelopeConstants constants = envelope_constants(model, request.window_s);
        lanes[l] = EnvelopeLane{.out = request.out.data(),
                                .power = request.plan.envelope_power.data(),
                                .a = constants.a,
                                .decay = constants.decay,
                                .np2 = request.plan.np2,
                                .running = 1.0};
    }
    const auto count = static_cast<std::ptrdiff_t>(requests.size());
    std::stable_sort(lanes.begin(), lanes.begin() + count,
                     [](const EnvelopeLane& x, const EnvelopeLane& y) { return x.np2 > y.np2; });
    advance_all(lanes, requests.size(), std::make_index_sequence<kMostEnvelopes>{});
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
}

namespace {

// The factors that give R spectra of one length unit mean-square amplitude over their
// non-negative bins, per unit of dt; their sums interleave, so that each waits less on its own.
template <std::size_t R>
std::array<float, R> unit_factors_of(const std::array<const std::complex<float>*, R>& spectra,
                                     std::size_t bins, float dt) {
    std::array<float, R> power{};
    for (std::size_t k = 0; k < bins; ++k) {
        for (std::size_t r = 0; r < R; ++r) {
            const float re = spectra[r][k].real();
            const float im = spectra[r][k].imag();
            power[r] = power[r] + (re * re + im * im);
        }
    }
    std::array<float, R> factors{};
    for (std::size_t r = 0; r < R; ++r)
        factors[r] = 1.0f / (dt * std::sqrt(power[r] / static_cast<float>(bins)));
    return factors;
}

// One part of a bin given its target amplitude.
float targeted(double target, float part, double unit_factor) {
    return static_cast<float>((target * static_cast<double>(part)) * unit_factor);
}

// The factor of a series of count samples back from the unscaled inverse transform.
float series_factor(std::size_t count) { return 1.0f / (static_cast<float>(count) * series_scale); }

}  // namespace

void window_and_transform(const SpectrumPlan& plan, std::span<const float> envelope_of_window,
                          const fft::QuadraticTrend& trend, std::span<float> noise,
                          std::span<std::complex<float>> spectrum) {
    if (envelope_of_window.size() != plan.np2 || noise.size() != plan.np2 ||
        spectrum.size() != plan.fold_count) {
        throw std::runtime_error("a stochastic spectrum of length " + std::to_string(plan.np2) +
                                 " was given " + std::to_string(spectrum.size()) + " bins, " +
                                 std::to_string(noise.size()) + " deviates and an envelope of " +
                                 std::to_string(envelope_of_window.size()));
    }
    const float* envelope = envelope_of_window.data();
    run_widest([&] {
        fft::for_each_detrended(
            trend, noise, [&](std::size_t j, float value) { noise[j] = value * envelope[j]; });
    });
    fft::forward_real(noise, spectrum);
}

std::array<float, 3> unit_factors(float dt, std::span<const std::complex<float>> first,
                                  std::span<const std::complex<float>> second,
                                  std::span<const std::complex<float>> third) {
    if (second.size() != first.size() || third.size() != first.size()) {
        throw std::invalid_argument(
            "spectra whose unit factors are found together need one length");
    }
    return unit_factors_of<3>({first.data(), second.data(), third.data()}, first.size(), dt);
}

std::span<const float> shape_and_invert(std::span<std::complex<float>> spectrum,
                                        const SpectrumShape& shape, float unit_factor,
                                        std::span<const float> gain,
                                        std::span<const float> radiation) {
    const std::size_t n = spectrum.size();
    if (n < 2 || gain.size() != n || radiation.size() != n || shape.amplitude.size() < n) {
        throw std::runtime_error("a spectrum of " + std::to_string(n) + " bins was given " +
                                 std::to_string(gain.size()) + " gains and " +
                                 std::to_string(radiation.size()) + " radiation values");
    }
    const auto unit = static_cast<double>(unit_factor);
    run_widest([&] {
        for (std::size_t k = 0; k < n; ++k) {
            const double target = shape.amplitude[k];
            const float g = gain[k];
            const float r = radiation[k];
            spectrum[k] = {(targeted(target, spectrum[k].real(), unit) * g) * r,
                           (targeted(target, spectrum[k].imag(), unit) * g) * r};
        }
    });
    return fft::inverse_real(spectrum);
}

void add_faded_series(std::span<const float> series, std::span<const float> fade, float weight,
                      std::size_t skip, std::span<float> into) {
    const std::size_t count = series.size();
    const std::size_t m = count / 10;
    if (fade.size() != m || skip > count || into.size() > count - skip) {
        throw std::runtime_error("a " + std::to_string(count) + "-point series fading over " +
                                 std::to_string(fade.size()) + " samples cannot add " +
                                 std::to_string(into.size()) + " samples from sample " +
                                 std::to_string(skip));
    }
    const float s = series_factor(count);
    const std::size_t fade_start = count - m;
    const float* from = series.data() + skip;
    const std::size_t plain = fade_start > skip ? std::min(into.size(), fade_start - skip) : 0;
    run_widest([&] {
        for (std::size_t n = 0; n < plain; ++n) into[n] = into[n] + weight * (from[n] * s);
        for (std::size_t n = plain; n < into.size(); ++n)
            into[n] = into[n] + weight * ((from[n] * s) * fade[skip + n - fade_start]);
    });
}

}  // namespace korvex::stoc
