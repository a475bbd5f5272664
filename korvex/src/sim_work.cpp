// The expected work of a station run: the transform length of every subfault-ray pair the run
// would synthesise. The pairs are chosen here by the pass's own steps (gather, earliest start,
// traced arrival, transform length, placement), so the sum equals the run's
// Census::samples_computed for every station, those with pairs outside the record included; a
// change to how the pass chooses its pairs belongs here too, and the work tests fail until it
// is made.
// Arrivals are traced rather than taken at the record's first sample: the start sample shortens
// the transform of a pair near the record's end and drops pairs that miss the record, and the
// Green's functions cost a few tenths of a percent of a run. Nothing is drawn that a length
// depends on, and no transform is made.
#include <cstdint>
#include <optional>

#include "rng/mod.hpp"
#include "sim.hpp"
#include "sim_pass.hpp"
#include "sim_record.hpp"
#include "sim_run.hpp"
#include "sim_segments.hpp"
#include "stoc.hpp"
#include "stoc_plan.hpp"

namespace korvex::sim {

namespace {

// As the pass decides it: a start beyond the 32-bit range or after the record's last sample.
bool beyond_record(std::optional<std::int32_t> start, std::uint64_t ndata) {
    return !start || (*start > 0 && static_cast<std::uint64_t>(*start) > ndata);
}

// The samples the pass would transform for one segment. The draw that gather takes for a
// perturbed rupture velocity moves only a corner frequency, never a window or an arrival, so
// the draws need not follow the run's streams.
std::uint64_t segment_work(rng::DrawSource& rng, state::RayState& ray_state,
                           const SegmentPass& segment, const RunContext& ctx) {
    const RunScalars& run = ctx.run;
    std::uint64_t samples = 0;
    for (const auto [along_strike, down_dip] : segment.seg.strike_major()) {
        const auto source = SubfaultSource::gather(rng, segment, along_strike, down_dip, ctx);
        if (!source || beyond_record(source->earliest_start_sample(run, ctx.rayset), run.ndata)) {
            continue;
        }
        for (const config::RayType ray_type : ctx.rayset) {
            const TracedRay ray = trace_ray(ray_state, *source, ray_type, ctx);
            const Arrival arrival = arrival_time_and_angles(ray, *source, segment, run);
            if (beyond_record(arrival.start_sample, run.ndata)) continue;
            const std::int32_t start = *arrival.start_sample;
            const std::size_t np2 =
                stoc::SpectrumPlan::length_for_arrival(source->window_s, run.dt, start, run.ndata);
            if (Placement::clip(start, np2, run.ndata)) samples += np2;
        }
    }
    return samples;
}

}  // namespace

std::uint64_t Simulator::station_work(const input::Station& station) const {
    const Deviates no_deviates;
    const stoc::SourceModel source_model{
        .dt = run.dt,
        .window_eps = run.window_peak_fraction,
        .window_eta = run.window_end_fraction,
        .kappa_s = station.kappa_s,
    };
    const RunContext ctx{
        .vmod = vmod,
        .rupture = rupture,
        .run = run,
        .rayset = rayset,
        .deviates = no_deviates,
        .siteamp_log_freq = siteamp_log_freq,
        .source_model = source_model,
        .kappa_s = station.kappa_s,
        .station_seed = 0,
    };
    auto rng = rng::DrawSource::for_station(0);
    state::RayState ray_state;
    std::uint64_t samples = 0;
    for_each_segment_pass(*this, station, [&](const SegmentPass& pass) {
        samples += segment_work(rng, ray_state, pass, ctx);
    });
    return samples;
}

}  // namespace korvex::sim
