// The run of one station: its draw source and pre-drawn uniforms, its record, its plan cache,
// and for each segment the geometry, the window lengths and the subfault pass.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "geom.hpp"
#include "input.hpp"
#include "rng/draw_source.hpp"
#include "sim.hpp"
#include "sim/context.hpp"

namespace korvex::sim {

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
