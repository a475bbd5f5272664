// Kinematic finite-fault motion on the table of Green's functions (green_table.hpp): every
// subfault a point double couple with its segment's mechanism, its moment, its rupture time and
// the slip rate of slip_rate.hpp for its rise time, summed at each station in frequency.
//
// Frame: a flat local frame, x east and y north in km from a point the caller chooses, depth
// down from the free surface. Subfaults coarser than a sixth of the shortest S wavelength in the
// band (β/fmax at the top of their row) are divided into equal pieces that share their moment and
// take rupture times interpolated bilinearly between the subfault centres.
//
// The table holds the source depths of the pieces exactly, and distances every Δr from 0 to the
// table's reach; a station's distance falls between nodes and takes four-point Lagrange
// interpolation of the Green's functions. Δr = β_ref/(6·fmax), β_ref the slowest S velocity of
// the layers above the deepest piece that are at least a quarter of their own S wavelength
// thick (thinner layers carry no wave of their own in the band), and at most the shallowest
// piece's depth, over which the near field changes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "green_table.hpp"
#include "point_source.hpp"

namespace korvex::fk {

// One rectangular segment and its subfault grids, [down dip][along strike], row 0 along the top
// edge and column 0 at the start of the top edge; the down-dip direction 90° clockwise from
// strike.
struct FaultSegment {
    double top_east_km;  // midpoint of the top edge
    double top_north_km;
    double top_depth_km;
    double strike_deg;
    double dip_deg;
    double rake_deg;
    double subfault_length_km;
    double subfault_width_km;
    std::size_t rows;
    std::size_t columns;
    std::vector<double> moment_dyn_cm;
    std::vector<double> rise_time_s;
    std::vector<double> rupture_time_s;  // after the origin time
};

struct SurfacePoint {
    double east_km;
    double north_km;
};

struct FiniteFaultRequest {
    std::vector<Layer> crust;
    std::vector<FaultSegment> segments;
    std::vector<SurfacePoint> stations;
    double dt_s;
    std::size_t n_sample;
    double start_time_s;  // time of the first sample after the origin time
    double fmax_hz;
    // Distances the table covers (km): fixed by the caller so that any subset of its stations
    // uses the same table; 0 takes the farthest station of this request.
    double table_reach_km;
};

// A subfault or a piece of one: a point double couple.
struct PointPiece {
    double east_km;
    double north_km;
    std::size_t depth_index;
    DoubleCouple source;
    double rupture_time_s;
    std::size_t slip_rate;  // index of its subfault's slip-rate spectrum
};

struct FaultPlan {
    GreenTableRequest table;
    double distance_step_km;
    std::vector<PointPiece> pieces;
    std::vector<double> rise_time_s;  // per subfault
};

// The pieces and the table a request needs, every check done: nothing long has run yet.
FaultPlan plan_finite_fault(const FiniteFaultRequest& request);

// Displacement (cm), velocity (cm/s) and acceleration (cm/s²), each [component][station][sample],
// east, north, up.
struct Motion {
    std::vector<double> displacement, velocity, acceleration;
};

Motion finite_fault_motion(const FiniteFaultRequest& request, const FaultPlan& plan,
                           const GreenTable& table, unsigned threads);

// The whole computation: plan, table (read from `cache_directory` or computed and written there;
// none kept when it is empty) and the motion.
Motion finite_fault_motion(const FiniteFaultRequest& request, unsigned threads,
                           const std::filesystem::path& cache_directory);

}  // namespace korvex::fk
