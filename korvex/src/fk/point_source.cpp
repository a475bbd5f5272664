#include "point_source.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <sstream>
#include <numbers>

#include "damped_transform.hpp"
#include "layer_basis.hpp"
#include "moment_tensor.hpp"
#include "wavenumber_sum.hpp"

namespace korvex::fk {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
// The transform window is this many times the record, so that the motion after the record
// (surface waves, coda, the approach to the static offset) wraps only into its damped tail.
constexpr double window_per_duration = 2.0;
// σ·window: e^{−σT} = e^{−5} leaves 0.7 % of what wraps, which the static correction removes
// for the static part; the record's last sample is amplified e^{σ·duration} = e^{2.5} ≈ 12 times.
constexpr double sigma_window = 5.0;
// The discrete sum adds rings of image sources 2π/Δk apart. Their waves must reach the farthest
// station no earlier than this many windows, so that what wraps into the record is damped by
// e^{−σ·2T} = e^{−10} (with one window, the images left 0.6 % errors in the whole-space check).
constexpr double image_windows = 2.0;
// Largest wavenumber: the propagating band up to this multiple of ω_max/β_min, plus the
// evanescent tail down to e^{−30} of the decay exp(−k·|z_s − z_r|).
constexpr double propagating_margin = 1.5;
constexpr double evanescent_decay = 30.0;
// The static integrand decays as e^{−k·|z_s − z_r|} with no propagating part; e^{−40}.
constexpr double static_decay = 40.0;
// Wavenumber × frequency evaluations above which a request is refused as too costly.
constexpr double max_evaluations = 4e8;
// The record must hold the S arrival at the farthest station; the S time is estimated along a
// straight ray at the slowest S velocity between the source and the receiver.
constexpr double min_frequency_steps = 4.0;

// Concatenates values as text, numbers in their shortest usual form.
template <typename... Parts>
std::string words(const Parts&... parts) {
    std::ostringstream text;
    (text << ... << parts);
    return text.str();
}

double slowest_shear_above(const std::vector<Layer>& crust, double depth_km) {
    double slowest = crust.front().vs_km_s, top = 0.0;
    for (const Layer& layer : crust) {
        if (top > depth_km) break;
        slowest = std::min(slowest, layer.vs_km_s);
        top += layer.thickness_km;
    }
    return slowest;
}

double fastest_velocity(const std::vector<Layer>& crust) {
    double fastest = 0.0;
    for (const Layer& layer : crust) fastest = std::max(fastest, layer.vp_km_s);
    return fastest;
}

double slowest_shear(const std::vector<Layer>& crust) {
    double slowest = crust.front().vs_km_s;
    for (const Layer& layer : crust) slowest = std::min(slowest, layer.vs_km_s);
    return slowest;
}

double farthest_distance_km(const Geometry& g) {
    double farthest = 0.0;
    for (const Station& s : g.stations) farthest = std::max(farthest, s.distance_km);
    return farthest;
}

void check_geometry(const Geometry& g) {
    if (!(g.source_depth_km > 0.0) || !std::isfinite(g.source_depth_km))
        throw RequestError(
            words("depth_km must be a positive depth below the surface; got ", g.source_depth_km));
    if (!(g.receiver_depth_km >= 0.0) || !std::isfinite(g.receiver_depth_km))
        throw RequestError("the receiver depth must be at or below the surface");
    if (std::abs(g.source_depth_km - g.receiver_depth_km) < 1e-3)
        throw RequestError("the receiver must not lie at the source's depth");
    for (const Station& s : g.stations)
        if (!(s.distance_km >= 0.0) || !std::isfinite(s.distance_km) ||
            !std::isfinite(s.azimuth_deg))
            throw RequestError(
                words("distance_km and azimuth_deg must be finite, distances not negative; got ",
                      s.distance_km, " km, ", s.azimuth_deg, "°"));
}

void check_request(const RecordRequest& r) {
    if (!(r.dt_s > 0.0) || !std::isfinite(r.dt_s))
        throw RequestError(words("dt must be a positive time step in s; got ", r.dt_s));
    if (!(r.duration_s > 0.0) || !std::isfinite(r.duration_s))
        throw RequestError(words("duration_s must be positive; got ", r.duration_s));
    if (!(r.fmax_hz > 0.0) || !std::isfinite(r.fmax_hz))
        throw RequestError(words("fmax_hz must be positive; got ", r.fmax_hz));
    if (r.fmax_hz > 0.5 / r.dt_s)
        throw RequestError(words("fmax_hz ", r.fmax_hz, " Hz is above the Nyquist frequency ",
                                 0.5 / r.dt_s, " Hz of dt ", r.dt_s, " s: lower fmax_hz or dt"));
    if (r.fmax_hz * r.duration_s * window_per_duration < min_frequency_steps)
        throw RequestError(words("fmax_hz ", r.fmax_hz, " Hz spans fewer than ",
                                 min_frequency_steps, " frequency steps of a ", r.duration_s,
                                 " s record: raise fmax_hz or duration_s"));
}

void check_arrivals(const std::vector<Layer>& crust, const Geometry& g, const RecordRequest& r) {
    const double depth = std::max(g.source_depth_km, g.receiver_depth_km);
    const double dz = g.source_depth_km - g.receiver_depth_km;
    const double r_km = farthest_distance_km(g);
    const double s_time = std::hypot(r_km, dz) / slowest_shear_above(crust, depth);
    if (s_time > r.duration_s)
        throw RequestError(words("duration_s ", r.duration_s,
                                 " s is shorter than the S arrival at the farthest station (",
                                 s_time, " s at ", r_km, " km): give duration_s of at least ",
                                 std::ceil(s_time)));
}

std::vector<double> distances_of(const Geometry& g) {
    std::vector<double> d;
    for (const Station& s : g.stations) d.push_back(s.distance_km);
    return d;
}

// The spectra, [component][station][frequency], of the damped displacement u(t)·e^{−σt} for a
// step in moment, band-tapered.
std::vector<cplx> damped_spectra(const std::vector<Layer>& crust, const Geometry& g,
                                 const DoubleCouple& source, const RecordRequest& request,
                                 const Accuracy& a, std::size_t n_frequency) {
    const std::size_t n_station = g.stations.size();
    const WavenumberGrid grid = discrete_grid(a.wavenumber_step_per_km, a.wavenumber_max_per_km);
    const BesselTable bessel = bessel_table(grid, distances_of(g));
    std::vector<StationTensor> tensors;
    for (const Station& s : g.stations) tensors.push_back(station_tensor(source, s.azimuth_deg));
    std::vector<cplx> spectra(3 * n_station * n_frequency);
    for (std::size_t n = 0; n < n_frequency; ++n) {
        const double omega_real = two_pi * static_cast<double>(n) / a.window_s;
        const cplx omega(omega_real, -a.sigma_per_s);
        const Stack stack =
            split_stack(crust, g.source_depth_km, g.receiver_depth_km, omega_real, false);
        const auto sums = green_sums(stack, grid, bessel, omega);
        const Medium& at_source = stack.layers[stack.source_index];
        const cplx step =
            band_taper(omega_real / two_pi, request.fmax_hz) / (cplx(0.0, 1.0) * omega);
        for (std::size_t s = 0; s < n_station; ++s) {
            const auto rtz =
                station_displacement(sums[s], tensors[s], at_source.mu, at_source.lambda);
            const auto enu = east_north_up(rtz, g.stations[s].azimuth_deg);
            for (std::size_t c = 0; c < 3; ++c)
                spectra[(c * n_station + s) * n_frequency + n] = enu[c] * step;
        }
    }
    return spectra;
}

}  // namespace

