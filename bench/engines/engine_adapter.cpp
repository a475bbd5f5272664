// Builds a station run of one engine from plain scenario numbers. Compiled twice: against
// today's engine, and against the baseline engine's sources renamed to a namespace of their own
// (see bench/CMakeLists.txt), with VELMORA_ENGINE naming the factory.
#include <memory>
#include <tuple>

#include "config.hpp"
#include "input.hpp"
#include "scenario.hpp"
#include "sim.hpp"
// The station run's own headers sit in a folder of their own in later revisions.
#if __has_include("sim/run.hpp")
#include "sim/run.hpp"
#else
#include "sim_run.hpp"
#endif
// The velocity model's header is named after its module in later revisions.
#if __has_include("input_velocity.hpp")
#include "input_velocity.hpp"
#else
#include "velocity.hpp"
#endif
#ifdef VELMORA_PAIR_CENSUS
#include "ray_green.hpp"
#include "sim/segments.hpp"
#endif

namespace bench {

namespace {

using namespace korvex;

input::Station build_station(const StationData& s) {
    return input::Station{.name = "s",
                          .longitude = s.lon_deg,
                          .latitude = s.lat_deg,
                          .kappa_s = s.kappa_s,
                          .q_exponent = s.q_exponent};
}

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
        return simulator->run_station(build_station(s), s.seed).acc.values;
    };
}

#ifdef VELMORA_PAIR_CENSUS
// Only today's engine offers the pieces of its pass to the census.
PairCensus pair_census(const ScenarioData& scenario) {
    const sim::Simulator simulator = build_simulator(scenario);
    PairCensus census;
    std::vector<std::tuple<float, float, std::int32_t>> greens;  // depth, range, ray code
    for (const StationData& s : scenario.stations) {
        sim::for_each_traced_pair(simulator, build_station(s), [&](const sim::TracedPair& pair) {
            if (pair.ray_type.kind() != config::RayKind::StraightRay) {
                greens.emplace_back(pair.source.geometry.depth_km, pair.source.geometry.horiz_km,
                                    pair.ray_type.code);
            }
            if (pair.np2) census.lengths.push_back(*pair.np2);
        });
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
