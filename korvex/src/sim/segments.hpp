// What a station run and its work estimate share: the segments as the station sees them and the
// walk over their pairs. Both take them from here, so that the estimate reads the very windows and
// arrivals the run synthesises with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "config.hpp"
#include "geom.hpp"
#include "input.hpp"
#include "rng/draw_source.hpp"
#include "sim.hpp"
#include "sim/context.hpp"
#include "sim/pairs.hpp"
#include "sim/run.hpp"
#include "sim_record.hpp"
#include "state.hpp"
#include "stoc.hpp"

namespace korvex::sim {

// Calls body(pass) for every segment in slip-model order, with the segment's subfault geometry
// and window lengths for the station; both live only for the call.
template <typename Body>
void for_each_segment_pass(const Simulator& simulator, const input::Station& station, Body&& body) {
    const geom::GeoPoint at_station{.lat_deg = station.latitude, .lon_deg = station.longitude};
    for (std::size_t index = 0; index < simulator.slip.segments.size(); ++index) {
        const input::Segment& seg = simulator.slip.segments[index];
        const geom::SubfaultGeometry geometry =
            geom::subfault_geometry(fault_plane(seg), at_station);
        const WindowPass windows = time_window_pass(
            simulator, seg, geometry, simulator.angles[index], simulator.strengths[index]);
        body(SegmentPass{
            .index = index,
            .seg = seg,
            .geom = geometry,
            .windows = windows,
            .angles = simulator.angles[index],
            .weights = simulator.weights[index],
            .strengths = simulator.strengths[index],
        });
    }
}

// A subfault-ray pair of a station run as the pass traces it: its subfault, its ray type and the
// transform length it is synthesised with, nothing when it misses the record.
struct TracedPair {
    const SubfaultSource& source;
    config::RayType ray_type;
    std::optional<std::size_t> np2;
};

// The estimate's part in the walk over a segment's pairs: the traced pairs handed to visit; no
// stream is respawned, since nothing is drawn that a length depends on.
template <typename Visit>
struct TracedPairVisits {
    Visit& visit;

    void enter_subfault(rng::DrawSource&, std::uint64_t) {}
    void skip_subfault(const SubfaultSource&, std::optional<std::int32_t>) {}
    void enter_ray(rng::DrawSource&, std::size_t) {}
    std::size_t plan_for(std::size_t np2) { return np2; }

    void miss(const PairTrace& pair) {
        visit(TracedPair{.source = pair.source, .ray_type = pair.ray_type, .np2 = std::nullopt});
    }

    void place(rng::DrawSource&, const PairTrace& pair, std::size_t np2, const Placement&) {
        visit(TracedPair{.source = pair.source, .ray_type = pair.ray_type, .np2 = np2});
    }
};

// Calls visit(pair) for every pair a run of the station traces, in the run's order, as the run's
// own walk over the pairs chooses them; the subfaults whose rays all start beyond the record are
// not traced and not visited. The one draw of gather, for a perturbed rupture velocity, moves only
// a corner frequency, so the draws need not follow the run's streams.
template <typename Visit>
void for_each_traced_pair(const Simulator& simulator, const input::Station& station,
                          Visit&& visit) {
    const Deviates no_deviates;
    const stoc::SourceModel source_model = source_model_for(simulator.run, station);
    const RunContext ctx = run_context(simulator, station, source_model, no_deviates, 0);
    auto rng = rng::DrawSource::for_station(0);
    state::RayState ray_state;
    TracedPairVisits<Visit> policy{.visit = visit};
    for_each_segment_pass(simulator, station, [&](const SegmentPass& segment) {
        walk_segment_pairs(rng, ray_state, segment, ctx, policy);
    });
}

}  // namespace korvex::sim
