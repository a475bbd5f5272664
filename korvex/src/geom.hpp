// Where the subfault centres of a fault segment lie and how each sees a station: geodesic
// distance and azimuth on the WGS84 ellipsoid, and the straight line from the centre up to the
// station.
//
// Notation: latitudes and longitudes in degrees; strike theta clockwise from north and dip delta
// in degrees at the interface and radians inside; distances and depths in km. The centres are
// placed on a local east/north plane anchored at the segment origin (the midpoint of its top
// edge), with kx and ky the km per degree of longitude and latitude there; the down-dip
// direction points 90 degrees clockwise from strike. All geometry is 32-bit; the geodesic solution
// is 64-bit.
#pragma once

#include <cstdint>
#include <vector>

namespace korvex::geom {

struct GeoPoint {
    float lat_deg = 0;
    float lon_deg = 0;
};

struct FaultPlane {
    GeoPoint origin;  // midpoint of the segment's top edge
    std::uint64_t along_strike_count = 0;
    std::uint64_t down_dip_count = 0;
    float strike_deg = 0;
    float dip_deg = 0;
    float top_depth_km = 0;
    float along_strike_offset_km = 0;  // half the along-strike length of the segment
    float subfault_length_km = 0;      // along strike
    float subfault_width_km = 0;       // down dip
};

struct DistanceAzimuth {
    float deltkm = 0;  // geodesic distance, km
    float azes = 0;    // azimuth at the event towards the station, radians in [0, 2 pi)
    float azesdg = 0;  // the same in degrees, [0, 360)
};

struct SubfaultRay {
    float slant_km = 0;     // straight-line distance from the centre to the station
    float azimuth_rad = 0;  // azimuth at the centre towards the station
    float takeoff_rad = 0;  // angle of that line from the downward vertical; pi is straight up
    float horiz_km = 0;     // epicentral distance
    float depth_km = 0;     // depth of the centre
};

struct SubfaultGeometry {
    // Down-dip rows from the top edge, each in along-strike order.
    std::vector<SubfaultRay> rays;
    std::uint64_t along_strike_count = 0;
    std::uint64_t down_dip_count = 0;

    // One-based grid position; outside the grid throws std::runtime_error.
    const SubfaultRay& at(std::uint64_t along_strike, std::uint64_t down_dip) const;
};

DistanceAzimuth distance_azimuth(GeoPoint event, GeoPoint station);

// Both counts must be at least 1; a grid whose subfault count does not fit in 64 bits throws
// std::overflow_error.
SubfaultGeometry subfault_geometry(const FaultPlane& plane, GeoPoint station);

}  // namespace korvex::geom
