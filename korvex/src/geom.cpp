/*
 * Places the subfault centres of one fault segment on the ellipsoid and measures how each sees a
 * station. distance_azimuth solves the inverse geodesic problem on WGS84 and returns the distance
 * in km and the forward azimuth. subfault_geometry calls it twice to calibrate km per degree at
 * the origin latitude, then once per subfault to reach the station. Centres are laid out on a flat
 * east/north plane around the origin and converted back to degrees with those two fixed scales.
 */
#include "geom.hpp"

#include <GeographicLib/Constants.hpp>
#include <GeographicLib/Geodesic.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "input.hpp"
#include "numbers.hpp"

namespace korvex::geom {

namespace {

// An azimuth this close below 360 degrees (360 - 2^-16) is north: a northward geodesic may come
// back as 359.99999 or -0.0000001 degrees, and the local frame needs it to be exactly 0.
constexpr double full_turn_deg = 359.99998474121094;

// Created on first use and only read afterwards; the initialisation of a function-local static is
// thread-safe.
const GeographicLib::Geodesic& wgs84() {
    static const GeographicLib::Geodesic ellipsoid(GeographicLib::Constants::WGS84_a(),
                                                   GeographicLib::Constants::WGS84_f());
    return ellipsoid;
}

float radians(float degrees) { return (degrees * numbers::pi) / 180.0f; }

}  // namespace

DistanceAzimuth distance_azimuth(GeoPoint event, GeoPoint station) {
    double s12_m = 0;
    double azi1_deg = 0;
    double azi2_deg = 0;
    wgs84().Inverse(event.lat_deg, event.lon_deg, station.lat_deg, station.lon_deg, s12_m, azi1_deg,
                    azi2_deg);
    // Azimuths come back in [−180, 180], and adding 360 to negative values maps them into [0,
    // 360).
    const double az = azi1_deg < 0 ? azi1_deg + 360 : azi1_deg;

    DistanceAzimuth result;
    // Azimuths at the north threshold or above leave both azimuth fields at 0. Written as a
    // negated ≥, a NaN azimuth is stored as is rather than taken as north.
    if (!(az >= full_turn_deg)) {
        result.azesdg = static_cast<float>(az);
        result.azes = result.azesdg * numbers::rad_per_deg;
    }
    result.deltkm = static_cast<float>(s12_m / 1000);
    return result;
}

const SubfaultRay& SubfaultGeometry::at(std::uint64_t along_strike, std::uint64_t down_dip) const {
    return rays[input::grid_index(along_strike, down_dip, along_strike_count, down_dip_count)];
}

SubfaultGeometry subfault_geometry(const FaultPlane& plane, GeoPoint station) {
    const std::uint64_t along_count = plane.along_strike_count;
    const std::uint64_t down_count = plane.down_dip_count;
    if (down_count != 0 && along_count > std::numeric_limits<std::uint64_t>::max() / down_count) {
        throw std::overflow_error("a grid of " + std::to_string(along_count) + "x" +
                                  std::to_string(down_count) + " subfaults does not fit");
    }
    SubfaultGeometry geometry{std::vector<SubfaultRay>(along_count * down_count), along_count,
                              down_count};

    // Local scales at the origin latitude: km per degree of longitude along the parallel and of
    // latitude along the meridian.
    const float phi = plane.origin.lat_deg;
    // The east point lies at an azimuth near 90°, so its sine projects the geodesic onto the east
    // axis. The north point's azimuth is 0, so ky is the whole meridian distance.
    const DistanceAzimuth east = distance_azimuth({phi, 0.0f}, {phi, 1.0f});
    const DistanceAzimuth north = distance_azimuth({phi, 0.0f}, {phi + 1.0f, 0.0f});
    const float kx = east.deltkm * std::sin(radians(east.azesdg));
    const float ky = north.deltkm * std::cos(radians(north.azesdg));

    const float strike = radians(plane.strike_deg);
    const float dip = radians(plane.dip_deg);
    const float sin_dip = std::sin(dip);
    const float cos_dip = std::cos(dip);
    const float sin_strike = std::sin(strike);
    const float cos_strike = std::cos(strike);
    const float width = plane.subfault_width_km;
    const float length = plane.subfault_length_km;

    for (std::uint64_t j = 0; j < down_count; ++j) {
        // Centres sit half a subfault in from the edges: row j lies (j + ½)·width down dip, at
        // depth top + sin δ times that.
        const float down_dip = static_cast<float>(j) * width + 0.5f * width;
        const float depth = plane.top_depth_km + sin_dip * down_dip;
        const float across = down_dip * cos_dip;  // horizontal offset perpendicular to strike
        for (std::uint64_t k = 1; k <= along_count; ++k) {
            // Along-strike positions are centred on the origin: 4 subfaults of 10 km with an
            // offset of 20 km give −15, −5, 5 and 15.
            const float along =
                (static_cast<float>(k) - 0.5f) * length - plane.along_strike_offset_km;
            // Rotation by strike: at θ = 0 the along-strike offset points north and the down-dip
            // offset points east, 90° clockwise.
            const float north_km = cos_strike * along - across * sin_strike;
            const float east_km = along * sin_strike + cos_strike * across;
            const GeoPoint centre{north_km / ky + plane.origin.lat_deg,
                                  plane.origin.lon_deg + east_km / kx};
            const DistanceAzimuth d = distance_azimuth(centre, station);

            // k starts at 1, so k − 1 fills each down-dip row in along-strike order, the layout
            // that at() indexes.
            SubfaultRay& ray = geometry.rays[j * along_count + (k - 1)];
            ray.horiz_km = d.deltkm;
            ray.azimuth_rad = d.azes;
            ray.depth_km = depth;
            ray.slant_km = std::sqrt(d.deltkm * d.deltkm + depth * depth);
            // atan2(horizontal, depth) is the angle of a downward line from the vertical, and
            // subtracting it from π turns the line upward. Equal distance and depth give 3π/4, and
            // a station straight above gives π.
            ray.takeoff_rad = numbers::pi - std::atan2(d.deltkm, depth);
        }
    }
    return geometry;
}

}  // namespace korvex::geom
