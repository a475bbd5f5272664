// Ray parameter, travel time, path length and attenuation time of a layered ray, by the Cagniard
// method on the path and counts that ray.hpp builds.
//
// Notation: p = a + ib is the ray parameter (horizontal slowness, s/km), complex where the
// Cagniard time is continued off the real axis; x the epicentral range in km; for layer i, h_i its
// thickness (km), v_i its P or S velocity (km/s), n_i its fractional crossing count and
// eta_i(p) = sqrt(1/v_i^2 - p^2) its vertical slowness (s/km). The Cagniard time is
// T(p) = p x + sum_i n_i h_i eta_i(p) (s), and the geometric ray is the real p with dT/dp = 0,
// i.e. the p whose ray reaches x. beta is a layer's shear velocity, Q its shear quality factor.
// Ray parameters, times and sums are 64-bit; results and counts 32-bit.
#pragma once

#include <complex>
#include <cstdint>
#include <ranges>

#include "state.hpp"

namespace korvex::ray {

struct GreenFunction {
    float rp0 = 0;    // ray parameter of the geometric ray, s/km
    float stime = 0;  // travel time along it, s
    float rpath = 0;  // length of the ray path, km
    float qbar = 0;   // path attenuation time sum(length / beta) / Q, s
};

struct TraversedLayer {
    const state::Layer& layer;
    float p;  // P crossing count
    float s;  // S crossing count
};

// The layers 0 ... travel.deepest_layer of the path in state with their counts, computed lazily
// (no allocation). deepest_layer must be below the layer count and the count arrays' length.
inline auto traversed_layers(const state::RayState& state, const state::VelocityModel& vmod) {
    const state::Travel& travel = state.travel;
    return std::views::iota(std::uint64_t{0}, travel.deepest_layer + 1) |
           std::views::transform([&travel, &vmod](std::uint64_t i) {
               return TraversedLayer{vmod[i], travel.p_traversals[i], travel.s_traversals[i]};
           });
}

// eta = sqrt(1/v^2 - p^2) on the branch with Im eta <= 1e-8 |eta|: a real p beyond 1/v gives
// eta close to -i sqrt(p^2 - 1/v^2).
std::complex<double> vertical_slowness(std::complex<double> ray_parameter, double velocity_km_s);

std::complex<double> cagniard_time(const state::RayState& state, const state::VelocityModel& vmod,
                                   std::complex<double> ray_parameter, double range_km);

// dT/dp = x - p sum_i n_i h_i / eta_i(p): x less the range the ray of parameter p reaches.
std::complex<double> cagniard_time_derivative(const state::RayState& state,
                                              const state::VelocityModel& vmod,
                                              std::complex<double> ray_parameter, double range_km);

struct StationaryRay {
    double ray_parameter = 0;  // s/km
    double time_s = 0;
};

// Bisection for the real p whose ray reaches range_km within 0.01 km, on [0, 1/fastest - 1e-9].
StationaryRay stationary_ray_parameter(const state::RayState& state,
                                       const state::VelocityModel& vmod, double range_km);

struct Spreading {
    double path_km = 0;  // length of the ray path, never 0
    float qbar = 0;      // attenuation time, s
};

// Length and attenuation time of the straight segments of the path for a real ray parameter.
Spreading geometric_spreading(const state::RayState& state, const state::VelocityModel& vmod,
                              double source_depth_km, double ray_parameter,
                              state::Direction takeoff);

// Builds the path of ray_type (>= 1) from a source at src_depth_km into state and returns the
// geometric ray reaching range_km. A source above the receiver, that is shallower than the
// bottom of layer 0, is taken to lie on the top of layer 1. A negative ray_type and an empty
// path throw std::runtime_error.
GreenFunction green_function(state::RayState& state, const state::VelocityModel& vmod,
                             float src_depth_km, float range_km, std::int32_t ray_type,
                             state::WaveMode wave_mode);

}  // namespace korvex::ray
