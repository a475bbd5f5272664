#include "ray_green.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "geom.hpp"
#include "ray.hpp"
#include "site.hpp"

namespace {

using korvex::ray::cagniard_time;
using korvex::ray::cagniard_time_derivative;
using korvex::ray::geometric_spreading;
using korvex::ray::green_function;
using korvex::ray::interface_margin_km;
using korvex::ray::RayPath;
using korvex::ray::RayShape;
using korvex::ray::trace_path;
using korvex::ray::vertical_slowness;
using korvex::state::Direction;
using korvex::state::Layer;
using korvex::state::RayState;
using korvex::state::VelocityModel;
using korvex::state::WaveMode;
using Complex = std::complex<double>;

const double air_km = 0.0001f;

Layer layer(double thickness_km, double vsh_km_s, float q = 100) {
    return Layer{.thickness_km = thickness_km,
                 .vp_km_s = 1.7 * vsh_km_s,
                 .vsh_km_s = vsh_km_s,
                 .density_g_cm3 = 2.5,
                 .attenuation_p = 2 * q,
                 .attenuation_s = q};
}

// Below the air layer every layer, the half-space included, has shear velocity 3.5 km/s.
VelocityModel uniform() {
    return {layer(air_km, 0.0005), layer(2, 3.5), layer(3, 3.5),
            layer(5, 3.5),         layer(4, 3.5), layer(0, 3.5)};
}

// Four layers of increasing velocity and decreasing attenuation over the half-space.
VelocityModel four_layers() {
    return {layer(air_km, 0.0005, 50), layer(2, 2.0, 40),  layer(3, 3.0, 80),
            layer(5, 3.5, 150),        layer(6, 3.8, 300), layer(0, 4.5, 600)};
}

double top_of(const VelocityModel& vmod, std::uint64_t index) {
    double top = 0;
    for (std::uint64_t k = 0; k < index; ++k) top += vmod[k].thickness_km;
    return top;
}

RayState traced(const VelocityModel& vmod, std::uint64_t source, double source_depth_km,
                std::int32_t code) {
    RayState state;
    RayPath path(state.rays, WaveMode::Sh);
    trace_path(path, vmod, source, RayShape::from_ray_type(code));
    korvex::ray::build_ray_path(state, vmod, source_depth_km, vmod[0].thickness_km);
    return state;
}

TEST(VerticalSlowness, SquaresToTheDefiningExpressionOnTheChosenBranch) {
    const struct {
        Complex p;
        double v;
    } cases[] = {{{0.1, 0}, 4.0},    {{0.5, 0}, 4.0},     {{0.2, 0.05}, 3.0},
                 {{0.5, 0.05}, 3.0}, {{0.2, -0.05}, 3.0}, {{0.1, 5e-9}, 4.0}};
    for (const auto& c : cases) {
        const Complex eta = vertical_slowness(c.p, c.v);
        const Complex w = 1 / (c.v * c.v) - c.p * c.p;
        if (std::abs(c.p.imag()) >= 1e-8) {
            EXPECT_LT(std::abs(eta * eta - w), 1e-12) << c.p;
        }
        EXPECT_LE(eta.imag(), 1e-8 * std::abs(eta)) << c.p;
    }
    // A real p below 1/v gives the real root; beyond it the negative imaginary one.
    EXPECT_EQ(vertical_slowness({0.1, 0}, 4.0), Complex(std::sqrt(1.0 / 16 - 0.01), 0));
    const Complex beyond = vertical_slowness({0.5, 0}, 4.0);
    EXPECT_DOUBLE_EQ(beyond.imag(), -std::sqrt(0.25 - 1.0 / 16));
    EXPECT_LT(std::abs(beyond.real()), 1e-15);
    // An imaginary part below 1e-8 is ignored.
    EXPECT_EQ(vertical_slowness({0.1, 5e-9}, 4.0).imag(), 0.0);
}

TEST(CagniardTime, DerivativeMatchesCentralDifferences) {
    const auto vmod = four_layers();
    const RayState state = traced(vmod, 3, top_of(vmod, 3) + 1.0, 2);
    const double x = 30;
    const double step = 1e-6;
    for (const Complex p : {Complex(0.1, 0), Complex(0.2, 0), Complex(0.15, 0.02)}) {
        const Complex numeric =
            (cagniard_time(state, vmod, p + step, x) - cagniard_time(state, vmod, p - step, x)) /
            (2 * step);
        const Complex analytic = cagniard_time_derivative(state, vmod, p, x);
        EXPECT_NEAR(analytic.real(), numeric.real(), 1e-5 * std::abs(numeric)) << p;
        EXPECT_NEAR(analytic.imag(), numeric.imag(), 1e-5 * std::abs(numeric)) << p;
    }
}

// In a medium of one velocity v the geometric ray is straight: from a source h below the receiver
// the direct ray (code 1) travels sqrt(x^2 + h^2) / v with ray parameter x / (v sqrt(x^2 + h^2)),
// and the Moho reflection (code 2) is the direct ray of the source's mirror image in the
// half-space's top, h = (moho - source) + (moho - receiver).
TEST(GreenFunction, UniformMediumGivesStraightRays) {
    const auto vmod = uniform();
    const double v = 3.5;
    const double receiver = air_km;
    const double moho = top_of(vmod, 5);
    RayState state;
    for (const std::int32_t code : {1, 2}) {
        for (const float depth : {1.0f, 7.3f, 12.5f}) {
            for (const float x : {0.0f, 3.0f, 20.0f, 80.0f}) {
                SCOPED_TRACE("code " + std::to_string(code) + " depth " + std::to_string(depth) +
                             " x " + std::to_string(x));
                const auto g = green_function(state, vmod, depth, x, code, WaveMode::Sh);
                const double h = code == 1 ? depth - receiver : (moho - depth) + (moho - receiver);
                const double straight = std::hypot(x, h);
                const double cos_angle = h / straight;

                // The search stops once the ray lands within 0.01 km of x. In a uniform medium the
                // ray of parameter p lands at h tan(angle) with sin(angle) = p v, so a miss of
                // 0.01 km is a ray parameter off by 0.01 cos^3(angle) / (h v).
                const double sine = g.rp0 * v;
                EXPECT_NEAR(h * sine / std::sqrt(1 - sine * sine), x, 0.0101);
                EXPECT_NEAR(g.rp0, x / (v * straight),
                            0.0101 * cos_angle * cos_angle * cos_angle / (h * v) + 1e-7);
                EXPECT_NEAR(g.stime, straight / v, 1e-5);
                // Path lengths count layer 0 in the source leg: 0.0001 km more or less vertically.
                EXPECT_NEAR(g.rpath, straight, 0.02);
                EXPECT_NEAR(g.qbar, g.rpath / (v * 100), 1e-6);
            }
        }
    }
}

// Vertical extent of the path in each of layers 1-4 of four_layers() for a source in layer 3, from
// the path geometry alone.
std::array<double, 4> vertical_extents(const VelocityModel& vmod, double source,
                                       std::int32_t code) {
    const double h1 = vmod[1].thickness_km, h2 = vmod[2].thickness_km;
    const double h3 = vmod[3].thickness_km, h4 = vmod[4].thickness_km;
    const double above = source - top_of(vmod, 3);
    const double below = h3 - above;
    switch (code) {
        case 1:
            return {h1, h2, above, 0};
        case 2:
            return {h1, h2, h3 + below, 2 * h4};
        default:
            return {3 * h1, 3 * h2, 2 * h3 + above, 2 * h4};  // code 3
    }
}

TEST(GreenFunction, RayParameterSatisfiesTheDistanceEquation) {
    const auto vmod = four_layers();
    const float depth = 8.0f;  // layer 3
    RayState state;
    for (const std::int32_t code : {1, 2, 3}) {
        const auto extents = vertical_extents(vmod, depth, code);
        for (const float x : {5.0f, 25.0f, 60.0f, 150.0f}) {
            SCOPED_TRACE("code " + std::to_string(code) + " x " + std::to_string(x));
            const auto g = green_function(state, vmod, depth, x, code, WaveMode::Sh);
            double reach = 0;
            double time = g.rp0 * double{x};
            for (std::size_t i = 0; i < 4; ++i) {
                if (extents[i] == 0) continue;  // not on the path, maybe beyond grazing
                const double beta = vmod[i + 1].vsh_km_s;
                const double eta = std::sqrt(1 / (beta * beta) - double{g.rp0} * g.rp0);
                reach += extents[i] * g.rp0 / eta;
                time += extents[i] * eta;
            }
            EXPECT_NEAR(reach, x, 0.01 + 1e-3);
            EXPECT_NEAR(g.stime, time, 1e-5 * time);
        }
    }
}

TEST(GreenFunction, ZeroRangeGivesTheVerticalRay) {
    const auto vmod = four_layers();
    RayState state;
    const auto g = green_function(state, vmod, 8.0f, 0.0f, 1, WaveMode::Sh);
    const auto extents = vertical_extents(vmod, 8.0f, 1);
    double vertical_time = 0;
    double reach = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        vertical_time += extents[i] / vmod[i + 1].vsh_km_s;
        reach += extents[i] * g.rp0 * vmod[i + 1].vsh_km_s;  // small-angle range
    }
    EXPECT_GT(g.rp0, 0.0f);
    EXPECT_LE(reach, 0.0101);
    EXPECT_NEAR(g.stime, vertical_time, 1e-5);
}

