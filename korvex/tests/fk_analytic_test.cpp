// The frequency-wavenumber kernel against closed-form solutions: the whole-space motion of a
// moment tensor (Aki & Richards 2002, eq. 4.29), the static displacement at the surface of a
// half-space (Okada 1985, point source) and the surface motion of a vertical point force on a
// Poisson half-space (Pekeris 1955).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <numbers>
#include <vector>

#include "damped_transform.hpp"
#include "point_force.hpp"
#include "fk_demo_crust.hpp"
#include "point_source.hpp"

namespace {

using korvex::fk::Accuracy;
using korvex::fk::DoubleCouple;
using korvex::fk::Geometry;
using korvex::fk::Layer;
using korvex::fk::RecordRequest;
using korvex::fk::testing::demo_crust;
using cplx = std::complex<double>;
using Vec = std::array<double, 3>;

constexpr double pi = std::numbers::pi;
constexpr double degree = pi / 180.0;
// `make accuracy-fk` sets VELMORA_FK_SWEEP for more cases than the quick ones of the suite.
bool full_sweep() { return std::getenv("VELMORA_FK_SWEEP") != nullptr; }

// A quality factor this high leaves the media elastic to far below the tolerances.
constexpr double lossless = 1e9;

// Moment tensor per unit moment in north, east, down from the fault normal n and the slip d
// (Aki & Richards 2002, eqs. 4.88–4.89): M = n d + d n. Independent of the kernel's own
// trigonometric expansion.
std::array<Vec, 3> unit_tensor(const DoubleCouple& s) {
    const double f = s.strike_deg * degree, d = s.dip_deg * degree, l = s.rake_deg * degree;
    const Vec n{-std::sin(d) * std::sin(f), std::sin(d) * std::cos(f), -std::cos(d)};
    const Vec slip{std::cos(l) * std::cos(f) + std::cos(d) * std::sin(l) * std::sin(f),
                   std::cos(l) * std::sin(f) - std::cos(d) * std::sin(l) * std::cos(f),
                   -std::sin(l) * std::sin(d)};
    std::array<Vec, 3> m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = n[i] * slip[j] + slip[i] * n[j];
    return m;
}

struct WholeSpace {
    double vp_cm_s, vs_cm_s, density_g_cm3;
};

// The displacement spectrum (cm·s, north, east, down) for a step of moment m0 at frequency ω,
// and its final static value, from the near-, intermediate- and far-field terms of eq. 4.29.
struct WholeSpaceMotion {
    std::array<cplx, 3> spectrum;
    Vec static_cm;
};

WholeSpaceMotion whole_space(const WholeSpace& w, const DoubleCouple& s, const Vec& offset_km,
                             cplx omega) {
    const auto m = unit_tensor(s);
    const double r = std::hypot(offset_km[0], offset_km[1], offset_km[2]) * 1e5;
    Vec g{};
    for (int i = 0; i < 3; ++i) g[i] = offset_km[i] * 1e5 / r;
    Vec mg{};
    double gmg = 0.0, trace = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) mg[i] += m[i][j] * g[j];
        gmg += g[i] * mg[i];
        trace += m[i][i];
    }
    const double a = w.vp_cm_s, b = w.vs_cm_s, rho = w.density_g_cm3;
    const double ta = r / a, tb = r / b;
    const cplx i(0.0, 1.0);
    const auto ramp = [&](double tau) {
        return std::exp(-i * omega * tau) * (1.0 + i * omega * tau) / (omega * omega);
    };
    const cplx near = (ramp(tb) - ramp(ta)) / (i * omega);
    const cplx step_p = std::exp(-i * omega * ta) / (i * omega);
    const cplx step_s = std::exp(-i * omega * tb) / (i * omega);
    const cplx pulse_p = std::exp(-i * omega * ta), pulse_s = std::exp(-i * omega * tb);
    WholeSpaceMotion out{};
    const double k = s.moment_dyn_cm / (4.0 * pi * rho);
    for (int n = 0; n < 3; ++n) {
        const double pn = 15.0 * g[n] * gmg - 3.0 * g[n] * trace - 6.0 * mg[n];
        const double ip = 6.0 * g[n] * gmg - g[n] * trace - 2.0 * mg[n];
        const double is = 6.0 * g[n] * gmg - g[n] * trace - 3.0 * mg[n];
        const double fp = g[n] * gmg, fs = g[n] * gmg - mg[n];
        out.spectrum[n] = k * (pn / std::pow(r, 4) * near + ip / (a * a * r * r) * step_p -
                               is / (b * b * r * r) * step_s + fp / (a * a * a * r) * pulse_p -
                               fs / (b * b * b * r) * pulse_s);
        out.static_cm[n] = k * (pn / std::pow(r, 4) * 0.5 * (tb * tb - ta * ta) +
                                ip / (a * a * r * r) - is / (b * b * r * r));
    }
    return out;
}

