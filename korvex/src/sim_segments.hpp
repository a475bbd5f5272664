// What a station run and its work estimate share: the context of the run, the segments as the
// station sees them and the pairs the run traces. Both take them from here, so that the estimate
// reads the very windows and arrivals the run synthesises with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "config.hpp"
#include "geom.hpp"
#include "input.hpp"
#include "rng/mod.hpp"
#include "sim.hpp"
#include "sim_pass.hpp"
#include "sim_record.hpp"
#include "sim_run.hpp"
#include "state.hpp"
#include "stoc.hpp"
#include "stoc_plan.hpp"

namespace korvex::sim {

// The constants of a station run that shape every spectrum of it.
inline stoc::SourceModel source_model_for(const RunScalars& run, const input::Station& station) {
    return stoc::SourceModel{
        .dt = run.dt,
        .window_eps = run.window_peak_fraction,
        .window_eta = run.window_end_fraction,
        .kappa_s = station.kappa_s,
    };
}

// What every segment of a station run shares; it refers to the simulator, the source model and
// the deviates, which must outlive it.
inline RunContext run_context(const Simulator& simulator, const input::Station& station,
                              const stoc::SourceModel& source_model, const Deviates& deviates,
                              std::uint64_t seed) {
    return RunContext{
        .vmod = simulator.vmod,
        .rupture = simulator.rupture,
        .run = simulator.run,
        .rayset = simulator.rayset,
        .deviates = deviates,
        .siteamp_log_freq = simulator.siteamp_log_freq,
        .source_model = source_model,
        .kappa_s = station.kappa_s,
        .station_seed = seed,
    };
}

// Calls body(pass) for every segment in slip-model order, with the segment's subfault geometry
// and window lengths for the station; both live only for the call.
template <typename Body>
void for_each_segment_pass(const Simulator& simulator, const input::Station& station, Body&& body) {
    const geom::GeoPoint at_station{.lat_deg = station.latitude, .lon_deg = station.longitude};
    for (std::size_t index = 0; index < simulator.slip.segments.size(); ++index) {
        const input::Segment& seg = simulator.slip.segments[index];
        const geom::SubfaultGeometry geometry =
            geom::subfault_geometry(fault_plane(seg), at_station);
        const WindowPass windows = time_window_pass(
            simulator, seg, geometry, simulator.angles[index], simulator.strengths[index]);
        body(SegmentPass{
            .index = index,
            .seg = seg,
            .geom = geometry,
            .windows = windows,
            .angles = simulator.angles[index],
            .weights = simulator.weights[index],
            .strengths = simulator.strengths[index],
        });
    }
}

// A subfault-ray pair of a station run as the pass traces it: its subfault, its ray type and the
// transform length it is synthesised with, nothing when it misses the record.
struct TracedPair {
    const SubfaultSource& source;
    config::RayType ray_type;
    std::optional<std::size_t> np2;
};

// Calls visit(pair) for every pair a run of the station traces, in the run's order, chosen by
// the pass's own steps (gather, earliest start, traced arrival, transform length, placement).
// Nothing is drawn that a length depends on: the one draw of gather, for a perturbed rupture
// velocity, moves only a corner frequency, so the draws need not follow the run's streams.
template <typename Visit>
void for_each_traced_pair(const Simulator& simulator, const input::Station& station,
                          Visit&& visit) {
    const Deviates no_deviates;
    const stoc::SourceModel source_model = source_model_for(simulator.run, station);
    const RunContext ctx = run_context(simulator, station, source_model, no_deviates, 0);
    const RunScalars& run = simulator.run;
    auto rng = rng::DrawSource::for_station(0);
    state::RayState ray_state;
    for_each_segment_pass(simulator, station, [&](const SegmentPass& segment) {
        for (const auto [along_strike, down_dip] : segment.seg.strike_major()) {
            const auto source = SubfaultSource::gather(rng, segment, along_strike, down_dip, ctx);
            if (!source || beyond_record(source->earliest_start_sample(run, ctx.rayset), run.ndata))
                continue;
            for (const config::RayType ray_type : ctx.rayset) {
                const TracedRay ray = trace_ray(ray_state, *source, ray_type, ctx);
                const Arrival arrival = arrival_time_and_angles(ray, *source, segment, run);
                std::optional<std::size_t> np2;
                if (!beyond_record(arrival.start_sample, run.ndata)) {
                    const std::int32_t start = *arrival.start_sample;
                    const std::size_t length = stoc::SpectrumPlan::length_for_arrival(
                        source->window_s, run.dt, start, run.ndata);
                    if (Placement::clip(start, length, run.ndata)) np2 = length;
                }
                visit(TracedPair{.source = *source, .ray_type = ray_type, .np2 = np2});
            }
        }
    });
}

}  // namespace korvex::sim
