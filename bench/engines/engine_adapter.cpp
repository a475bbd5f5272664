// Builds a station run of one engine from plain scenario numbers. Compiled twice: against
// today's engine, and against the baseline engine's sources renamed to a namespace of their own
// (see bench/CMakeLists.txt), with VELMORA_ENGINE naming the factory.
#include <memory>
#include <tuple>

#include "config.hpp"
#include "input.hpp"
#include "scenario.hpp"
#include "sim.hpp"
#include "sim_run.hpp"
// The velocity model's header is named after its module in later revisions.
#if __has_include("input_velocity.hpp")
#include "input_velocity.hpp"
#else
#include "velocity.hpp"
#endif
#ifdef VELMORA_PAIR_CENSUS
#include "geom.hpp"
#if __has_include("ray_green.hpp")
#include "ray_green.hpp"
#else
#include "green.hpp"
#endif
#include "sim_pass.hpp"
#include "sim_seeds.hpp"
#include "stoc_plan.hpp"
#endif

namespace bench {

namespace {

using namespace korvex;

input::Segment build_segment(const SegmentData& s) {
    std::vector<input::Subfault> subfaults;
    for (const auto& [slip, rise, rupture, stress] : s.subfaults) {
        subfaults.push_back({.slip = slip,
                             .rise_time_s = rise,
                             .rupture_time_s = rupture,
                             .stress_drop_bars = stress});
    }
    return input::SegmentBuilder{
        .fault_lon_deg = s.lon_deg,
        .fault_lat_deg = s.lat_deg,
        .along_strike_count = s.along_strike_count,
        .down_dip_count = s.down_dip_count,
        .subfault_length_km = s.subfault_length_km,
        .subfault_width_km = s.subfault_width_km,
        .strike_deg = s.strike_deg,
        .dip_deg = s.dip_deg,
        .rake_deg = s.rake_deg,
        .top_depth_km = s.top_depth_km,
        .hypocentre_along_strike_km = s.hypocentre_along_strike_km,
        .hypocentre_down_dip_km = s.hypocentre_down_dip_km,
        .subfaults = std::move(subfaults),
    }
        .build();
}

sim::Simulator build_simulator(const ScenarioData& s) {
    std::vector<input::Segment> segments;
    for (const SegmentData& seg : s.segments) segments.push_back(build_segment(seg));
    std::vector<state::InputLayer> layers;
    for (const LayerData& l : s.layers) {
        layers.push_back({.depth_km = 0,
                          .thickness_km = l.thickness_km,
                          .vp_km_s = l.vp_km_s,
                          .vsh_km_s = l.vsh_km_s,
                          .density_g_cm3 = l.density_g_cm3,
                          .attenuation_p = l.q_p,
                          .attenuation_s = l.q_s});
    }
    std::vector<config::RayType> rayset;
    for (const std::int32_t code : s.rayset) rayset.push_back({code});
    const config::HfConfig config{
        .source = {.rupture_velocity = {.frac = s.rupture_velocity_fraction,
                                        .shallow = s.rupture_velocity_shallow,
                                        .deep = s.rupture_velocity_deep,
                                        .rv_sig1 = s.rupture_velocity_sigma},
                   .czero = s.corner_frequency_constant,
                   .calpha = s.corner_frequency_alpha},
        .path = {.rayset = rayset, .path_duration = config::PathDurationModel::Bt2014Wus},
        .site = {.f_max_hz = s.fmax_hz},
        .record = {.duration_s = s.duration_s, .dt_s = s.dt_s},
    };
    return sim::Simulator::make(config, input::StochModel::make(std::move(segments)),
                                *input::build_velocity_model(layers, s.vs_moho_km_s))
        .value();
}

}  // namespace

StationRun VELMORA_ENGINE(const ScenarioData& scenario) {
    auto simulator = std::make_shared<const sim::Simulator>(build_simulator(scenario));
    return [simulator, stations = scenario.stations](std::size_t k) {
        const StationData& s = stations.at(k);
        const input::Station station{.name = "s",
                                     .longitude = s.lon_deg,
                                     .latitude = s.lat_deg,
                                     .kappa_s = s.kappa_s,
                                     .q_exponent = s.q_exponent};
        return simulator->run_station(station, s.seed).acc.values;
    };
}

#ifdef VELMORA_PAIR_CENSUS
// Only today's engine offers the pieces of its pass to the census.
PairCensus pair_census(const ScenarioData& scenario) {
    const sim::Simulator simulator = build_simulator(scenario);
    const sim::RunScalars& run = simulator.run;
    PairCensus census;
    std::vector<std::tuple<float, float, std::int32_t>> greens;  // depth, range, ray code
    const auto beyond_record = [&](std::optional<std::int32_t> start) {
        return !start || (*start > 0 && static_cast<std::uint64_t>(*start) > run.ndata);
    };
    for (const StationData& s : scenario.stations) {
        auto [rng, deviates] = sim::seed_and_predraw(s.seed, run.conical_sample_count);
        const stoc::SourceModel model{.dt = run.dt,
                                      .window_eps = run.window_peak_fraction,
                                      .window_eta = run.window_end_fraction,
                                      .kappa_s = s.kappa_s};
        const sim::RunContext ctx{.vmod = simulator.vmod,
                                  .rupture = simulator.rupture,
                                  .run = run,
                                  .rayset = simulator.rayset,
                                  .deviates = deviates,
                                  .siteamp_log_freq = simulator.siteamp_log_freq,
                                  .source_model = model,
                                  .kappa_s = s.kappa_s,
                                  .station_seed = s.seed};
        for (std::size_t i = 0; i < simulator.slip.segments.size(); ++i) {
            const input::Segment& seg = simulator.slip.segments[i];
            const geom::SubfaultGeometry geometry = geom::subfault_geometry(
                sim::fault_plane(seg), {.lat_deg = s.lat_deg, .lon_deg = s.lon_deg});
            const sim::WindowPass windows = sim::time_window_pass(
                simulator, seg, geometry, simulator.angles[i], simulator.strengths[i]);
            const sim::SegmentPass pass{.index = i,
                                        .seg = seg,
                                        .geom = geometry,
                                        .windows = windows,
                                        .angles = simulator.angles[i],
                                        .weights = simulator.weights[i],
                                        .strengths = simulator.strengths[i]};
            state::RayState ray_state;
            for (const auto [along, down] : seg.strike_major()) {
                rng.respawn(sim::subfault_seed_in(sim::segment_seed(s.seed, i),
                                                  seg.grid_index(along, down)));
                const auto source = sim::SubfaultSource::gather(rng, pass, along, down, ctx);
                if (!source || beyond_record(source->earliest_start_sample(run, simulator.rayset)))
                    continue;
                for (const config::RayType ray_type : simulator.rayset) {
                    const sim::TracedRay ray = sim::trace_ray(ray_state, *source, ray_type, ctx);
                    if (ray_type.kind() != config::RayKind::StraightRay) {
                        greens.emplace_back(source->geometry.depth_km, source->geometry.horiz_km,
                                            ray_type.code);
                    }
                    const sim::Arrival arrival =
                        sim::arrival_time_and_angles(ray, *source, pass, run);
                    if (beyond_record(arrival.start_sample)) continue;
                    const std::size_t np2 = stoc::SpectrumPlan::length_for_arrival(
                        source->window_s, run.dt, *arrival.start_sample, run.ndata);
                    if (sim::Placement::clip(*arrival.start_sample, np2, run.ndata))
                        census.lengths.push_back(np2);
                }
            }
        }
    }
    census.green_count = greens.size();
    census.trace_all = [greens, vmod = simulator.vmod] {
        state::RayState ray_state;
        for (const auto& [depth, range, code] : greens) {
            ray::green_function(ray_state, vmod, depth, range, code, state::WaveMode::Sh);
        }
    };
    return census;
}
#endif

}  // namespace bench
