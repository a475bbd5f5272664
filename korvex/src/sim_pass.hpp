// One segment's contribution to one station's record: for every significant subfault and every
// ray type of the ray set, a three-component stochastic series placed at the subfault's rupture
// time plus the ray's arrival and added with the subfault's moment weight.
//
// Units: km, s, Hz, km/s, g/cm^3; angles in radians; sample numbers 1-based (sim_record.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "config.hpp"
#include "geom.hpp"
#include "input.hpp"
#include "radiation.hpp"
#include "rng/mod.hpp"
#include "sim.hpp"
#include "sim_record.hpp"
#include "sim_run.hpp"
#include "state.hpp"
#include "stoc.hpp"
#include "stoc_plan.hpp"

namespace korvex::sim {

// What the station run hands over for one segment.
struct SegmentPass {
    std::size_t index = 0;  // position in the slip model
    const input::Segment& seg;
    const geom::SubfaultGeometry& geom;
    const WindowPass& windows;
    const SegmentAngles& angles;
    std::span<const MomentWeight> weights;
    std::span<const SourceStrength> strengths;
};

// What every segment of one station shares.
struct RunContext {
    const state::VelocityModel& vmod;
    const config::RuptureVelocityTaper& rupture;
    const RunScalars& run;
    std::span<const config::RayType> rayset;
    const Deviates& deviates;
    std::span<const float> siteamp_log_freq;
    const stoc::SourceModel& source_model;
    float kappa_s = 0;
    std::uint64_t station_seed = 0;
};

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

// Adds the segment's contribution into record and reports what it lost and computed; the
// census's transform_lengths is left 0.
std::pair<Clipping, Census> subfault_pass(rng::DrawSource& rng, stoc::PlanCache& plans,
                                          ComponentRows& record, const SegmentPass& segment,
                                          const RunContext& ctx);

}  // namespace korvex::sim