struct WholeSpaceCase {
    const char* name;
    DoubleCouple source;
    double distance_km, azimuth_deg;
};

// Source 60 km and receiver 55 km deep in a half-space: the first reflection from the free
// surface arrives after 19 s, past the 12 s compared, so the motion is the whole space's.
TEST(FkAnalytic, matches_the_whole_space_solution_before_the_first_reflection) {
    const std::vector<Layer> crust{{0.0, 6.0, 3.464, 2.7, lossless, lossless}};
    const WholeSpace w{6.0e5, 3.464e5, 2.7};
    const RecordRequest request{0.05, 12.0, 2.0};
    std::vector<WholeSpaceCase> cases{
        {"oblique", {30.0, 60.0, 45.0, 1e22}, 8.0, 30.0},
        {"vertical strike-slip", {0.0, 90.0, 0.0, 1e22}, 3.0, 200.0},
        {"shallow thrust", {100.0, 20.0, 90.0, 1e22}, 12.0, 305.0},
    };
    if (full_sweep())
        cases.insert(cases.end(), {{"normal, above", {250.0, 50.0, -90.0, 1e22}, 0.5, 10.0},
                                   {"oblique, 20 km", {75.0, 35.0, 160.0, 1e22}, 20.0, 95.0},
                                   {"strike-slip, 30 km", {300.0, 80.0, 10.0, 1e22}, 30.0, 170.0},
                                   {"reverse, 6 km", {10.0, 65.0, 100.0, 1e22}, 6.0, 330.0}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Geometry g{60.0, 55.0, {{c.distance_km, c.azimuth_deg}}};
        const Accuracy acc = korvex::fk::choose_accuracy(crust, g, request);
        const auto kernel = korvex::fk::point_source_displacement(crust, g, c.source, request, acc);
        const std::size_t n_sample = korvex::fk::record_samples(request);
        const std::size_t n_frequency =
            static_cast<std::size_t>(std::floor(request.fmax_hz * acc.window_s)) + 1;
        const Vec offset{c.distance_km * std::cos(c.azimuth_deg * degree),
                         c.distance_km * std::sin(c.azimuth_deg * degree), -5.0};
        std::vector<cplx> spectra(3 * n_frequency);
        std::vector<double> statics(3);
        for (std::size_t n = 0; n < n_frequency; ++n) {
            const double f = static_cast<double>(n) / acc.window_s;
            const auto ws = whole_space(w, c.source, offset, cplx(2.0 * pi * f, -acc.sigma_per_s));
            const double taper = korvex::fk::band_taper(f, request.fmax_hz);
            spectra[0 * n_frequency + n] = taper * ws.spectrum[1];   // east
            spectra[1 * n_frequency + n] = taper * ws.spectrum[0];   // north
            spectra[2 * n_frequency + n] = -taper * ws.spectrum[2];  // up
            if (n == 0) statics = {ws.static_cm[1], ws.static_cm[0], -ws.static_cm[2]};
        }
        const auto exact =
            korvex::fk::damped_inverse(spectra, n_frequency, statics, acc, request.dt_s, n_sample);
        double misfit = 0.0, energy = 0.0;
        for (std::size_t i = 0; i < exact.size(); ++i) {
            misfit += (kernel[i] - exact[i]) * (kernel[i] - exact[i]);
            energy += exact[i] * exact[i];
        }
        const double relative = std::sqrt(misfit / energy);
        std::printf("whole space, %s: RMS misfit %.3g\n", c.name, relative);
        // 2 %: the discrete wavenumber sum and the wrap of the damped transform are the only
        // approximations, both set for errors well below that (measured: 0.03 %, 0.005 %, 0.11 %).
        EXPECT_LT(relative, 0.02);
    }
}

// Surface displacement (cm; Okada's x along strike, y to its left, z up) of a point source of
// potency `potency_cm3` (slip × area) at depth d_km in a half-space, strike-slip and dip-slip parts
// (Okada 1985, eqs. 25–26 with the I⁰ terms of eq. 28). Positive strike slip moves the hanging
// wall along strike; positive dip slip moves it up the dip.
Vec okada_point(double x, double y, double d, double dip_rad, double strike_slip, double dip_slip,
                double mu_over_lambda_mu) {
    const double sd = std::sin(dip_rad), cd = std::cos(dip_rad);
    const double p = y * cd + d * sd, q = y * sd - d * cd;
    const double r = std::sqrt(x * x + y * y + d * d), r3 = r * r * r, r5 = r3 * r * r;
    const double rd = r + d;
    const double c = mu_over_lambda_mu;
    const double i1 = c * y * (1.0 / (r * rd * rd) - x * x * (3.0 * r + d) / (r3 * rd * rd * rd));
    const double i2 = c * x * (1.0 / (r * rd * rd) - y * y * (3.0 * r + d) / (r3 * rd * rd * rd));
    const double i3 = c * x / r3 - i2;
    const double i4 = c * (-x * y * (2.0 * r + d) / (r3 * rd * rd));
    const double i5 = c * (1.0 / (r * rd) - x * x * (2.0 * r + d) / (r3 * rd * rd));
    const double u1 = -strike_slip / (2.0 * pi), u2 = -dip_slip / (2.0 * pi);
    return {u1 * (3.0 * x * x * q / r5 + i1 * sd) + u2 * (3.0 * x * p * q / r5 - i3 * sd * cd),
            u1 * (3.0 * x * y * q / r5 + i2 * sd) + u2 * (3.0 * y * p * q / r5 - i1 * sd * cd),
            u1 * (3.0 * x * d * q / r5 + i4 * sd) + u2 * (3.0 * d * p * q / r5 - i5 * sd * cd)};
}

// Three mechanisms at three distances (and azimuths) around a source 10 km deep. Okada's
// potency is the moment over μ; lengths in km give displacements in km·(potency/km³), so the
// potency is taken in km³ and the result scaled to cm.
TEST(FkAnalytic, static_offset_matches_the_half_space_point_source) {
    const double vp = 6.0, vs = 3.464, rho = 2.7;
    const std::vector<Layer> crust{{0.0, vp, vs, rho, lossless, lossless}};
    const double mu_cgs = rho * vs * vs * 1e10, lambda_cgs = rho * vp * vp * 1e10 - 2.0 * mu_cgs;
    std::vector<DoubleCouple> sources{
        {20.0, 90.0, 0.0, 1e24}, {300.0, 30.0, 90.0, 1e24}, {135.0, 50.0, -60.0, 1e24}};
    Geometry g{10.0, 0.0, {{5.0, 10.0}, {20.0, 130.0}, {60.0, 250.0}}};
    if (full_sweep()) {
        sources.insert(sources.end(), {{45.0, 10.0, 30.0, 1e24}, {200.0, 70.0, -150.0, 1e24}});
        g.stations.insert(g.stations.end(), {{0.3, 45.0}, {2.0, 300.0}, {120.0, 80.0}});
    }
    for (const DoubleCouple& s : sources) {
        SCOPED_TRACE(s.dip_deg);
        const auto kernel = korvex::fk::point_source_static(crust, g, s);
        const double potency_km3 = s.moment_dyn_cm / mu_cgs / 1e15;
        const double strike = s.strike_deg * degree, rake = s.rake_deg * degree;
        for (std::size_t i = 0; i < g.stations.size(); ++i) {
            const double az = g.stations[i].azimuth_deg * degree, r = g.stations[i].distance_km;
            const double north = r * std::cos(az), east = r * std::sin(az);
            const double x = north * std::cos(strike) + east * std::sin(strike);
            const double y = north * std::sin(strike) - east * std::cos(strike);
            const Vec u = okada_point(x, y, 10.0, s.dip_deg * degree, potency_km3 * std::cos(rake),
                                      potency_km3 * std::sin(rake), mu_cgs / (lambda_cgs + mu_cgs));
            const Vec exact_cm{1e5 * (u[0] * std::sin(strike) - u[1] * std::cos(strike)),
                               1e5 * (u[0] * std::cos(strike) + u[1] * std::sin(strike)),
                               1e5 * u[2]};
            const double size = std::hypot(exact_cm[0], exact_cm[1], exact_cm[2]);
            double worst = 0.0;
            for (std::size_t c = 0; c < 3; ++c)
                worst = std::max(worst,
                                 std::abs(kernel[c * g.stations.size() + i] - exact_cm[c]) / size);
            std::printf("static, dip %g rake %g, %g km: largest error %.3g of |u| = %.4g cm\n",
                        s.dip_deg, s.rake_deg, r, worst, size);
            // 1 %: the static wavenumber integral is a Gauss rule far finer than that needs.
            EXPECT_LT(worst, 0.01) << "station " << i;
        }
    }
}

// The direct ray's travel time from depth z_s up to the surface at epicentral distance x through
// flat layers of velocities v (ray theory): the ray parameter p solves
// x = Σ h·p·v/√(1 − p²v²), and t = Σ h/(v·√(1 − p²v²)), over the layers above the source.
double direct_ray_time_s(const std::vector<Layer>& crust, bool p_wave, double z_s, double x) {
    std::vector<std::pair<double, double>> legs;  // thickness crossed, velocity
    double top = 0.0, fastest = 0.0;
    for (const Layer& l : crust) {
        const double bottom = &l == &crust.back() ? INFINITY : top + l.thickness_km;
        const double crossed = std::min(bottom, z_s) - top;
        if (crossed <= 0.0) break;
        const double v = p_wave ? l.vp_km_s : l.vs_km_s;
        legs.emplace_back(crossed, v);
        fastest = std::max(fastest, v);
        top = bottom;
    }
    const auto offset = [&](double p) {
        double sum = 0.0;
        for (const auto& [h, v] : legs) sum += h * p * v / std::sqrt(1.0 - p * p * v * v);
        return sum;
    };
    double low = 0.0, high = 1.0 / fastest;
    for (int i = 0; i < 200; ++i) {
        const double middle = 0.5 * (low + high);
        (offset(middle) < x ? low : high) = middle;
    }
    double time = 0.0;
    for (const auto& [h, v] : legs) time += h / (v * std::sqrt(1.0 - low * low * v * v));
    return time;
}

// The demo's crust at 2 Hz: the far-field displacement of a step in moment is a pulse (the moment
// rate), which the zero-phase taper of the band leaves centred on the arrival. Direct P on the
// vertical and direct S on the transverse component must peak within one sample (0.05 s) of
// their ray-theory times.
TEST(FkAnalytic, direct_p_and_s_arrive_at_their_ray_theory_times) {
    const double depth = 10.0, distance = 20.0, azimuth = 30.0;
    const RecordRequest request{0.05, 12.0, 2.0};
    const Geometry g{depth, 0.0, {{distance, azimuth}}};
    const DoubleCouple strike_slip{0.0, 90.0, 0.0, 1e23};
    const Accuracy acc = korvex::fk::choose_accuracy(demo_crust, g, request);
    const auto u = korvex::fk::point_source_displacement(demo_crust, g, strike_slip, request, acc);
    const std::size_t n = korvex::fk::record_samples(request);
    const double a = azimuth * degree;
    std::vector<double> vertical(n), transverse(n);
    for (std::size_t j = 0; j < n; ++j) {
        vertical[j] = u[2 * n + j];
        transverse[j] = u[j] * std::cos(a) - u[n + j] * std::sin(a);
    }
    const auto peak_time = [&](const std::vector<double>& v, double expected) {
        std::size_t best = 0;
        for (std::size_t j = 1; j + 1 < n; ++j) {
            const double t = static_cast<double>(j) * request.dt_s;
            if (std::abs(t - expected) < 0.5 && std::abs(v[j]) > std::abs(v[best])) best = j;
        }
        return static_cast<double>(best) * request.dt_s;
    };
    for (const auto& [name, p_wave, trace] :
         {std::tuple{"P", true, &vertical}, std::tuple{"S", false, &transverse}}) {
        const double ray = direct_ray_time_s(demo_crust, p_wave, depth, distance);
        const double peak = peak_time(*trace, ray);
        std::printf("direct %s: ray theory %.3f s, pulse peak %.3f s\n", name, ray, peak);
        EXPECT_LE(std::abs(peak - ray), request.dt_s) << name;
    }
}

// The downward surface displacement of a downward step force F on a Poisson half-space (λ = μ)
// is F/(π μ r)·G(τ), τ = β t/r (Pekeris 1955): zero before the P wave at τ = 1/√3, the sum of
// square roots below up to the S wave at τ = 1, one of them alone up to the Rayleigh wave at
// τ = γ = √(3 + √3)/2, where it is singular, and Boussinesq's static 3/8 after it.
constexpr double sqrt3 = std::numbers::sqrt3;
const double rayleigh_tau = std::sqrt((3.0 + sqrt3) / 4.0);
const double rayleigh_weight = std::sqrt(3.0 * sqrt3 + 5.0);

double pekeris_before_s(double tau) {
    return (6.0 - std::sqrt(3.0 / (tau * tau - 0.25)) -
            rayleigh_weight / std::sqrt(rayleigh_tau * rayleigh_tau - tau * tau) +
            std::sqrt((3.0 * sqrt3 - 5.0) / (tau * tau - (3.0 - sqrt3) / 4.0))) /
           32.0;
}

// G·dτ/ds between the S and the Rayleigh wave for τ = γ − s², where the singularity cancels.
double pekeris_after_s(double s) {
    const double tau = rayleigh_tau - s * s;
    return (12.0 * s - 2.0 * rayleigh_weight / std::sqrt(rayleigh_tau + tau)) / 16.0;
}

// ∫ f(x) dx over [a, b] by the 8-point Gauss–Legendre rule on `panels` panels.
template <typename F>
cplx gauss(const F& f, double a, double b, int panels) {
    static constexpr std::array<double, 4> x{0.1834346424956498, 0.5255324099163290,
                                             0.7966664774136267, 0.9602898564975363};
    static constexpr std::array<double, 4> w{0.3626837833783620, 0.3137066458778873,
                                             0.2223810344533745, 0.1012285362903763};
    const double width = (b - a) / panels;
    cplx sum = 0.0;
    for (int p = 0; p < panels; ++p) {
        const double middle = a + (p + 0.5) * width;
        for (std::size_t i = 0; i < x.size(); ++i)
            sum += 0.5 * width * w[i] *
                   (f(middle - 0.5 * width * x[i]) + f(middle + 0.5 * width * x[i]));
    }
    return sum;
}

// ∫ G(τ) e^{−i a τ} dτ over τ ≥ 0, a = Ω r/β: G is smooth between its arrivals once the
// Rayleigh singularity is taken out by τ = γ − s².
cplx pekeris_spectrum(cplx a) {
    const cplx i(0.0, 1.0);
    const auto phase = [&](double tau) { return std::exp(-i * a * tau); };
    const cplx p_to_s =
        gauss([&](double tau) { return pekeris_before_s(tau) * phase(tau); }, 1.0 / sqrt3, 1.0, 64);
    const cplx s_to_rayleigh =
        gauss([&](double s) { return pekeris_after_s(s) * phase(rayleigh_tau - s * s); }, 0.0,
              std::sqrt(rayleigh_tau - 1.0), 64);
    return p_to_s + s_to_rayleigh + 3.0 / 8.0 * phase(rayleigh_tau) / (i * a);
}

// The closed form's branches must join: G is zero at the P wave and continuous at the S wave, which
// a mistyped constant in either branch would break.
TEST(FkAnalytic, pekeris_reference_is_continuous_at_the_s_wave_and_zero_at_the_p_wave) {
    EXPECT_NEAR(pekeris_before_s(1.0 / sqrt3), 0.0, 1e-12);
    const double s_at_s_wave = std::sqrt(rayleigh_tau - 1.0);
    EXPECT_NEAR(pekeris_before_s(1.0), pekeris_after_s(s_at_s_wave) / (2.0 * s_at_s_wave), 1e-12);
}

// A vertical force 20 m below the surface of a Poisson half-space against Pekeris's force on the
// surface, both band-limited by the kernel's taper and inverted by the same damped transform. The
// depth keeps the wavenumber sum convergent (it decays as e^{−k·20 m}); the difference it makes
// grows with it (at 5 km: 0.26 % of the peak at 10 m, 0.50 % at 20 m). The closed form's spectrum
// is a Gauss rule of 512 nodes per branch.
TEST(FkAnalytic, vertical_force_matches_lambs_problem_on_a_poisson_half_space) {
    const double vs = 3.5, vp = vs * sqrt3, rho = 2.7, force_dyn = 1e20;
    const std::vector<Layer> crust{{0.0, vp, vs, rho, lossless, lossless}};
    const double mu_cgs = rho * vs * vs * 1e10;
    const RecordRequest request{0.05, 4.0, 2.0};
    const Geometry g{0.02, 0.0, {{5.0, 0.0}, {10.0, 120.0}}};
    const Accuracy acc = korvex::fk::choose_accuracy(crust, g, request);
    const auto kernel = korvex::fk::vertical_force_displacement(crust, g, force_dyn, request, acc);
    const std::size_t n_sample = korvex::fk::record_samples(request), ns = g.stations.size();
    const std::size_t n_frequency =
        static_cast<std::size_t>(std::floor(request.fmax_hz * acc.window_s)) + 1;
    for (std::size_t s = 0; s < ns; ++s) {
        const double distance_km = g.stations[s].distance_km;
        SCOPED_TRACE(distance_km);
        const double scale = force_dyn / (pi * mu_cgs * distance_km * 1e5);
        const double time_per_tau = distance_km / vs;
        std::vector<cplx> spectrum(n_frequency);
        for (std::size_t n = 0; n < n_frequency; ++n) {
            const double f = static_cast<double>(n) / acc.window_s;
            const cplx omega(2.0 * pi * f, -acc.sigma_per_s);
            spectrum[n] = -korvex::fk::band_taper(f, request.fmax_hz) * scale * time_per_tau *
                          pekeris_spectrum(omega * time_per_tau);
        }
        const auto up = korvex::fk::damped_inverse(spectrum, n_frequency, {-3.0 / 8.0 * scale}, acc,
                                                   request.dt_s, n_sample);
        double worst = 0.0, peak = 0.0;
        for (std::size_t j = 0; j < n_sample; ++j) {
            worst = std::max(worst, std::abs(kernel[(2 * ns + s) * n_sample + j] - up[j]));
            peak = std::max(peak, std::abs(up[j]));
        }
        std::printf("Lamb's problem, %g km: largest error of the vertical %.3g of its peak\n",
                    distance_km, worst / peak);
        // 3 %: the band-limited pulses differ by the source's depth and the wavenumber sum alone
        // (measured: 0.50 % at 5 km, 0.82 % at 10 km).
        EXPECT_LT(worst / peak, 0.03);
    }
}

// The static surface displacement of a vertical force F (down) at depth c in a half-space (Mindlin
// 1936), with R = √(r² + c²): radial −F·r/(4πμ)·(c/R³ + (1 − 2ν)/(R(R + c))), down
// F/(4πμ)·(2(1 − ν)/R + c²/R³). It checks the radial part of the force's source, which Lamb's
// problem above checks on the vertical only, and a ν other than 1/4.
TEST(FkAnalytic, vertical_force_static_offset_matches_the_buried_point_force) {
    const double vp = 6.5, vs = 3.5, rho = 2.7, force_dyn = 1e20;
    const std::vector<Layer> crust{{0.0, vp, vs, rho, lossless, lossless}};
    const double mu_cgs = rho * vs * vs * 1e10, lambda_cgs = rho * vp * vp * 1e10 - 2.0 * mu_cgs;
    const double nu = lambda_cgs / (2.0 * (lambda_cgs + mu_cgs));
    for (double depth_km : {0.05, 2.0, 8.0}) {
        const Geometry g{depth_km, 0.0, {{0.5, 0.0}, {5.0, 0.0}, {20.0, 120.0}}};
        const auto kernel = korvex::fk::vertical_force_static(crust, g, force_dyn);
        const std::size_t ns = g.stations.size();
        for (std::size_t s = 0; s < ns; ++s) {
            const double r = g.stations[s].distance_km * 1e5, c = depth_km * 1e5;
            const double az = g.stations[s].azimuth_deg * degree, big_r = std::hypot(r, c);
            const double scale = force_dyn / (4.0 * pi * mu_cgs);
            const double radial =
                -scale * r * (c / std::pow(big_r, 3) + (1.0 - 2.0 * nu) / (big_r * (big_r + c)));
            const double down = scale * (2.0 * (1.0 - nu) / big_r + c * c / std::pow(big_r, 3));
            const Vec exact{radial * std::sin(az), radial * std::cos(az), -down};
            const double size = std::hypot(radial, down);
            double worst = 0.0;
            for (std::size_t k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(kernel[k * ns + s] - exact[k]) / size);
            std::printf("static force, %g km deep, %g km: largest error %.3g of |u| = %.4g cm\n",
                        depth_km, r / 1e5, worst, size);
            // 1e-6: the static integral's Gauss rule is exact to rounding (measured: below 2e-14).
            EXPECT_LT(worst, 1e-6) << depth_km << " km deep, station " << s;
        }
    }
}

// The Moho head wave's travel time to the surface at epicentral distance x (ray theory): along the
// top of the half-space at its P velocity v_n, with the legs h·√(1/v² − 1/v_n²) down from the
// source to the Moho and up from it to the surface.
double head_wave_time_s(const std::vector<Layer>& crust, double z_s, double x) {
    const double p = 1.0 / crust.back().vp_km_s;
    double time = x * p, top = 0.0;
    for (std::size_t i = 0; i + 1 < crust.size(); ++i) {
        const double h = crust[i].thickness_km, v = crust[i].vp_km_s;
        const double below_source = std::clamp(top + h - z_s, 0.0, h);
        time += (h + below_source) * std::sqrt(1.0 / (v * v) - p * p);
        top += h;
    }
    return time;
}

struct HeadWaveCase {
    const char* name;
    std::vector<Layer> crust;
    double depth_km;
    double distance_km;
    double duration_s;  // past the S arrival, as the kernel requires
};

// The head wave carries the time integral of the wave that excites it (Červený & Ravindra 1971):
// for a step in moment its displacement is a step at the onset, which the zero-phase taper of the
// band smooths symmetrically, so its velocity is a pulse centred on the onset. The velocity's peak
// is thus the onset by the same measure as the direct waves' displacement peaks; the half-height
// of the displacement also depends on the level the step reaches, which the reverberations of the
// demo crust's soft top and the direct P's side lobes move (at 220 km: 33.42 s against 33.54 s).
// A crust of the demo's Moho depth and the velocities on either side of it, source 25 km deep, at
// 210 km where the head wave leads the direct P by 2.3 s; the demo crust itself, source 10 km deep,
// at 220 km in the full sweep.
TEST(FkAnalytic, moho_head_wave_onset_is_at_its_ray_theory_time) {
    std::vector<HeadWaveCase> cases{
        {"one crustal layer",
         {{32.0, 6.5, 3.75, 2.85, lossless, lossless}, {0.0, 7.8, 4.5, 3.3, lossless, lossless}},
         25.0,
         210.0,
         64.0}};
    if (full_sweep()) cases.push_back({"demo crust", demo_crust, 10.0, 220.0, 70.0});
    const double azimuth = 45.0;
    const DoubleCouple strike_slip{0.0, 90.0, 0.0, 1e23};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double depth = c.depth_km;
        const double ray = head_wave_time_s(c.crust, depth, c.distance_km);
        ASSERT_LT(ray, direct_ray_time_s(c.crust, true, depth, c.distance_km) - 1.0);
        const RecordRequest request{0.05, c.duration_s, 2.0};
        const Geometry g{depth, 0.0, {{c.distance_km, azimuth}}};
        const Accuracy acc = korvex::fk::choose_accuracy(c.crust, g, request);
        const auto u =
            korvex::fk::point_source_displacement(c.crust, g, strike_slip, request, acc, 2);
        const std::size_t n = korvex::fk::record_samples(request);
        const double* vertical = &u[2 * n];
        std::size_t peak = 0;
        double fastest = 0.0;
        for (std::size_t j = 1; j + 1 < n; ++j) {
            const double t = static_cast<double>(j) * request.dt_s;
            const double velocity = (vertical[j + 1] - vertical[j - 1]) / (2.0 * request.dt_s);
            if (std::abs(t - ray) < 0.5 && std::abs(velocity) > fastest) {
                fastest = std::abs(velocity);
                peak = j;
            }
        }
        const double onset = static_cast<double>(peak) * request.dt_s;
        std::printf("Moho head wave, %s, %g km: ray theory %.3f s, velocity peak %.3f s\n", c.name,
                    c.distance_km, ray, onset);
        EXPECT_LE(std::abs(onset - ray), request.dt_s);
    }
}

}  // namespace