TEST(GreenFunction, StationBeyondTheGrazingRayTakesTheLargestRayParameter) {
    const auto vmod = four_layers();
    RayState state;
    // Code 1 from layer 3 crosses layers 1-3 only: layer 4's 3.8 km/s does not count.
    const auto g = green_function(state, vmod, 8.0f, 1e6f, 1, WaveMode::Sh);
    EXPECT_EQ(g.rp0, static_cast<float>(1 / 3.5 - 1e-9));
}

// Path lengths at p = 0 are the vertical extents; layer 0 is not counted above the source
// layer's top, so the upward source leg reaches from the source up to the top of layer 1 less
// layer 0's thickness.
TEST(GeometricSpreading, SourceLegRunsUpOrDownWithTheTakeoff) {
    const auto vmod = four_layers();
    const double source = top_of(vmod, 3) + 1.0;
    const double t0 = vmod[0].thickness_km;
    const struct {
        std::int32_t code;
        Direction takeoff;
        std::vector<double> lengths;  // per segment
    } cases[] = {
        {1, Direction::Up, {source - (top_of(vmod, 3) - t0), 3, 2}},
        {2, Direction::Down, {top_of(vmod, 4) - t0 - source, 6, 6, 5, 3, 2}},
    };
    for (const auto& c : cases) {
        const RayState state = traced(vmod, 3, source, c.code);
        const auto s = geometric_spreading(state, vmod, source, 0.0, c.takeoff);
        double path = 0;
        double q = 0;
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            const Layer& l = vmod[state.rays.layer_indices[i]];
            path += c.lengths[i];
            q += c.lengths[i] / l.vsh_km_s / l.attenuation_s;
        }
        EXPECT_NEAR(s.path_km, path, 1e-12) << c.code;
        EXPECT_NEAR(s.qbar, q, 1e-6 * q) << c.code;
    }
}

