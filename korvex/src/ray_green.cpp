#include "ray_green.hpp"

#include <cmath>

#include "ray.hpp"

namespace korvex::ray {

using state::RayState;
using state::VelocityModel;

namespace {

// The branch cut and the test for a real ray parameter.
constexpr double real_axis_tolerance = 1e-8;
// The search stops once the ray lands this close to the station, in km.
constexpr double range_tolerance_km = 0.01;
constexpr int max_midpoints = 40;
// Keeps the secant finite for grazing rays: the 32-bit value of 0.999999.
constexpr double max_sine = 0.9999989867210388;
// Replaces a zero path length so that later divisions by the distance stay finite: 0.001 as a
// 32-bit float.
constexpr double min_path_km = 0.0010000000474974513;

// (eta * n) * h, formed component by component.
std::complex<double> scaled(std::complex<double> eta, float count, double thickness_km) {
    const double n = count;
    return {eta.real() * n * thickness_km, eta.imag() * n * thickness_km};
}

// (n h + 0i) / eta as numerator times the conjugate of eta over |eta|^2.
std::complex<double> divided(double count_thickness, std::complex<double> eta) {
    const double norm = eta.real() * eta.real() + eta.imag() * eta.imag();
    return {(count_thickness * eta.real()) / norm, (count_thickness * -eta.imag()) / norm};
}

double secant(double ray_parameter, double shear_velocity_km_s) {
    double sine = ray_parameter * shear_velocity_km_s;
    if (sine >= 1) sine = max_sine;
    return 1 / std::sqrt(1 - sine * sine);
}

}  // namespace

std::complex<double> vertical_slowness(std::complex<double> ray_parameter, double velocity_km_s) {
    const double a = ray_parameter.real();
    const double b = ray_parameter.imag();
    const double w_re = (1 / (velocity_km_s * velocity_km_s) - a * a) + b * b;
    const double w_im = (-2 * b) * a;

    double theta;
    if (std::abs(b) < real_axis_tolerance) {
        theta = w_re < 0 ? 1.5707963267948966 : 0.0;
    } else {
        theta = 0.5 * std::atan2(w_im, w_re);
    }
    const double r = std::sqrt(std::sqrt(w_re * w_re + w_im * w_im));
    double s = std::sin(theta);
    double c = std::cos(theta);
    if (c <= 0 || s > real_axis_tolerance) {
        s = -s;
        c = -c;
    }
    return {r * c, r * s};
}

std::complex<double> cagniard_time(const RayState& state, const VelocityModel& vmod,
                                   std::complex<double> ray_parameter, double range_km) {
    std::complex<double> sum = 0;
    for (const TraversedLayer t : traversed_layers(state, vmod)) {
        const double h = t.layer.thickness_km;
        const std::complex<double> eta_p =
            t.p > 0 ? vertical_slowness(ray_parameter, t.layer.vp_km_s) : 0;
        const std::complex<double> eta_s =
            t.s > 0 ? vertical_slowness(ray_parameter, t.layer.vsh_km_s) : 0;
        const std::complex<double> term_p = scaled(eta_p, t.p, h);
        const std::complex<double> term_s = scaled(eta_s, t.s, h);
        sum = {(sum.real() + term_p.real()) + term_s.real(),
               (sum.imag() + term_p.imag()) + term_s.imag()};
    }
    const double a = ray_parameter.real();
    const double b = ray_parameter.imag();
    return {a * range_km + sum.real(), b * range_km + sum.imag()};
}

std::complex<double> cagniard_time_derivative(const RayState& state, const VelocityModel& vmod,
                                              std::complex<double> ray_parameter, double range_km) {
    double sum_re = 0;
    double sum_im = 0;
    for (const TraversedLayer t : traversed_layers(state, vmod)) {
        const double h = t.layer.thickness_km;
        if (t.p != 0) {
            const auto term = divided(static_cast<double>(t.p) * h,
                                      vertical_slowness(ray_parameter, t.layer.vp_km_s));
            sum_re += term.real();
            sum_im += term.imag();
        }
        if (t.s != 0) {
            const auto term = divided(static_cast<double>(t.s) * h,
                                      vertical_slowness(ray_parameter, t.layer.vsh_km_s));
            sum_re += term.real();
            sum_im += term.imag();
        }
    }
    const double a = ray_parameter.real();
    const double b = ray_parameter.imag();
    return {range_km - (a * sum_re - b * sum_im), -(a * sum_im + b * sum_re)};
}

StationaryRay stationary_ray_parameter(const RayState& state, const VelocityModel& vmod,
                                       double range_km) {
    // Comparisons written as "greater than" so that a NaN velocity never wins.
    double fastest = 0;
    for (const TraversedLayer t : traversed_layers(state, vmod)) {
        if (t.p > 0 && t.layer.vp_km_s > fastest) fastest = t.layer.vp_km_s;
        if (t.s > 0 && t.layer.vsh_km_s > fastest) fastest = t.layer.vsh_km_s;
    }
    // dT/dp falls from x at p = 0 towards -infinity at 1/fastest, so [0, p_max] brackets the root
    // unless the station lies beyond the most grazing ray.
    const double p_max = 1 / fastest - 1e-9;

    double p = p_max;
    if (cagniard_time_derivative(state, vmod, p_max, range_km).real() < 0) {
        double lo = 0;
        double hi = p_max;
        for (int i = 0; i < max_midpoints; ++i) {
            p = (lo + hi) * 0.5;
            const double d = cagniard_time_derivative(state, vmod, p, range_km).real();
            if (std::abs(d) <= range_tolerance_km) break;
            if (d > 0) {
                lo = p;
            } else {
                hi = p;
            }
        }
    }
    return StationaryRay{p, cagniard_time(state, vmod, p, range_km).real()};
}

Spreading geometric_spreading(const RayState& state, const VelocityModel& vmod,
                              double source_depth_km, double ray_parameter,
                              state::Direction takeoff) {
    const auto& layers = state.rays.layer_indices;
    const std::uint64_t src = layers[0];

    // The top of the source layer is measured from the top of layer 1 here.
    double top = 0;
    for (std::uint64_t k = 1; k < src; ++k) top += vmod[k].thickness_km;
    const double leg = takeoff == state::Direction::Down
                           ? (top + vmod[src].thickness_km) - source_depth_km
                           : source_depth_km - top;

    const state::Layer& source = vmod[src];
    const double source_length = leg * secant(ray_parameter, source.vsh_km_s);
    double path = source_length;
    float q = static_cast<float>((source_length / source.vsh_km_s) /
                                 static_cast<double>(source.attenuation_s));
    for (std::size_t i = 1; i < layers.size(); ++i) {
        const state::Layer& layer = vmod[layers[i]];
        const double length = secant(ray_parameter, layer.vsh_km_s) * layer.thickness_km;
        path = path + length;
        q = static_cast<float>((length / layer.vsh_km_s) /
                                   static_cast<double>(layer.attenuation_s) +
                               static_cast<double>(q));
    }
    if (path == 0) path = min_path_km;
    return Spreading{path, q};
}

GreenFunction green_function(RayState& state, const VelocityModel& vmod, float src_depth_km,
                             float range_km, std::int32_t ray_type, state::WaveMode wave_mode) {
    const double receiver_depth = vmod[0].thickness_km;
    // A source above the receiver has no path of its own; it is taken to lie on the top of
    // layer 1, and source_layer then moves it into layer 1 like any source on an interface.
    double depth = src_depth_km;
    if (depth < receiver_depth) depth = receiver_depth;
    const SourcePosition source = source_layer(vmod, depth);

    RayPath path(state.rays, wave_mode);
    const RayShape shape = RayShape::from_ray_type(ray_type);
    trace_path(path, vmod, source.layer, shape);
    build_ray_path(state, vmod, source.depth_km, receiver_depth);

    const StationaryRay ray = stationary_ray_parameter(state, vmod, range_km);
    const Spreading spreading =
        geometric_spreading(state, vmod, source.depth_km, ray.ray_parameter, shape.takeoff());
    return GreenFunction{
        .rp0 = static_cast<float>(ray.ray_parameter),
        .stime = static_cast<float>(ray.time_s),
        .rpath = static_cast<float>(spreading.path_km),
        .qbar = spreading.qbar,
    };
}

}  // namespace korvex::ray
