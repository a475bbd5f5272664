/*
 * Turns one subfault of a segment into its source terms and one ray type into a traced path,
 * arrival sample and radiation angles, for walk_segment_pairs to call. gather reads the subfault's
 * weight, geometry, layer and corner frequency; earliest_start_sample gives a lower bound on the
 * start of the subfault's rays, so that the walk can skip a subfault before tracing any of them.
 * trace_ray and arrival_time_and_angles then run once per ray type, in that order, sharing the ray
 * state the caller owns.
 */
#include "sim/pairs.hpp"

#include <algorithm>
#include <cmath>

#include "numbers.hpp"
#include "ray_green.hpp"

namespace korvex::sim {

namespace {

// The straight ray leaves at 0.7 of a 3.7 km/s shear wave, the fastest arrival it can carry.
float straight_ray_start_s(float slant_km) { return slant_km * 0.7f / 3.7f; }

// True when any entry of the ray set carries code 0.
bool has_straight_ray(std::span<const config::RayType> rayset) {
    return std::ranges::any_of(rayset, [](config::RayType ray) { return ray.code == 0; });
}

}  // namespace

std::size_t source_layer_for(const state::VelocityModel& vmod, float depth_km) {
    const double depth = depth_km;
    for (std::size_t i = 0; i < vmod.size(); ++i) {
        if (vmod[i].depth_km >= depth) return i;
    }
    return vmod.size() - 1;
}

std::optional<SubfaultSource> SubfaultSource::gather(rng::DrawSource& rng,
                                                     const SegmentPass& segment,
                                                     std::uint64_t along_strike,
                                                     std::uint64_t down_dip,
                                                     const RunContext& ctx) {
    const std::uint64_t index = segment.seg.grid_index(along_strike, down_dip);
    const MomentWeight weight = segment.weights[index];
    if (weight < 0.001f) return std::nullopt;

    SubfaultSource source;
    source.geometry = segment.geom.at(along_strike, down_dip);
    source.layer = source_layer_for(ctx.vmod, source.geometry.depth_km);
    float f = ctx.rupture.factor(source.geometry.depth_km);
    // The normal deviate is drawn only when sigma is positive, so an unperturbed run leaves the
    // subfault stream untouched; only the perturbed factor is capped at 1.4.
    if (ctx.run.rupture_velocity_sigma > 0.0f) {
        const float z = rng.normal();
        f = std::min(f * std::exp(z * ctx.run.rupture_velocity_sigma), 1.4f);
    }
    const state::Layer& layer = ctx.vmod[source.layer];
    source.shear_velocity_km_s = static_cast<float>(layer.vsh_km_s);
    source.density_g_cm3 = static_cast<float>(layer.density_g_cm3);
    // For example f = 1, corner_coeff = 2, 3.5 km/s and a 5 km subfault give 2 * 3.5 / 5 / pi,
    // about 0.446 Hz.
    source.corner_frequency_hz = f * segment.angles.corner_coeff * source.shear_velocity_km_s /
                                 ctx.run.avg_subfault_km / numbers::pi;
    source.window_s = segment.windows.window_s[index];
    source.weight = weight;
    source.strength = segment.strengths[index];
    source.rupture_time_s = segment.seg.subfaults[index].rupture_time_s;
    return source;
}

std::optional<std::int32_t> SubfaultSource::earliest_start_sample(
    const RunScalars& run, std::span<const config::RayType> rayset) const {
    // Each time is turned into samples on its own before the sum. For example, a 37 km slant at
    // 3.7 km/s with a 4 s window and peak fraction 0.25 gives 10 - 1 = 9 s.
    float t = geometry.slant_km / run.max_shear_velocity_km_s - run.window_peak_fraction * window_s;
    // The straight ray may start earlier than the layered bound, as 7 s for the same 37 km, so the
    // smaller value keeps the result a lower bound.
    if (has_straight_ray(rayset)) t = std::min(t, straight_ray_start_s(geometry.slant_km));
    return add_sample_counts(to_sample_count(rupture_time_s / run.dt), to_sample_count(t / run.dt));
}

TracedRay trace_ray(state::RayState& state, const SubfaultSource& source, config::RayType ray_type,
                    const RunContext& ctx) {
    const geom::SubfaultRay& g = source.geometry;
    if (ray_type.kind() == config::RayKind::StraightRay) {
        return TracedRay{
            .path_length_km = g.slant_km,
            .qbar = g.slant_km / (150.0f * source.shear_velocity_km_s),
            .window_start_s = straight_ray_start_s(g.slant_km),
            .takeoff_rad = g.takeoff_rad,
        };
    }
    const ray::GreenFunction green = ray::green_function(state, ctx.vmod, g.depth_km, g.horiz_km,
                                                         ray_type.code, state::WaveMode::Sh);
    // The ray parameter times the source velocity is the sine of the takeoff; past 1 the ray
    // leaves horizontally.
    const float s = green.rp0 * source.shear_velocity_km_s;
    float takeoff = s > 1.0f ? numbers::half_pi : std::asin(s);
    // An upgoing ray mirrors the angle about the horizontal: a sine of 0.5 gives 0.524 rad, then
    // 2.618.
    if (ray_type.kind() == config::RayKind::Upgoing) takeoff = numbers::pi - takeoff;
    return TracedRay{
        .path_length_km = green.rpath,
        .qbar = green.qbar,
        .window_start_s = green.stime - ctx.run.window_peak_fraction * source.window_s,
        .takeoff_rad = takeoff,
    };
}

Arrival arrival_time_and_angles(const TracedRay& ray, const SubfaultSource& source,
                                const SegmentPass& segment, const RunScalars& run) {
    // The window start and rupture time are each turned into samples, then summed.
    return Arrival{
        .start_sample = add_sample_counts(to_sample_count(ray.window_start_s / run.dt),
                                          to_sample_count(source.rupture_time_s / run.dt)),
        .angles = {.strike_rad = segment.angles.strike_rad,
                   .dip_rad = segment.angles.dip_rad,
                   .rake_rad = segment.angles.rake_rad,
                   .azimuth_rad = source.geometry.azimuth_rad,
                   .takeoff_rad = ray.takeoff_rad},
    };
}

}  // namespace korvex::sim
