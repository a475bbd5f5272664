// The subfault-ray pairs of one segment as a station run meets them: the source terms of each
// significant subfault, the ray traced to the station, its arrival, its transform length and its
// place in the record. The run and its work estimate both walk the pairs with walk_segment_pairs,
// so that the estimate counts the very pairs the run synthesises; what each does along the way is
// its policy.
//
// Units: km, s, Hz, km/s, g/cm^3; angles in radians; sample numbers 1-based (sim_record.hpp).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "config.hpp"
#include "geom.hpp"
#include "radiation.hpp"
#include "rng/draw_source.hpp"
#include "sim.hpp"
#include "sim/context.hpp"
#include "sim_record.hpp"
#include "state.hpp"
#include "stoc_plan.hpp"

namespace korvex::sim {

// Index of the first layer whose bottom lies at or below depth_km; the last layer when none does.
std::size_t source_layer_for(const state::VelocityModel& vmod, float depth_km);

// The source terms of one subfault as seen from the station.
struct SubfaultSource {
    geom::SubfaultRay geometry;
    MomentWeight weight = 0;
    SourceStrength strength;
    float rupture_time_s = 0;
    float window_s = 0;
    std::size_t layer = 0;
    float shear_velocity_km_s = 0;
    float density_g_cm3 = 0;
    float corner_frequency_hz = 0;

    // Nothing for a subfault of negligible weight (below 0.001; a NaN weight is kept). Draws one
    // normal deviate from the subfault stream when the rupture velocity is perturbed.
    static std::optional<SubfaultSource> gather(rng::DrawSource& rng, const SegmentPass& segment,
                                                std::uint64_t along_strike, std::uint64_t down_dip,
                                                const RunContext& ctx);

    // The earliest sample any ray of the subfault can start at; nothing when the sum leaves the
    // signed 32-bit range.
    std::optional<std::int32_t> earliest_start_sample(
        const RunScalars& run, std::span<const config::RayType> rayset) const;
};

struct TracedRay {
    float path_length_km = 0;
    float qbar = 0;
    float window_start_s = 0;
    float takeoff_rad = 0;
};

// The straight ray (code 0) from the subfault geometry, any other code through the layers.
TracedRay trace_ray(state::RayState& state, const SubfaultSource& source, config::RayType ray_type,
                    const RunContext& ctx);

struct Arrival {
    std::optional<std::int32_t> start_sample;  // nothing when it leaves the 32-bit range
    radiation::RadiationAngles angles;
};

Arrival arrival_time_and_angles(const TracedRay& ray, const SubfaultSource& source,
                                const SegmentPass& segment, const RunScalars& run);

// Whether a pair starting at this sample misses the record of ndata samples: a start beyond the
// 32-bit range, or after the record's last sample.
inline bool beyond_record(std::optional<std::int32_t> start, std::uint64_t ndata) {
    return !start || (*start > 0 && static_cast<std::uint64_t>(*start) > ndata);
}

// A pair whose ray the walk has traced.
struct PairTrace {
    const SubfaultSource& source;
    std::size_t ray_index = 0;  // position of the ray type in the ray set
    config::RayType ray_type;
    const TracedRay& ray;
    const Arrival& arrival;
};

// What a walk over the pairs asks of its policy, in the order the walk meets them:
// - enter_subfault(rng, grid_index) before a subfault's source terms are gathered;
// - skip_subfault(source, earliest_start) for a subfault no ray of which can reach the record:
//   none of its rays is traced;
// - enter_ray(rng, ray_index) before a ray of a subfault is traced;
// - plan_for(np2) for a traced pair that starts within the record, before it is placed; what it
//   returns is handed to place;
// - miss(pair) for a traced pair that adds nothing to the record, place(rng, pair, plan,
//   placement) for one that does: exactly one of them for every traced pair.
template <typename Policy>
concept PairPolicy = requires(Policy& policy, rng::DrawSource& rng, const SubfaultSource& source,
                              const PairTrace& pair, const Placement& placement) {
    policy.enter_subfault(rng, std::uint64_t{});
    policy.skip_subfault(source, std::optional<std::int32_t>{});
    policy.enter_ray(rng, std::size_t{});
    policy.miss(pair);
    policy.place(rng, pair, policy.plan_for(std::size_t{}), placement);
};

// Walks the pairs of one segment in the run's order: the subfaults with along_strike in the outer
// loop (Segment::strike_major), and for each the rays in the order of the ray set.
template <PairPolicy Policy>
void walk_segment_pairs(rng::DrawSource& rng, state::RayState& ray_state,
                        const SegmentPass& segment, const RunContext& ctx, Policy& policy) {
    const RunScalars& run = ctx.run;
    for (const auto [along_strike, down_dip] : segment.seg.strike_major()) {
        policy.enter_subfault(rng, segment.seg.grid_index(along_strike, down_dip));
        const auto source = SubfaultSource::gather(rng, segment, along_strike, down_dip, ctx);
        if (!source) continue;

        const auto earliest = source->earliest_start_sample(run, ctx.rayset);
        if (beyond_record(earliest, run.ndata)) {
            policy.skip_subfault(*source, earliest);
            continue;
        }

        for (std::size_t k = 0; k < ctx.rayset.size(); ++k) {
            policy.enter_ray(rng, k);
            const TracedRay ray = trace_ray(ray_state, *source, ctx.rayset[k], ctx);
            const Arrival arrival = arrival_time_and_angles(ray, *source, segment, run);
            const PairTrace pair{.source = *source,
                                 .ray_index = k,
                                 .ray_type = ctx.rayset[k],
                                 .ray = ray,
                                 .arrival = arrival};
            if (beyond_record(arrival.start_sample, run.ndata)) {
                policy.miss(pair);
                continue;
            }
            const std::int32_t start = *arrival.start_sample;
            const std::size_t np2 =
                stoc::SpectrumPlan::length_for_arrival(source->window_s, run.dt, start, run.ndata);
            auto&& plan = policy.plan_for(np2);
            const auto placement = Placement::clip(start, np2, run.ndata);
            if (!placement) {
                policy.miss(pair);
                continue;
            }
            policy.place(rng, pair, plan, *placement);
        }
    }
}

}  // namespace korvex::sim
