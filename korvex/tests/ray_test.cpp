/*
 * Tests ray tracing through a layered velocity model: how a ray code becomes a shape and take-off
 * direction, which layers and directions trace_path records for each code, the per-layer P and S
 * traversal counts build_ray_path derives from them, and how source_layer moves sources off
 * interfaces. Most tests trace into a fresh RayState through a RayPath bound to state.rays, then
 * run build_ray_path on the same state; build_ray_path needs the segments the trace left and
 * throws when there are none. Failures are checked by the exact text of the runtime_error thrown.
 */
#include "ray.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "ray_green.hpp"

namespace {

using korvex::ray::build_ray_path;
using korvex::ray::deepest_layer_with_thickness;
using korvex::ray::interface_margin_km;
using korvex::ray::RayPath;
using korvex::ray::RayShape;
using korvex::ray::source_layer;
using korvex::ray::trace_path;
using korvex::state::Direction;
using korvex::state::Layer;
using korvex::state::RayState;
using korvex::state::VelocityModel;
using korvex::state::WaveMode;

// Short names so the expected direction tables below stay readable.
constexpr Direction::Value U = Direction::Up;
constexpr Direction::Value D = Direction::Down;

// The air layer's thickness as a simulated model holds it: 0.0001 rounded to 32 bits.
const double air_km = 0.0001f;

// Only thickness and shear velocity vary between layers; P velocity is always 1.7 times the shear
// velocity, and density and both attenuations are fixed.
Layer layer(double thickness_km, double vsh_km_s) {
    return Layer{.thickness_km = thickness_km,
                 .vp_km_s = 1.7 * vsh_km_s,
                 .vsh_km_s = vsh_km_s,
                 .density_g_cm3 = 2.5,
                 .attenuation_p = 200,
                 .attenuation_s = 100};
}

// Air (0), three layers of 2, 3 and 5 km (1-3) and the half-space (4).
VelocityModel three_layers() {
    return {layer(air_km, 0.0005), layer(2, 2.0), layer(3, 3.0), layer(5, 3.5), layer(0, 4.5)};
}

// A layer's top is the sum of every thickness above it, air included: in three_layers,
// top_of(vmod, 2) is the float-rounded 0.0001 plus 2 km.
double top_of(const VelocityModel& vmod, std::uint64_t index) {
    double top = 0;
    for (std::uint64_t k = 0; k < index; ++k) top += vmod[k].thickness_km;
    return top;
}

// Traces a code from the given source layer, then builds the analysis with the receiver at the
// bottom of layer 0; the wave mode defaults to SH.
RayState traced(const VelocityModel& vmod, std::uint64_t source, double source_depth_km,
                std::int32_t code, WaveMode mode = WaveMode::Sh) {
    RayState state;
    RayPath path(state.rays, mode);
    trace_path(path, vmod, source, RayShape::from_ray_type(code));
    build_ray_path(state, vmod, source_depth_km, vmod[0].thickness_km);
    return state;
}

// Gives the what() text of a runtime_error thrown by call, or "no error" if nothing is thrown;
// other exception types escape and fail the test.
std::string message_of(auto&& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

// Odd codes go up first and even codes down to the Moho first; the second field is (code - 1) / 2
// in integer division, so 7 and 8 both give 3.
TEST(RayCodes, ShapeAndTakeoffFollowTheParity) {
    const struct {
        std::int32_t code;
        RayShape shape;
        Direction takeoff;
    } cases[] = {
        {1, {RayShape::Upgoing, 0}, U}, {2, {RayShape::DownToMoho, 0}, D},
        {3, {RayShape::Upgoing, 1}, U}, {4, {RayShape::DownToMoho, 1}, D},
        {7, {RayShape::Upgoing, 3}, U}, {8, {RayShape::DownToMoho, 3}, D},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RayShape::from_ray_type(c.code), c.shape) << c.code;
        EXPECT_EQ(RayShape::from_ray_type(c.code).takeoff(), c.takeoff) << c.code;
    }
}

TEST(RayCodes, NegativeCodeIsRefused) {
    EXPECT_EQ(message_of([] { RayShape::from_ray_type(-1); }),
              "ray type -1 is negative; th1 would be undefined");
    EXPECT_EQ(message_of([] { RayShape::from_ray_type(-4); }),
              "ray type -4 is negative; th1 would be undefined");
    RayState state;
    const auto vmod = three_layers();
    EXPECT_EQ(
        message_of([&] { korvex::ray::green_function(state, vmod, 3, 10, -3, WaveMode::Sh); }),
        "ray type -3 is negative; th1 would be undefined");
}

// Source 30 % of the way down layer 2 of the three-layer model.
TEST(RayPaths, PathAndAnalysisOfEachCode) {
    const auto vmod = three_layers();
    // The source sits 0.9 km into the 3 km thick layer 2.
    const double source_depth = top_of(vmod, 2) + 0.3 * 3;
    const struct {
        std::int32_t code;
        std::vector<std::uint64_t> layers;
        std::vector<Direction> directions;  // the first is the take-off
        // Each count is in units of that layer's thickness: for code 2, layer 2 gets 0.7 for the
        // part below the source on the way down plus 1 on the way up, and layer 3 gets 2, down and
        // back.
        std::vector<float> s_counts;
    } cases[] = {
        {1, {2, 1}, {U, U}, {0, 1, 0.3f, 0, 0}},
        {2, {2, 3, 3, 2, 1}, {D, D, U, U, U}, {0, 1, 1.7f, 2, 0}},
        {3, {2, 1, 1, 2, 3, 3, 2, 1}, {U, U, D, D, D, U, U, U}, {0, 3, 2.3f, 2, 0}},
        {4,
         {2, 3, 3, 2, 1, 1, 2, 3, 3, 2, 1},
         {D, D, U, U, U, D, D, D, U, U, U},
         {0, 3, 3.7f, 4, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        const RayState state = traced(vmod, 2, source_depth, c.code);
        EXPECT_EQ(state.rays.layer_indices, c.layers);
        EXPECT_EQ(state.rays.wave_modes, std::vector<WaveMode>(c.layers.size(), WaveMode::Sh));
        EXPECT_EQ(state.coefficients.directions, c.directions);
        // The direct ray's deepest layer is the source's own; every code that goes down reaches
        // layer 3, the last above the half-space.
        EXPECT_EQ(state.travel.deepest_layer, c.code == 1 ? 2u : 3u);
        ASSERT_EQ(state.travel.s_traversals.size(), vmod.size());
        for (std::size_t k = 0; k < vmod.size(); ++k) {
            EXPECT_NEAR(state.travel.s_traversals[k], c.s_counts[k], 1e-6) << "layer " << k;
            EXPECT_EQ(state.travel.p_traversals[k], 0.0f) << "layer " << k;
        }
    }
}

TEST(RayPaths, PWavesAreCountedApart) {
    const auto vmod = three_layers();
    // The same path as code 2 in RayPaths.PathAndAnalysisOfEachCode, 0.9 km being 30 % of layer 2,
    // so its counts now land only in p_traversals.
    const RayState state = traced(vmod, 2, top_of(vmod, 2) + 0.9, 2, WaveMode::P);
    const std::vector<float> p_counts{0, 1, 1.7f, 2, 0};
    for (std::size_t k = 0; k < vmod.size(); ++k) {
        EXPECT_NEAR(state.travel.p_traversals[k], p_counts[k], 1e-6) << "layer " << k;
        EXPECT_EQ(state.travel.s_traversals[k], 0.0f) << "layer " << k;
    }
}

TEST(RayPaths, SourceInLayerOneIsOneDirectSegment) {
    const auto vmod = three_layers();
    // The source is 1.5 km below the top of the 2 km layer 1, so the only segment crosses 0.75 of
    // it.
    const double source_depth = air_km + 1.5;
    const RayState state = traced(vmod, 1, source_depth, 1);
    EXPECT_EQ(state.rays.layer_indices, std::vector<std::uint64_t>{1});
    EXPECT_EQ(state.coefficients.directions, std::vector<Direction>{U});
    // The part of layer 1 between the receiver at its top and the source.
    EXPECT_NEAR(state.travel.s_traversals[1], 1.5 / 2, 1e-7);
}

// A zero-thickness layer inside the model ends every descent above it, the multiples' too.
TEST(RayPaths, ZeroThicknessLayerTurnsTheRayAboveIt) {
    const VelocityModel vmod{layer(air_km, 0.0005), layer(2, 2.0), layer(0, 2.5), layer(3, 3.0),
                             layer(0, 4.5)};
    const struct {
        std::uint64_t source;
        std::int32_t code;
        std::vector<std::uint64_t> layers;
    } cases[] = {
        {1, 2, {1, 1}},
        {3, 2, {3, 3, 2, 1}},
        {3, 4, {3, 3, 2, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        RayState state;
        RayPath path(state.rays, WaveMode::Sh);
        trace_path(path, vmod, c.source, RayShape::from_ray_type(c.code));
        EXPECT_EQ(state.rays.layer_indices, c.layers)
            << "source " << c.source << " code " << c.code;
    }
}

TEST(RayPaths, DescentInAModelWithoutLayersAboveTheHalfSpaceAddsNothing) {
    const VelocityModel vmod{layer(0, 3.5)};
    RayState state;
    RayPath path(state.rays, WaveMode::Sh);
    // With only the half-space there is nothing to descend through, so no segment is added and
    // green_function with code 2 then fails in build_ray_path.
    EXPECT_EQ(path.descend_to_moho(vmod, 0, 0), 0u);
    EXPECT_TRUE(state.rays.layer_indices.empty());
    EXPECT_EQ(message_of([&] { korvex::ray::green_function(state, vmod, 5, 10, 2, WaveMode::Sh); }),
              "build_ray_path needs at least one ray segment");
}

TEST(RayPaths, EmptyPathIsRefused) {
    const auto vmod = three_layers();
    RayState state;
    // The path is never traced, so state.rays holds no segment.
    RayPath path(state.rays, WaveMode::Sh);
    EXPECT_EQ(message_of([&] { build_ray_path(state, vmod, 3, air_km); }),
              "build_ray_path needs at least one ray segment");
}

TEST(SourceLayer, MovesSourcesOffInterfaces) {
    const auto vmod = three_layers();
    const double m = interface_margin_km;
    const double top2 = top_of(vmod, 2);
    const double bottom2 = top_of(vmod, 3);
    const double total = top_of(vmod, 4);
    const struct {
        double depth;
        std::uint64_t layer;
        double adjusted;
    } cases[] = {
        {3.0, 2, 3.0},               // inside a layer: unchanged
        {top2, 2, top2 + m},         // on an interface: into the layer below
        {top2 + 0.01, 2, top2 + m},  // just below an interface
        {top2 - 0.01, 1, top2 - m},  // just above a layer's bottom
        {bottom2 - 0.01, 2, bottom2 - m},
        {total, 3, total - m},  // at or below the total thickness: above the bottom
        {40.0, 3, total - m},   //   of the deepest layer with thickness
        {0.0, 0, air_km - m},   // above the receiver: layer 0
    };
    for (const auto& c : cases) {
        const auto s = source_layer(vmod, c.depth);
        EXPECT_EQ(s.layer, c.layer) << c.depth;
        EXPECT_DOUBLE_EQ(s.depth_km, c.adjusted) << c.depth;
    }
}

TEST(SourceLayer, DeepestLayerWithThicknessSkipsTheHalfSpace) {
    // Layer 4, the half-space, has no thickness, so layer 3 is returned; a model whose layers all
    // have zero thickness gives 0.
    EXPECT_EQ(deepest_layer_with_thickness(three_layers()), 3u);
    EXPECT_EQ(deepest_layer_with_thickness({layer(0, 1), layer(0, 2)}), 0u);
}

}  // namespace
