// The compiled measures against independent checks: the oscillator's steady response to a sine
// against its closed form, the rotated peaks against every sample rotated to every angle.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "oscillator_peaks.hpp"

namespace km = korvex::measures;

namespace {

km::Rotation degree_rotation() {
    km::Rotation r{};
    for (std::size_t k = 0; k < km::rotation_angles; ++k) {
        const double theta = static_cast<double>(k) * std::numbers::pi / 180.0;
        r.cos[k] = std::cos(theta);
        r.sin[k] = std::sin(theta);
    }
    return r;
}

std::vector<double> every_sample_rotated(const std::vector<double>& u1,
                                         const std::vector<double>& u2, const km::Rotation& r) {
    std::vector<double> peaks(km::rotation_angles, 0.0);
    for (std::size_t k = 0; k < km::rotation_angles; ++k)
        for (std::size_t i = 0; i < u1.size(); ++i)
            peaks[k] = std::max(peaks[k], std::abs(u1[i] * r.cos[k] + u2[i] * r.sin[k]));
    return peaks;
}

// The exact step of ü + 2ζωu̇ + ω²u = −a for a linear between samples as a filter, derived here
// independently of the package: (u, u̇) advanced by the matrix exponential, via the free and
// forced solutions of the unit states.
km::OscillatorFilter filter_for(double period_s, double dt, double zeta) {
    const double w = 2.0 * std::numbers::pi / period_s;
    const double wd = w * std::sqrt(1.0 - zeta * zeta);
    auto step = [&](double u, double v, double a0, double a1) {
        const double c1 = -(a1 - a0) / dt / (w * w);
        const double c0 = -(a0 + 2.0 * zeta * w * c1) / (w * w);
        const double p = u - c0, q = (v - c1 + zeta * w * p) / wd;
        const double e = std::exp(-zeta * w * dt), c = std::cos(wd * dt), s = std::sin(wd * dt);
        return std::pair{c0 + c1 * dt + e * (p * c + q * s),
                         c1 + e * ((q * wd - zeta * w * p) * c - (p * wd + zeta * w * q) * s)};
    };
    const auto [a11, a21] = step(1, 0, 0, 0);
    const auto [a12, a22] = step(0, 1, 0, 0);
    const auto [b11, b21] = step(0, 0, 1, 0);
    const auto [b12, b22] = step(0, 0, 0, 1);
    const double d1 = -(a11 + a22);
    return {b12, b11 - a22 * b12 + a12 * b22,     a12 * b21 - a22 * b11, d1, a11 * a22 - a12 * a21,
            b12, a11 * b12 + a12 * b22 + d1 * b12};
}

std::vector<double> noise(std::size_t n, unsigned seed, double smooth) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal;
    std::vector<double> out(n);
    double state = 0.0;
    for (auto& v : out) v = state = smooth * state + normal(rng);
    return out;
}

}  // namespace

TEST(MeasuresOscillator, steady_response_to_a_sine_is_the_closed_form_amplitude) {
    // a = sin(Ωt) drives u to the amplitude 1 / √((ω² − Ω²)² + (2ζωΩ)²) once the transient decays.
    struct Case {
        const char* name;
        double period_s, forcing_period_s, dt;
    };
    const Case cases[] = {{"resonant", 1.0, 1.0, 0.01},
                          {"stiff", 0.1, 2.0, 0.01},
                          {"coarse-sampling", 0.5, 2.0, 0.05}};
    const double zeta = 0.05;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double w = 2.0 * std::numbers::pi / c.period_s;
        const double f = 2.0 * std::numbers::pi / c.forcing_period_s;
        const std::size_t n = static_cast<std::size_t>(400.0 / c.dt);
        std::vector<double> acc(n), u(n);
        for (std::size_t i = 0; i < n; ++i) acc[i] = std::sin(f * static_cast<double>(i) * c.dt);
        km::filter_displacement(acc, filter_for(c.period_s, c.dt, zeta), u);
        double late_peak = 0.0;
        for (std::size_t i = n / 2; i < n; ++i) late_peak = std::max(late_peak, std::abs(u[i]));
        const double amplitude = 1.0 / std::hypot(w * w - f * f, 2.0 * zeta * w * f);
        // Sampled peaks of a sine fall short of its amplitude by at most 1 − cos(Ω dt / 2), and
        // the forcing, linear between samples, departs from the sine by at most (Ω dt)²/8.
        const double h = f * c.dt;
        EXPECT_NEAR(late_peak, amplitude, amplitude * (1.0 - std::cos(h / 2.0) + h * h / 8.0));
    }
}

