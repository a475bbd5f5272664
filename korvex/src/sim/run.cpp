/*
 * Runs one station. It seeds the draw source and pre-draws the vertical-radiation uniforms before
 * any other draw, then builds a zeroed record and one plan cache. for_each_segment_pass supplies
 * each segment's geometry and window lengths, and subfault_pass adds that segment into the record.
 * Clipping and census are summed over the segments, and the cache's size is recorded once at the
 * end.
 */
#include "sim/run.hpp"

#include <cmath>
#include <stdexcept>

#include "numbers.hpp"
#include "sim/pairs.hpp"
#include "sim/pass.hpp"
#include "sim/segments.hpp"
#include "stoc.hpp"
#include "stoc_plan.hpp"

namespace korvex::sim {

geom::FaultPlane fault_plane(const input::Segment& seg) {
    return geom::FaultPlane{
        .origin = {.lat_deg = seg.fault_lat_deg, .lon_deg = seg.fault_lon_deg},
        .along_strike_count = seg.along_strike_count,
        .down_dip_count = seg.down_dip_count,
        .strike_deg = seg.strike_deg,
        .dip_deg = seg.dip_deg,
        .top_depth_km = seg.top_depth_km,
        .along_strike_offset_km = seg.along_strike_offset_km,
        .subfault_length_km = seg.subfault_length_km,
        .subfault_width_km = seg.subfault_width_km,
    };
}

std::pair<rng::DrawSource, Deviates> seed_and_predraw(std::uint64_t seed,
                                                      std::uint64_t radv_sample_count) {
    auto source = rng::DrawSource::for_station(seed);
    Deviates deviates{std::vector<float>(radv_sample_count), std::vector<float>(radv_sample_count)};
    // Array a is filled before b; swapping them would hand every vertical radiation the other
    // array's draws.
    source.fill_uniform(deviates.radv_uniform_a);
    source.fill_uniform(deviates.radv_uniform_b);
    return {std::move(source), std::move(deviates)};
}

float path_duration_s(std::span<const DurationSegment> table, float slant_km) {
    const DurationSegment* row = nullptr;
    for (const DurationSegment& candidate : table) {
        if (candidate.start_km < slant_km) row = &candidate;
    }
    if (row == nullptr) return 0.0f;
    return row->duration_s + (slant_km - row->start_km) * row->slope_s_per_km;
}

WindowPass time_window_pass(const Simulator& simulator, const input::Segment& seg,
                            const geom::SubfaultGeometry& geom, const SegmentAngles& angles,
                            std::span<const SourceStrength> strengths) {
    WindowPass windows{std::vector<float>(seg.subfault_total(), 0.0f), 0.0f};
    // Visited depth-major, but stored by grid_index, so window_s is in grid order.
    for (const auto [along_strike, down_dip] : seg.depth_major()) {
        const geom::SubfaultRay& r = geom.at(along_strike, down_dip);
        const std::size_t layer = source_layer_for(simulator.vmod, r.depth_km);
        const float vs = static_cast<float>(simulator.vmod[layer].vsh_km_s);
        const float f = simulator.rupture.factor(r.depth_km);
        // A reference corner frequency with no perturbation drawn: the taper factor times
        // corner_coeff times the source layer's shear velocity, over pi times the average subfault
        // size.
        const float fc0 =
            (f * angles.corner_coeff * vs) / (numbers::pi * simulator.run.avg_subfault_km);
        const float pd = path_duration_s(simulator.path_duration, r.slant_km);
        const std::uint64_t index = seg.grid_index(along_strike, down_dip);
        // With pd 5 s, fc0 0.5 Hz and moment_scale 4 the window is (5 + 2 x 2) x 2.12 = 19.08 s.
        const float window = (pd + (1.0f / fc0) * std::sqrt(strengths[index].moment_scale)) * 2.12f;
        windows.window_s[index] = window;
        if (window > windows.tmax) windows.tmax = window;
    }
    return windows;
}

Simulation Simulator::run_station(const input::Station& station, std::uint64_t seed) const {
    // conical_sample_count sets how many uniforms each radiation array holds.
    auto [rng, deviates] = seed_and_predraw(seed, run.conical_sample_count);
    Simulation result{
        .ndata = run.ndata,
        .dt = run.dt,
        .acc = ComponentRows::zeros(run.ndata),
        .clipping = {},
        .census = {},
    };
    // One cache serves every segment of the station, so each segment's plans can be reused by the
    // segments after it.
    auto plans = stoc::PlanCache::make(run.dt, station.q_exponent, run.window_peak_fraction,
                                       run.window_end_fraction);
    const stoc::SourceModel source_model = source_model_for(run, station);
    const RunContext ctx = run_context(*this, station, source_model, deviates, seed);
    // Each segment adds into the same result.acc, so contributions from all segments accumulate in
    // one record.
    for_each_segment_pass(*this, station, [&](const SegmentPass& pass) {
        const auto [clipping, census] = subfault_pass(rng, plans, result.acc, pass, ctx);
        result.clipping += clipping;
        result.census += census;
    });
    // subfault_pass leaves transform_lengths at 0, so it is set once here from the number of plans
    // the cache holds.
    result.census.transform_lengths = plans.size();
    return result;
}

}  // namespace korvex::sim
