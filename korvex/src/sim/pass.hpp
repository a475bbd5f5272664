// One segment's contribution to one station's record: for every significant subfault and every
// ray type of the ray set, a three-component stochastic series placed at the subfault's rupture
// time plus the ray's arrival and added with the subfault's moment weight.
//
// Units: km, s, Hz, km/s, g/cm^3; angles in radians; sample numbers 1-based (sim_record.hpp).
#pragma once

#include <utility>

#include "rng/draw_source.hpp"
#include "sim/context.hpp"
#include "sim_record.hpp"
#include "stoc_plan.hpp"

namespace korvex::sim {

// Adds the segment's contribution into record and reports what it lost and computed; the
// census's transform_lengths is left 0.
std::pair<Clipping, Census> subfault_pass(rng::DrawSource& rng, stoc::PlanCache& plans,
                                          ComponentRows& record, const SegmentPass& segment,
                                          const RunContext& ctx);

}  // namespace korvex::sim
