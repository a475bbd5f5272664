// The segments of a station run as its station sees them. The run and its work estimate both
// take them from here, so that the estimate reads the very windows the run synthesises with.
#pragma once

#include <cstddef>

#include "geom.hpp"
#include "input.hpp"
#include "sim.hpp"
#include "sim_pass.hpp"
#include "sim_run.hpp"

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

}  // namespace korvex::sim