TEST(GeometricSpreading, GrazingRaysKeepAFiniteSecant) {
    const auto vmod = four_layers();
    const double source = top_of(vmod, 3) + 1.0;
    const RayState state = traced(vmod, 3, source, 1);
    // p = 1/2 puts every layer of the path at or beyond grazing incidence.
    const auto s = geometric_spreading(state, vmod, source, 0.5, Direction::Up);
    const double capped = 0.999999f;
    const double secant = 1 / std::sqrt(1 - capped * capped);
    EXPECT_NEAR(secant, 702.46, 0.01);
    EXPECT_NEAR(s.path_km, secant * (source - vmod[1].thickness_km + vmod[1].thickness_km), 1e-9);
}

TEST(GreenFunction, ReusedStateDoesNotAllocateAfterItsLongestRay) {
    const auto vmod = four_layers();
    RayState state;
    // The longest path of the loop below: code 4 from layer 1 crosses layers 1-4 four times.
    green_function(state, vmod, 0.5f, 20.0f, 4, WaveMode::Sh);
    ASSERT_EQ(state.rays.segment_count(), 16u);
    const auto pointers = [&] {
        return std::vector<const void*>{
            state.rays.layer_indices.data(), state.rays.wave_modes.data(),
            state.travel.p_traversals.data(), state.travel.s_traversals.data(),
            state.coefficients.directions.data()};
    };
    const auto capacities = [&] {
        return std::vector<std::size_t>{
            state.rays.layer_indices.capacity(), state.rays.wave_modes.capacity(),
            state.travel.p_traversals.capacity(), state.travel.s_traversals.capacity(),
            state.coefficients.directions.capacity()};
    };
    const auto first_pointers = pointers();
    const auto first_capacities = capacities();
    for (const std::int32_t code : {1, 2, 3, 4}) {
        for (const float depth : {0.5f, 8.0f, 14.0f}) {
            green_function(state, vmod, depth, 40.0f, code, WaveMode::Sh);
            EXPECT_EQ(pointers(), first_pointers) << code << " " << depth;
            EXPECT_EQ(capacities(), first_capacities) << code << " " << depth;
        }
    }
}

