// Small slip models for the tests: one segment described by its shape, optionally with one slip
// per subfault in grid order. Each subfault's rupture_time_s holds its list index, so tests can
// tell which subfault a lookup returned.
#pragma once

#include <cstdint>
#include <vector>

#include "input.hpp"

namespace korvex::testing {

struct SegmentShape {
    std::uint64_t columns = 1;  // along strike
    std::uint64_t rows = 1;     // down dip
    float length_km = 1;
    float width_km = 1;
    float dip_deg = 90;
    float rake_deg = 90;
    float top_depth_km = 0;
    float hypocentre_down_dip_km = 0;
    std::vector<float> slips = {};  // empty: slip 1 everywhere
    float stress_drop_bars = 1;
};

inline input::Segment make_segment(const SegmentShape& shape) {
    std::vector<input::Subfault> subfaults;
    const std::uint64_t n = shape.columns * shape.rows;
    for (std::uint64_t k = 0; k < n; ++k) {
        subfaults.push_back(input::Subfault{
            .slip = shape.slips.empty() ? 1.0f : shape.slips.at(k),
            .rise_time_s = 1.0f,
            .rupture_time_s = static_cast<float>(k),
            .stress_drop_bars = shape.stress_drop_bars,
        });
    }
    return input::SegmentBuilder{
        .fault_lon_deg = 10.0f,
        .fault_lat_deg = 45.0f,
        .along_strike_count = shape.columns,
        .down_dip_count = shape.rows,
        .subfault_length_km = shape.length_km,
        .subfault_width_km = shape.width_km,
        .strike_deg = 30.0f,
        .dip_deg = shape.dip_deg,
        .rake_deg = shape.rake_deg,
        .top_depth_km = shape.top_depth_km,
        .hypocentre_along_strike_km = 0.5f,
        .hypocentre_down_dip_km = shape.hypocentre_down_dip_km,
        .subfaults = std::move(subfaults),
    }
        .build();
}

}  // namespace korvex::testing