TEST(MeasuresOscillator, starts_at_rest_whatever_the_first_sample) {
    // A constant acceleration from rest: u(t) = −a/ω²·(1 − e^{−ζωt}(cos ω_d t + ζω/ω_d sin ω_d t)).
    const double period_s = 2.0, dt = 0.01, zeta = 0.05;
    const double w = 2.0 * std::numbers::pi / period_s, wd = w * std::sqrt(1.0 - zeta * zeta);
    std::vector<double> acc(500, 3.0), u(500);
    km::filter_displacement(acc, filter_for(period_s, dt, zeta), u);
    for (std::size_t i : {0u, 1u, 37u, 499u}) {
        const double t = static_cast<double>(i) * dt;
        const double exact =
            -3.0 / (w * w) *
            (1.0 - std::exp(-zeta * w * t) * (std::cos(wd * t) + zeta * w / wd * std::sin(wd * t)));
        EXPECT_NEAR(u[i], exact, 1e-12) << "sample " << i;
    }
}

TEST(MeasuresRotatedPeaks, equal_every_sample_rotated_to_every_angle) {
    const km::Rotation r = degree_rotation();
    struct Case {
        const char* name;
        std::vector<double> u1, u2;
    };
    std::vector<double> line = noise(3000, 3, 0.999), zeros(3000, 0.0), scaled(3000);
    for (std::size_t i = 0; i < line.size(); ++i) scaled[i] = 0.3 * line[i];
    // Finely sampled ellipses: every sample turns, and the peaks of neighbouring angles tie.
    std::vector<double> across(3000), along(3000);
    for (std::size_t i = 0; i < across.size(); ++i) {
        const double phase = 2.0 * std::numbers::pi * static_cast<double>(i) / 1000.0;
        across[i] = std::cos(phase);
        along[i] = 0.999 * std::sin(phase);
    }
    const Case cases[] = {
        {"rough", noise(3000, 1, 0.0), noise(3000, 2, 0.0)},
        {"smooth", noise(3000, 4, 0.999), noise(3000, 5, 0.999)},
        {"polarised-along-one-line", line, scaled},
        {"one-component-still", line, zeros},
        {"ellipse", across, along},
        {"single-sample", {2.0}, {-1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> peaks(km::rotation_angles);
        km::rotated_peaks(c.u1, c.u2, r, peaks);
        EXPECT_EQ(peaks, every_sample_rotated(c.u1, c.u2, r));
    }
}

TEST(MeasuresRotatedPeaks, a_pair_holding_nan_has_nan_peaks) {
    std::vector<double> u1 = noise(100, 6, 0.9), u2 = noise(100, 7, 0.9);
    u2[40] = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> peaks(km::rotation_angles);
    km::rotated_peaks(u1, u2, degree_rotation(), peaks);
    for (const double p : peaks) EXPECT_TRUE(std::isnan(p));
}

TEST(MeasuresBlock, reads_strided_float_records_and_pairs_the_first_two_components) {
    // Three components of two stations, stored station-major with padding between stations:
    // the block's peaks are those of each record filtered on its own.
    const std::size_t samples = 800, padded = 900;
    std::vector<float> store(2 * 3 * padded, 0.0f);
    std::vector<std::vector<double>> records;
    for (std::size_t s = 0; s < 2; ++s)
        for (std::size_t c = 0; c < 3; ++c) {
            std::vector<double> r = noise(samples, static_cast<unsigned>(10 + 3 * s + c), 0.95);
            for (std::size_t i = 0; i < samples; ++i) {
                store[(s * 3 + c) * padded + i] = static_cast<float>(r[i]);
                r[i] = static_cast<double>(static_cast<float>(r[i]));
            }
            records.push_back(r);
        }
    const km::RecordBlock<float> block{store.data(), 3, 2, samples, padded, 3 * padded};
    const std::vector<km::OscillatorFilter> filters{filter_for(0.1, 0.01, 0.05),
                                                    filter_for(3.0, 0.01, 0.05)};
    const km::Rotation r = degree_rotation();
    const km::BlockPeaks out = km::oscillator_peaks(block, filters, &r);
    ASSERT_EQ(out.peak.size(), 3u * 2u * 2u);
    ASSERT_EQ(out.rotated.size(), 2u * 2u * km::rotation_angles);
    for (std::size_t s = 0; s < 2; ++s)
        for (std::size_t p = 0; p < 2; ++p) {
            std::vector<std::vector<double>> u(3, std::vector<double>(samples));
            for (std::size_t c = 0; c < 3; ++c) {
                km::filter_displacement(records[s * 3 + c], filters[p], u[c]);
                double peak = 0.0;
                for (const double v : u[c]) peak = std::max(peak, std::abs(v));
                EXPECT_EQ(out.peak[(c * 2 + s) * 2 + p], peak) << s << " " << c << " " << p;
            }
            const std::vector<double> expected = every_sample_rotated(u[0], u[1], r);
            const std::vector<double> rotated(
                out.rotated.begin() +
                    static_cast<std::ptrdiff_t>((s * 2 + p) * km::rotation_angles),
                out.rotated.begin() +
                    static_cast<std::ptrdiff_t>((s * 2 + p + 1) * km::rotation_angles));
            EXPECT_EQ(rotated, expected) << s << " " << p;
        }
}