void check_crust(const std::vector<Layer>& crust) {
    if (crust.empty()) throw RequestError("crust has no layers: give at least the half-space");
    for (std::size_t i = 0; i < crust.size(); ++i) {
        const Layer& l = crust[i];
        const bool half_space = i + 1 == crust.size();
        const auto where = words("crust layer ", i + 1);
        const double values[] = {l.vp_km_s, l.vs_km_s, l.density_g_cm3, l.qp, l.qs};
        for (double v : values)
            if (!std::isfinite(v))
                throw RequestError(where + ": every value must be a finite number");
        if (!half_space && !(l.thickness_km > 0.0 && std::isfinite(l.thickness_km)))
            throw RequestError(
                words(where, ": thickness_km must be positive; got ", l.thickness_km));
        if (!(l.vs_km_s > 0.0))
            throw RequestError(
                words(where, ": vsh_km_s must be positive (no fluid layers); got ", l.vs_km_s));
        if (!(l.vs_km_s < l.vp_km_s))
            throw RequestError(
                words(where, ": vsh_km_s ", l.vs_km_s, " must be below vp_km_s ", l.vp_km_s));
        if (!(l.density_g_cm3 > 0.0))
            throw RequestError(
                words(where, ": density_g_cm3 must be positive; got ", l.density_g_cm3));
        if (!(l.qp > 0.0) || !(l.qs > 0.0))
            throw RequestError(
                words(where, ": quality_factor_p and quality_factor_s must be positive; got ", l.qp,
                      " and ", l.qs));
    }
}