// A fault whose top edge is at the surface and whose dip is 0 has its subfault centres at depth
// 0, above the receiver at the bottom of the air layer. Such a source lies on the top of layer 1
// and moves into layer 1 like any source on an interface.
TEST(ShallowSource, SurfaceFaultSourcesLieOnTopOfLayerOne) {
    const korvex::geom::FaultPlane plane{.origin = {35, 140},
                                         .along_strike_count = 2,
                                         .down_dip_count = 2,
                                         .strike_deg = 0,
                                         .dip_deg = 0,
                                         .top_depth_km = 0,
                                         .along_strike_offset_km = 2,
                                         .subfault_length_km = 2,
                                         .subfault_width_km = 2};
    const auto geometry = subfault_geometry(plane, {35.2f, 140.1f});
    const auto vmod = uniform();
    RayState state;
    for (const auto& r : geometry.rays) {
        ASSERT_EQ(r.depth_km, 0.0f);
        for (const std::int32_t code : {1, 2, 3}) {
            SCOPED_TRACE("code " + std::to_string(code));
            const auto g = green_function(state, vmod, r.depth_km, r.horiz_km, code, WaveMode::Sh);
            EXPECT_EQ(state.rays.layer_indices.front(), 1u);
            const auto on_top = green_function(state, vmod, air_km, r.horiz_km, code, WaveMode::Sh);
            EXPECT_EQ(g.rp0, on_top.rp0);
            EXPECT_EQ(g.stime, on_top.stime);
            EXPECT_EQ(g.rpath, on_top.rpath);
            EXPECT_EQ(g.qbar, on_top.qbar);
            if (code == 1) {
                // Straight from just inside layer 1 up to the receiver.
                EXPECT_NEAR(g.stime, std::hypot(r.horiz_km, interface_margin_km) / 3.5, 1e-5);
            }
        }
    }
    // The driver's layer lookup puts a centre at depth 0 in layer 0; its site factors are those of
    // layer 1, which means no amplification.
    const std::vector<float> table{std::log(0.1f), std::log(1.0f), std::log(10.0f)};
    std::vector<float> factors(3);
    korvex::site::site_amplification_factors(vmod, 0, table, factors);
    for (const float f : factors) EXPECT_NEAR(f, 0.0f, 1e-6f);
}

}  // namespace
