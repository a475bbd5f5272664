// Scenarios of the engine benchmarks in plain numbers, so that today's engine and the baseline
// engine (compiled from an older revision under a namespace of its own) build the same
// simulation from them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct SegmentData {
    float lon_deg = 0;
    float lat_deg = 0;
    std::uint64_t along_strike_count = 0;
    std::uint64_t down_dip_count = 0;
    float subfault_length_km = 0;
    float subfault_width_km = 0;
    float strike_deg = 0;
    float dip_deg = 0;
    float rake_deg = 0;
    float top_depth_km = 0;
    float hypocentre_along_strike_km = 0;
    float hypocentre_down_dip_km = 0;
    // slip (cm), rise time (s), rupture time (s), stress drop (bars), in grid order
    std::vector<std::array<float, 4>> subfaults;
};

struct LayerData {
    float thickness_km = 0;
    double vp_km_s = 0;
    double vsh_km_s = 0;
    double density_g_cm3 = 0;
    float q_p = 0;
    float q_s = 0;
};

struct StationData {
    float lon_deg = 0;
    float lat_deg = 0;
    float kappa_s = 0;
    float q_exponent = 0;
    std::uint64_t seed = 0;
};

struct ScenarioData {
    std::string name;
    std::vector<SegmentData> segments;
    std::vector<LayerData> layers;
    double vs_moho_km_s = 0;
    float rupture_velocity_fraction = 0;
    float rupture_velocity_shallow = 0;
    float rupture_velocity_deep = 0;
    float rupture_velocity_sigma = 0;
    float corner_frequency_constant = 0;
    float corner_frequency_alpha = 0;
    std::vector<std::int32_t> rayset;
    float fmax_hz = 0;
    float duration_s = 0;
    float dt_s = 0;
    std::vector<StationData> stations;
};

// One station of the scenario, by its position in `stations`: the record's three rows, one
// after the other.
using StationRun = std::function<std::vector<float>(std::size_t station)>;

// The reference scenario: one segment of 20 x 10 subfaults of 2 km, ray set [1, 2], 100 s at
// 0.01 s, kappa 0.03 s, eight stations 5 to 60 km north of the fault.
ScenarioData reference_scenario();

// Scenarios that take the other branches: the fmax cut with two shape refreshes per ray, the
// straight ray and more ray codes, a perturbed rupture velocity, two segments, a short record
// that clips arrivals, several Q exponents and seeds beyond 32 bits; and a vertical
// strike-slip fault seen from near and far.
std::vector<ScenarioData> varied_scenarios();

StationRun current_engine(const ScenarioData& scenario);
StationRun baseline_engine(const ScenarioData& scenario);

}  // namespace bench

namespace bench {

// What today's engine computes for the stations of a scenario, counted by the same decisions its
// subfault pass takes: the transform length of every placed subfault-ray pair, and every
// Green's function it traces, replayable on its own.
struct PairCensus {
    std::vector<std::size_t> lengths;
    std::size_t green_count = 0;
    std::function<void()> trace_all;  // traces those Green's functions once more
};

PairCensus pair_census(const ScenarioData& scenario);

}  // namespace bench
