// The run of one station: its draw source and pre-drawn uniforms, its record, its plan cache,
// and for each segment the geometry, the window lengths and the subfault pass.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "geom.hpp"
#include "input.hpp"
#include "rng/mod.hpp"
#include "sim.hpp"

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

// The plane of a segment as the geometry sees it.
geom::FaultPlane fault_plane(const input::Segment& seg);

// The station's draw source and its two arrays of radv_sample_count uniforms, the first draws the
// source makes.
std::pair<rng::DrawSource, Deviates> seed_and_predraw(std::uint64_t seed,
                                                      std::uint64_t radv_sample_count);

// Duration of the path for a slant distance, from the last table row starting before it.
float path_duration_s(std::span<const DurationSegment> table, float slant_km);

// Window length of every subfault of a segment: 2.12 x (path duration + source duration), the
// source duration being sqrt(moment_scale) over the unperturbed reference corner frequency.
WindowPass time_window_pass(const Simulator& simulator, const input::Segment& seg,
                            const geom::SubfaultGeometry& geom, const SegmentAngles& angles,
                            std::span<const SourceStrength> strengths);

}  // namespace korvex::sim
