#include "geom.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

namespace {

using korvex::geom::distance_azimuth;
using korvex::geom::FaultPlane;
using korvex::geom::GeoPoint;
using korvex::geom::subfault_geometry;

constexpr double pi = std::numbers::pi;

// Length of the WGS84 meridian between two latitudes from its defining integral
// M(phi) = a (1 - e^2) / (1 - e^2 sin^2 phi)^(3/2), by Simpson's rule.
double meridian_arc_km(double lat1_deg, double lat2_deg) {
    const double a = 6378.137;
    const double f = 1 / 298.257223563;
    const double e2 = f * (2 - f);
    const int n = 2000;
    const double phi1 = lat1_deg * pi / 180;
    const double step = (lat2_deg - lat1_deg) * pi / 180 / n;
    double sum = 0;
    for (int i = 0; i <= n; ++i) {
        const double s = std::sin(phi1 + i * step);
        const double m = a * (1 - e2) / std::pow(1 - e2 * s * s, 1.5);
        sum += m * (i == 0 || i == n ? 1 : (i % 2 == 1 ? 4 : 2));
    }
    return sum * step / 3;
}

TEST(DistanceAzimuth, MatchesPublishedAndIntegratedWgs84Lengths) {
    const struct {
        GeoPoint from, to;
        double km, tolerance_km;
        const char* source;
    } cases[] = {
        {{0, 0}, {1, 0}, 110.574, 0.0005, "published, one degree of latitude at the equator"},
        {{44.5f, 0}, {45.5f, 0}, 111.132, 0.0005, "published, one degree of latitude at 45"},
        // The equator is a geodesic for short arcs: its length is a times the longitude step.
        {{0, 0}, {0, 1}, 6378.137 * pi / 180, 0.0005, "equatorial arc"},
        {{10, 20}, {60, 20}, meridian_arc_km(10, 60), 0.001, "meridian integral"},
        {{-30, 150}, {-29, 150}, meridian_arc_km(-30, -29), 0.0005, "meridian integral"},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(distance_azimuth(c.from, c.to).deltkm, c.km, c.tolerance_km) << c.source;
    }
}

TEST(DistanceAzimuth, AzimuthIsClockwiseFromNorthAndJustBelow360CountsAsNorth) {
    const struct {
        GeoPoint from, to;
        float degrees;
        float tolerance;
    } cases[] = {
        {{10, 20}, {11, 20}, 0, 0},
        {{11, 20}, {10, 20}, 180, 1e-6f},
        {{0, 0}, {0, 1}, 90, 1e-6f},
        {{0, 1}, {0, 0}, 270, 1e-5f},
        // 1e-7 degrees of longitude west over one degree north is 5.7e-6 degrees west of
        // north: inside the last 2^-16 degree, so exactly north.
        {{10, 0}, {11, -1e-7f}, 0, 0},
        // 1e-5 degrees of longitude is 5.7e-4 degrees west of north and stays below 360.
        {{10, 0}, {11, -1e-5f}, 359.99943f, 5e-5f},
    };
    for (const auto& c : cases) {
        const auto d = distance_azimuth(c.from, c.to);
        EXPECT_NEAR(d.azesdg, c.degrees, c.tolerance) << c.to.lat_deg << " " << c.to.lon_deg;
        EXPECT_EQ(d.azes, d.azesdg * 0.017453292f);
        EXPECT_GE(d.azesdg, 0.0f);
        EXPECT_LT(d.azesdg, 360.0f);
    }
}

TEST(SubfaultGeometry, VerticalSingleSubfaultLiesStraightBelowItsOrigin) {
    const FaultPlane plane{.origin = {34, -118},
                           .along_strike_count = 1,
                           .down_dip_count = 1,
                           .strike_deg = 0,
                           .dip_deg = 90,
                           .top_depth_km = 2,
                           .along_strike_offset_km = 2,
                           .subfault_length_km = 4,
                           .subfault_width_km = 6};
    const auto g = subfault_geometry(plane, plane.origin);
    ASSERT_EQ(g.rays.size(), 1u);
    const auto& r = g.at(1, 1);
    EXPECT_EQ(r.depth_km, 5.0f);
    EXPECT_EQ(r.horiz_km, 0.0f);
    EXPECT_EQ(r.slant_km, 5.0f);
    EXPECT_EQ(r.takeoff_rad, 3.1415927f);
}

// A 3 x 2 grid striking east and dipping 30 degrees south, seen from the segment origin: each
// centre lies a_k east and dd_j cos 30 south of the origin, at depth top + dd_j sin 30.
TEST(SubfaultGeometry, PlacesCentresRowByRowDownDip) {
    const FaultPlane plane{.origin = {35, 140},
                           .along_strike_count = 3,
                           .down_dip_count = 2,
                           .strike_deg = 90,
                           .dip_deg = 30,
                           .top_depth_km = 1,
                           .along_strike_offset_km = 6,
                           .subfault_length_km = 4,
                           .subfault_width_km = 2};
    const auto g = subfault_geometry(plane, plane.origin);
    ASSERT_EQ(g.rays.size(), 6u);
    EXPECT_EQ(g.along_strike_count, 3u);
    EXPECT_EQ(g.down_dip_count, 2u);
    for (std::uint64_t j = 1; j <= 2; ++j) {
        for (std::uint64_t k = 1; k <= 3; ++k) {
            const double along = (k - 0.5) * 4 - 6;
            const double down_dip = (j - 0.5) * 2;
            const double south = down_dip * std::cos(pi / 6);
            const double horiz = std::hypot(along, south);
            double azimuth = std::atan2(-along, south);  // from the centre back to the origin
            if (azimuth < 0) azimuth += 2 * pi;
            const double depth = 1 + down_dip * 0.5;

            const auto& r = g.at(k, j);
            EXPECT_EQ(&r, &g.rays[(j - 1) * 3 + (k - 1)]);
            EXPECT_NEAR(r.horiz_km, horiz, 1e-3 * horiz) << k << "," << j;
            EXPECT_NEAR(r.azimuth_rad, azimuth, 1e-3) << k << "," << j;
            EXPECT_NEAR(r.depth_km, depth, 1e-6) << k << "," << j;
            EXPECT_NEAR(r.slant_km, std::hypot(r.horiz_km, r.depth_km), 1e-6);
            EXPECT_NEAR(r.takeoff_rad, pi - std::atan2(horiz, depth), 1e-3);
            EXPECT_GT(r.takeoff_rad, pi / 2);
            EXPECT_LE(r.takeoff_rad, 3.1415927f);
        }
    }
}

// Positions outside the grid: input_test.cpp (SegmentGrid), for the segment and its geometry.

TEST(SubfaultGeometry, RefusesAGridWhoseCountDoesNotFit) {
    FaultPlane plane{.origin = {0, 0},
                     .along_strike_count = std::uint64_t{1} << 32,
                     .down_dip_count = std::uint64_t{1} << 32};
    EXPECT_THROW(subfault_geometry(plane, {0, 0}), std::overflow_error);
}

}  // namespace
