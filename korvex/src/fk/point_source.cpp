#include "point_source.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>

#include "green_table.hpp"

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
// Largest wavenumber: where the waves of the highest frequency have decayed by e^{−30} between
// the source and the receiver, Σ ν_β(k)·h over the layers between them (S decays slowest). A
// bound from the slowest velocity anywhere (1.5·ω/β_min + 30/|z_s − z_r|) took the demo crust's
// 30 m surface layer at 0.76 km/s for the whole path and tripled the wavenumbers summed.
constexpr double evanescent_decay = 30.0;
// Wavenumber × frequency evaluations above which a request is refused as too costly.
constexpr double max_evaluations = 4e8;
// The band must span at least this many frequency steps of the transform window.
constexpr double min_frequency_steps = 4.0;

// Concatenates values as text, numbers in their shortest usual form.
template <typename... Parts>
std::string words(const Parts&... parts) {
    std::ostringstream text;
    (text << ... << parts);
    return text.str();
}

// The S wave's vertical time between two depths, and the S velocity at a depth.
double vertical_shear_time_s(const std::vector<Layer>& crust, double z_top, double z_bottom) {
    double time = 0.0, top = 0.0;
    for (std::size_t i = 0; i < crust.size(); ++i) {
        const double bottom = i + 1 == crust.size() ? INFINITY : top + crust[i].thickness_km;
        const double overlap = std::min(bottom, z_bottom) - std::max(top, z_top);
        if (overlap > 0.0) time += overlap / crust[i].vs_km_s;
        top = bottom;
    }
    return time;
}

double shear_velocity_at(const std::vector<Layer>& crust, double depth_km) {
    double top = 0.0;
    for (std::size_t i = 0; i + 1 < crust.size(); ++i) {
        top += crust[i].thickness_km;
        if (depth_km < top) return crust[i].vs_km_s;
    }
    return crust.back().vs_km_s;
}

double fastest_velocity(const std::vector<Layer>& crust) {
    double fastest = 0.0;
    for (const Layer& layer : crust) fastest = std::max(fastest, layer.vp_km_s);
    return fastest;
}

// Σ Re ν_β·h over the depths between z_top and z_bottom, for elastic S velocities at ω.
double evanescent_decay_between(const std::vector<Layer>& crust, double z_top, double z_bottom,
                                double k, double omega) {
    double decay = 0.0, top = 0.0;
    for (std::size_t i = 0; i < crust.size(); ++i) {
        const bool half_space = i + 1 == crust.size();
        const double bottom = half_space ? INFINITY : top + crust[i].thickness_km;
        const double overlap = std::min(bottom, z_bottom) - std::max(top, z_top);
        const double kb = omega / crust[i].vs_km_s;
        if (overlap > 0.0 && k > kb) decay += std::sqrt(k * k - kb * kb) * overlap;
        top = bottom;
    }
    return decay;
}

double largest_wavenumber(const std::vector<Layer>& crust, const Geometry& g, double fmax_hz) {
    const double z_top = std::min(g.source_depth_km, g.receiver_depth_km);
    const double z_bottom = std::max(g.source_depth_km, g.receiver_depth_km);
    const double omega = two_pi * fmax_hz;
    const auto decay = [&](double k) {
        return evanescent_decay_between(crust, z_top, z_bottom, k, omega);
    };
    double high = evanescent_decay / (z_bottom - z_top);
    while (decay(high) < evanescent_decay) high *= 2.0;
    double low = 0.0;
    for (int i = 0; i < 60; ++i) {
        const double middle = 0.5 * (low + high);
        (decay(middle) < evanescent_decay ? low : high) = middle;
    }
    return high;
}

double farthest_distance_km(const Geometry& g) {
    double farthest = 0.0;
    for (const Station& s : g.stations) farthest = std::max(farthest, s.distance_km);
    return farthest;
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
    // The direct S estimated as the vertical time between the depths and the horizontal one at
    // the source's S velocity: a bound from the slowest layer on a straight ray took a 30 m
    // surface layer for the whole path (171 s instead of about 41 s at 130 km in the demo crust).
    const double r_km = farthest_distance_km(g);
    const double s_time =
        vertical_shear_time_s(crust, std::min(g.source_depth_km, g.receiver_depth_km),
                              std::max(g.source_depth_km, g.receiver_depth_km)) +
        r_km / shear_velocity_at(crust, g.source_depth_km);
    if (s_time > r.duration_s)
        throw RequestError(words("duration_s ", r.duration_s,
                                 " s is shorter than the S arrival at the farthest station (",
                                 s_time, " s at ", r_km, " km): give duration_s of at least ",
                                 std::ceil(s_time)));
}

}  // namespace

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
    a.wavenumber_max_per_km = largest_wavenumber(crust, geometry, request.fmax_hz);
    const double evaluations =
        a.wavenumber_max_per_km / a.wavenumber_step_per_km * (request.fmax_hz * a.window_s + 1.0);
    if (evaluations > max_evaluations)
        throw RequestError(words(
            "the request needs ", evaluations, " wavenumber-frequency evaluations (at most ",
            max_evaluations, "): shorten duration_s, lower fmax_hz, or place the source deeper"));
    return a;
}

namespace {

GreenTableRequest single_depth(const std::vector<Layer>& crust, const Geometry& geometry,
                               const RecordRequest& request, std::vector<Accuracy> accuracy) {
    GreenTableRequest r{crust,   geometry.receiver_depth_km, {geometry.source_depth_km}, {},
                        request, std::move(accuracy)};
    for (const Station& s : geometry.stations) r.distances_km.push_back(s.distance_km);
    return r;
}

std::vector<TableStation> one_distance_each(const Geometry& geometry) {
    std::vector<TableStation> stations;
    for (std::size_t i = 0; i < geometry.stations.size(); ++i)
        stations.push_back({i, geometry.stations[i].azimuth_deg});
    return stations;
}

}  // namespace

std::vector<double> point_source_static(const std::vector<Layer>& crust, const Geometry& geometry,
                                        const DoubleCouple& source) {
    check_crust(crust);
    check_geometry(geometry);
    const GreenTable t = static_green_table(single_depth(crust, geometry, {}, {}));
    return table_static(t, 0, one_distance_each(geometry), source);
}

std::vector<double> point_source_displacement(const std::vector<Layer>& crust,
                                              const Geometry& geometry, const DoubleCouple& source,
                                              const RecordRequest& request,
                                              const Accuracy& accuracy, unsigned threads) {
    check_crust(crust);
    check_geometry(geometry);
    const GreenTable t = green_table(single_depth(crust, geometry, request, {accuracy}), threads);
    return table_displacement(t, 0, one_distance_each(geometry), source);
}

}  // namespace korvex::fk
