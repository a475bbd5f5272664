// The reference simulation of the C++ tests and benchmarks: a reverse fault of 2 km subfaults
// (4 x 3 unless changed) under the reference four-layer crust. Each field can be changed before
// build().
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "config.hpp"
#include "input.hpp"
#include "input_velocity.hpp"
#include "sim.hpp"

namespace korvex::testing {

// The reference crust as the caller gives it, from the surface down (depths are derived when the
// model is built): 1, 4 and 20 km over the half-space, whose shear velocity reaches the Moho's.
inline std::vector<state::InputLayer> reference_crust() {
    return {
        {0, 1.0f, 3.5, 2.0, 2.3, 200, 100},
        {0, 4.0f, 5.5, 3.2, 2.6, 400, 200},
        {0, 20.0f, 6.3, 3.6, 2.8, 600, 300},
        {0, 0.0f, 7.9, 4.5, 3.3, 900, 450},
    };
}

inline constexpr double kReferenceVsMohoKmS = 4.4;

struct Scenario {
    std::uint64_t along_strike_count = 4;
    std::uint64_t down_dip_count = 3;
    std::vector<config::RayType> rayset{{1}, {2}};
    float duration_s = 40.0f;
    float dt = 0.02f;
    float fmax_hz = 20.0f;
    float rupture_velocity_sigma = 0.0f;
    float corner_frequency_constant = 1.0f;
    std::vector<float> slips = {};  // one per subfault in grid order; empty: 100 cm everywhere
    std::vector<float> rupture_times_s = {};  // likewise; empty: 0 everywhere
    float rupture_time_s = 0.0f;              // the rupture time where rupture_times_s is empty
    float top_depth_km = 3.0f;
    float hypocentre_along_strike_km = 4.0f;
    float hypocentre_down_dip_km = 3.0f;

    sim::Simulator build() const {
        const std::uint64_t count = along_strike_count * down_dip_count;
        std::vector<input::Subfault> subfaults;
        for (std::uint64_t k = 0; k < count; ++k) {
            subfaults.push_back(
                {.slip = slips.empty() ? 100.0f : slips.at(k),
                 .rise_time_s = 1,
                 .rupture_time_s = rupture_times_s.empty() ? rupture_time_s : rupture_times_s.at(k),
                 .stress_drop_bars = 50});
        }
        const auto segment =
            input::SegmentBuilder{
                .fault_lon_deg = -118.0f,
                .fault_lat_deg = 34.0f,
                .along_strike_count = along_strike_count,
                .down_dip_count = down_dip_count,
                .subfault_length_km = 2.0f,
                .subfault_width_km = 2.0f,
                .strike_deg = 90.0f,
                .dip_deg = 45.0f,
                .rake_deg = 90.0f,
                .top_depth_km = top_depth_km,
                .hypocentre_along_strike_km = hypocentre_along_strike_km,
                .hypocentre_down_dip_km = hypocentre_down_dip_km,
                .subfaults = std::move(subfaults),
            }
                .build();
        const config::HfConfig config{
            .source = {.rupture_velocity = {.frac = 0.8f,
                                            .shallow = 0.7f,
                                            .deep = 1.0f,
                                            .rv_sig1 = rupture_velocity_sigma},
                       .czero = corner_frequency_constant,
                       .calpha = 0.5f},
            .path = {.rayset = rayset, .path_duration = config::PathDurationModel::Bt2014Wus},
            .site = {.f_max_hz = fmax_hz},
            .record = {.duration_s = duration_s, .dt_s = dt},
        };
        return sim::Simulator::make(
                   config, input::StochModel::make({segment}),
                   *input::build_velocity_model(reference_crust(), kReferenceVsMohoKmS))
            .value();
    }
};

}  // namespace korvex::testing
