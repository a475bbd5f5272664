#include "scenario.hpp"

#include <cmath>

namespace bench {

namespace {

std::vector<LayerData> four_layer_crust() {
    return {{1.0f, 3.5, 2.0, 2.3, 200, 100},
            {4.0f, 5.5, 3.2, 2.6, 400, 200},
            {20.0f, 6.3, 3.6, 2.8, 600, 300},
            {0.0f, 7.9, 4.5, 3.3, 900, 450}};
}

SegmentData reverse_fault(std::uint64_t along, std::uint64_t down, float top_depth_km) {
    SegmentData seg{.lon_deg = -118.0f,
                    .lat_deg = 34.0f,
                    .along_strike_count = along,
                    .down_dip_count = down,
                    .subfault_length_km = 2.0f,
                    .subfault_width_km = 2.0f,
                    .strike_deg = 90.0f,
                    .dip_deg = 45.0f,
                    .rake_deg = 90.0f,
                    .top_depth_km = top_depth_km,
                    .hypocentre_along_strike_km = 20.0f,
                    .hypocentre_down_dip_km = 10.0f,
                    .subfaults = {}};
    for (std::uint64_t k = 0; k < along * down; ++k) {
        seg.subfaults.push_back({100.0f + static_cast<float>(k % 7) * 20.0f, 1.0f,
                                 0.1f * static_cast<float>(k % 20), 50.0f});
    }
    return seg;
}

StationData north_of_fault(float km, float kappa_s, float q_exponent, std::uint64_t seed) {
    return {.lon_deg = -118.0f,
            .lat_deg = 34.0f + km / 111.0f,
            .kappa_s = kappa_s,
            .q_exponent = q_exponent,
            .seed = seed};
}

}  // namespace

ScenarioData reference_scenario() {
    ScenarioData s{.name = "reference",
                   .segments = {reverse_fault(20, 10, 2.0f)},
                   .layers = four_layer_crust(),
                   .vs_moho_km_s = 4.4,
                   .rupture_velocity_fraction = 0.8f,
                   .rupture_velocity_shallow = 0.7f,
                   .rupture_velocity_deep = 1.0f,
                   .rupture_velocity_sigma = 0.0f,
                   .corner_frequency_constant = 1.0f,
                   .corner_frequency_alpha = 0.5f,
                   .rayset = {1, 2},
                   .fmax_hz = 25.0f,
                   .duration_s = 100.0f,
                   .dt_s = 0.01f,
                   .stations = {}};
    for (int k = 0; k < 8; ++k) {
        s.stations.push_back(north_of_fault(5.0f + 55.0f * static_cast<float>(k) / 7.0f, 0.03f,
                                            0.6f, static_cast<std::uint64_t>(k)));
    }
    return s;
}

std::vector<ScenarioData> varied_scenarios() {
    ScenarioData fmax = reference_scenario();
    fmax.name = "fmax cut, five rays, two segments, short record";
    SegmentData second = reverse_fault(6, 4, 8.0f);
    second.lon_deg = -117.8f;
    second.strike_deg = 120.0f;
    second.rake_deg = 60.0f;
    fmax.segments = {reverse_fault(8, 5, 1.0f), second};
    fmax.rupture_velocity_sigma = 0.3f;
    fmax.rayset = {0, 1, 2, 3, 4};
    fmax.duration_s = 30.0f;
    fmax.dt_s = 0.02f;
    fmax.stations = {north_of_fault(3.0f, 0.0f, 0.6f, 0x1234567890ABCDEFULL),
                     north_of_fault(40.0f, 0.0f, 1.0f, 7),
                     north_of_fault(120.0f, 0.04f, 0.4f, 0xFFFFFFFFULL)};

    ScenarioData strike_slip = reference_scenario();
    strike_slip.name = "strike-slip, fmax 10, near and far";
    SegmentData seg = reverse_fault(10, 4, 0.5f);
    seg.dip_deg = 90.0f;
    seg.rake_deg = 0.0f;
    seg.strike_deg = 0.0f;
    strike_slip.segments = {seg};
    strike_slip.fmax_hz = 10.0f;
    strike_slip.rayset = {1, 2, 3};
    strike_slip.duration_s = 60.0f;
    strike_slip.dt_s = 0.005f;
    strike_slip.stations = {north_of_fault(1.0f, 0.0f, 0.6f, 11),
                            north_of_fault(150.0f, 0.02f, 0.8f, 12)};
    return {fmax, strike_slip};
}

}  // namespace bench
