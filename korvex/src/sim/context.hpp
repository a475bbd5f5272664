// What a station run hands to the walk over its pairs and to the pass that synthesises them: the
// context every segment shares and one segment as the station sees it. Nothing here knows how the
// run walks or synthesises, so that each of them can include it.
//
// Units: km, s, Hz, km/s, g/cm^3; angles in radians.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "config.hpp"
#include "geom.hpp"
#include "input.hpp"
#include "sim.hpp"
#include "state.hpp"
#include "stoc.hpp"

namespace korvex::sim {

// The station's pre-drawn uniforms of the vertical radiation, shared by every ray of the run.
struct Deviates {
    std::vector<float> radv_uniform_a;
    std::vector<float> radv_uniform_b;
};

// One segment's window lengths for the station, in grid order, and the longest of them.
struct WindowPass {
    std::vector<float> window_s;
    float tmax = 0;  // a NaN window never enters it
};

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

}  // namespace korvex::sim