std::size_t record_samples(const RecordRequest& request) {
    return static_cast<std::size_t>(std::llround(request.duration_s / request.dt_s));
}

Accuracy choose_accuracy(const std::vector<Layer>& crust, const Geometry& geometry,
                         const RecordRequest& request) {
    check_crust(crust);
    check_geometry(geometry);
    check_request(request);
    check_arrivals(crust, geometry, request);
    Accuracy a{};
    a.n_time = 2 * static_cast<std::size_t>(
                       std::ceil(window_per_duration * request.duration_s / request.dt_s / 2.0));
    a.window_s = static_cast<double>(a.n_time) * request.dt_s;
    a.sigma_per_s = sigma_window / a.window_s;
    const double images_km =
        farthest_distance_km(geometry) + image_windows * fastest_velocity(crust) * a.window_s;
    a.wavenumber_step_per_km = two_pi / images_km;
    const double dz = std::abs(geometry.source_depth_km - geometry.receiver_depth_km);
    a.wavenumber_max_per_km = propagating_margin * two_pi * request.fmax_hz / slowest_shear(crust) +
                              evanescent_decay / dz;
    const double evaluations =
        a.wavenumber_max_per_km / a.wavenumber_step_per_km * (request.fmax_hz * a.window_s + 1.0);
    if (evaluations > max_evaluations)
        throw RequestError(words(
            "the request needs ", evaluations, " wavenumber-frequency evaluations (at most ",
            max_evaluations, "): shorten duration_s, lower fmax_hz, or place the source deeper"));
    return a;
}

std::vector<double> point_source_static(const std::vector<Layer>& crust, const Geometry& geometry,
                                        const DoubleCouple& source) {
    check_crust(crust);
    check_geometry(geometry);
    const double dz = std::abs(geometry.source_depth_km - geometry.receiver_depth_km);
    const double farthest = farthest_distance_km(geometry);
    // Eight Gauss nodes per panel no wider than a third of a Bessel half-period or half the decay
    // length: the rule is then exact to far below the 1e-6 the checks need.
    const double panel = std::min(dz / 2.0, farthest > 0.0 ? 1.0 / farthest : dz);
    const WavenumberGrid grid = quadrature_grid(panel, static_decay / dz);
    const BesselTable bessel = bessel_table(grid, distances_of(geometry));
    const Stack stack =
        split_stack(crust, geometry.source_depth_km, geometry.receiver_depth_km, 0.0, true);
    const auto sums = green_sums(stack, grid, bessel, 0.0);
    const Medium& at_source = stack.layers[stack.source_index];
    const std::size_t n_station = geometry.stations.size();
    std::vector<double> out(3 * n_station);
    for (std::size_t s = 0; s < n_station; ++s) {
        const Station& st = geometry.stations[s];
        const auto rtz = station_displacement(sums[s], station_tensor(source, st.azimuth_deg),
                                              at_source.mu, at_source.lambda);
        const auto enu = east_north_up(rtz, st.azimuth_deg);
        for (std::size_t c = 0; c < 3; ++c) out[c * n_station + s] = enu[c].real();
    }
    return out;
}

std::vector<double> point_source_displacement(const std::vector<Layer>& crust,
                                              const Geometry& geometry, const DoubleCouple& source,
                                              const RecordRequest& request,
                                              const Accuracy& accuracy) {
    const std::size_t n_half = accuracy.n_time / 2 + 1;
    const std::size_t n_frequency = std::min(
        n_half, static_cast<std::size_t>(std::floor(request.fmax_hz * accuracy.window_s)) + 1);
    const auto spectra = damped_spectra(crust, geometry, source, request, accuracy, n_frequency);
    const auto statics = point_source_static(crust, geometry, source);
    return damped_inverse(spectra, n_frequency, statics, accuracy, request.dt_s,
                          record_samples(request));
}

}  // namespace korvex::fk
