/*
 * Checks build_velocity_model, which turns a stack of layer thicknesses into running depths and
 * ends it with a zero-thickness half-space at the first layer whose shear velocity reaches the
 * Moho value. When it cannot build a model it returns a NoLayers or MohoAtFirstLayer error, and
 * the tests compare that error's display text exactly. It also checks insert_air_layer, which puts
 * a thin slow layer on top of a model whose first layer is both deep and fast, and leaves any
 * other model as it is. The stack helper makes vp, density and attenuations fixed functions of vs,
 * so each kept layer can be traced back to the layer it came from.
 */
#include "input_velocity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

using korvex::input::build_velocity_model;
using korvex::input::display;
using korvex::input::insert_air_layer;
using korvex::input::MohoAtFirstLayer;
using korvex::input::NoLayers;
using korvex::state::InputLayer;

// Layers whose other properties tell them apart: vp = vs + 1.5, density = vs - 0.5, Q = 100 vs.
std::vector<InputLayer> stack(std::vector<float> thickness_km, std::vector<double> vs_km_s) {
    std::vector<InputLayer> layers;
    // vs_km_s is read by the index of thickness_km, so both lists must have the same length.
    for (std::size_t i = 0; i < thickness_km.size(); ++i) {
        layers.push_back(InputLayer{
            .depth_km = 99.0f,  // ignored by the truncation
            .thickness_km = thickness_km[i],
            .vp_km_s = vs_km_s[i] + 1.5,
            .vsh_km_s = vs_km_s[i],
            .density_g_cm3 = vs_km_s[i] - 0.5,
            .attenuation_p = static_cast<float>(100.0 * vs_km_s[i]),
            .attenuation_s = static_cast<float>(50.0 * vs_km_s[i]),
        });
    }
    return layers;
}

// A kept layer's depth is the running sum of thicknesses down to its base, so for {2, 3, 5} the
// first two layers get 2 and 5. The first layer with vs at or above vs_moho becomes the
// half-space, with thickness 0 and the depth of the layer above it: 3.7 >= 3.6 gives depths {2, 5,
// 5}. When no layer reaches the Moho, the last layer still becomes the half-space but keeps its
// own running depth, 10.
TEST(VelocityModel, AccumulatesDepthsAndCutsTheStackAtTheMoho) {
    const struct {
        const char* name;
        std::vector<float> thickness_km;
        std::vector<double> vs_km_s;
        double vs_moho_km_s;
        // Both lists are expected per kept layer, and their length is the expected model size.
        std::vector<float> depth_km, kept_thickness_km;
        // Only vs is listed for each kept layer; the other properties are checked through the
        // relations that stack uses.
        std::vector<double> kept_vs_km_s;
    } cases[] = {
        {"third layer is the Moho",
         {2, 3, 5},
         {2.0, 3.0, 3.7},
         3.6,
         {2, 5, 5},
         {2, 3, 0},
         {2.0, 3.0, 3.7}},
        {"no layer reaches the Moho",
         {2, 3, 5},
         {2.0, 3.0, 3.7},
         4.5,
         {2, 5, 10},
         {2, 3, 0},
         {2.0, 3.0, 3.7}},
        {"layers below the Moho are dropped",
         {2, 3, 5, 7},
         {2.0, 3.0, 3.7, 4.0},
         3.6,
         {2, 5, 5},
         {2, 3, 0},
         {2.0, 3.0, 3.7}},
        {"equal velocity reaches the Moho",
         {2, 3, 5},
         {2.0, 3.0, 3.7},
         3.0,
         {2, 2},
         {2, 0},
         {2.0, 3.0}},
        {"a single layer becomes the half-space", {4}, {2.0}, 3.0, {4}, {0}, {2.0}},
        {"a NaN velocity never reaches the Moho",
         {2, 3, 5},
         {2.0, NAN, 3.7},
         3.6,
         {2, 5, 5},
         {2, 3, 0},
         {2.0, NAN, 3.7}},
        {"a NaN Moho is never reached",
         {2, 3, 5},
         {2.0, 3.0, 3.7},
         NAN,
         {2, 5, 10},
         {2, 3, 0},
         {2.0, 3.0, 3.7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The NaN cases show that a comparison involving NaN is never taken as reaching the Moho,
        // whichever side the NaN is on.
        const auto model = build_velocity_model(stack(c.thickness_km, c.vs_km_s), c.vs_moho_km_s);
        ASSERT_TRUE(model.has_value());
        ASSERT_EQ(model->size(), c.depth_km.size());
        for (std::size_t i = 0; i < model->size(); ++i) {
            const InputLayer& layer = (*model)[i];
            EXPECT_EQ(layer.depth_km, c.depth_km[i]) << "layer " << i;
            EXPECT_EQ(layer.thickness_km, c.kept_thickness_km[i]) << "layer " << i;
            const double vs = c.kept_vs_km_s[i];
            // NaN never equals itself, so a NaN layer is only checked for being NaN, and its
            // derived properties are skipped.
            if (std::isnan(vs)) {
                EXPECT_TRUE(std::isnan(layer.vsh_km_s));
                continue;
            }
            // The half-space keeps the properties of the layer it came from.
            EXPECT_EQ(layer.vsh_km_s, vs) << "layer " << i;
            EXPECT_EQ(layer.vp_km_s, vs + 1.5) << "layer " << i;
            EXPECT_EQ(layer.density_g_cm3, vs - 0.5) << "layer " << i;
            EXPECT_EQ(layer.attenuation_p, static_cast<float>(100.0 * vs)) << "layer " << i;
            EXPECT_EQ(layer.attenuation_s, static_cast<float>(50.0 * vs)) << "layer " << i;
        }
    }
}

// A model is refused when it is empty, or when its first layer's vs already equals or exceeds
// vs_moho. The message prints vs_moho in shortest decimal form, so 3.0 shows as 3 and 3.55 as
// 3.55.
TEST(VelocityModel, RefusesModelsWithNothingAboveTheMoho) {
    const struct {
        std::vector<float> thickness_km;
        std::vector<double> vs_km_s;
        double vs_moho_km_s;
        const char* message;
    } cases[] = {
        {{}, {}, 3.6, "velocity model has no layers"},
        {{2, 3},
         {3.5, 3.9},
         3.5,
         "the first layer already reaches vs_moho = 3.5 km/s, so there is no model above the "
         "Moho to simulate"},
        {{2},
         {3.5},
         3.0,
         "the first layer already reaches vs_moho = 3 km/s, so there is no model above the Moho "
         "to simulate"},
        {{2},
         {4.0},
         3.55,
         "the first layer already reaches vs_moho = 3.55 km/s, so there is no model above the "
         "Moho to simulate"},
    };
    for (const auto& c : cases) {
        const auto model = build_velocity_model(stack(c.thickness_km, c.vs_km_s), c.vs_moho_km_s);
        ASSERT_FALSE(model.has_value()) << c.message;
        EXPECT_EQ(display(model.error()), c.message);
    }
    // Besides its text, the error is a variant whose alternative tells the two refusals apart, and
    // MohoAtFirstLayer carries the vs_moho it was given.
    const auto empty = build_velocity_model({}, 3.6);
    EXPECT_TRUE(std::holds_alternative<NoLayers>(empty.error()));
    const auto fast = build_velocity_model(stack({2}, {3.5}), 3.5);
    ASSERT_TRUE(std::holds_alternative<MohoAtFirstLayer>(fast.error()));
    EXPECT_EQ(std::get<MohoAtFirstLayer>(fast.error()).vs_moho_km_s, 3.5);
}

TEST(AirLayer, IsPutOnTopOfADeepFastFirstLayer) {
    // The built model's first layer has depth 2, the running sum of its own thickness.
    std::vector<InputLayer> model = *build_velocity_model(stack({2, 3}, {3.0, 3.7}), 3.6);
    // For vs 3.0, stack already gives vp 4.5; setting it here keeps the check that it survives
    // under the air layer independent of the helper.
    model[0].vp_km_s = 4.5;
    const std::vector<InputLayer> with_air = insert_air_layer(model);
    ASSERT_EQ(with_air.size(), 3u);
    const InputLayer& air = with_air[0];
    EXPECT_EQ(air.depth_km, 0.0001f);
    EXPECT_EQ(air.thickness_km, 0.0001f);
    // 32-bit constants widened to 64 bits.
    EXPECT_EQ(air.vp_km_s, 0.0010000000474974513);
    EXPECT_EQ(air.density_g_cm3, 0.0010000000474974513);
    EXPECT_EQ(air.vsh_km_s, 0.0005000000237487257);
    // The air layer copies its attenuations from the first layer instead of using constants of its
    // own.
    EXPECT_EQ(air.attenuation_p, model[0].attenuation_p);
    EXPECT_EQ(air.attenuation_s, model[0].attenuation_s);
    // The layers below keep their depths: the air overlaps the top of the first one.
    EXPECT_EQ(with_air[1].depth_km, 2.0f);
    EXPECT_EQ(with_air[2].depth_km, 2.0f);
    EXPECT_EQ(with_air[1].vp_km_s, 4.5);
    // A model that starts with air already is left alone.
    EXPECT_EQ(insert_air_layer(with_air).size(), 3u);
}

// A depth of 0.0005 or 0.001, a vp of 0.005 or 0.01, and a NaN in either field each count as thin
// or slow, so none of these gets an air layer.
TEST(AirLayer, LeavesAModelThatStartsThinOrSlowUnchanged) {
    const struct {
        float depth_km;
        double vp_km_s;
    } cases[] = {
        {0.0005f, 4.5}, {0.001f, 4.5}, {2.0f, 0.005}, {2.0f, 0.01}, {NAN, 4.5}, {2.0f, NAN},
    };
    for (const auto& c : cases) {
        // Only depth and vp are set; the other fields take their defaults.
        const std::vector<InputLayer> model{{.depth_km = c.depth_km, .vp_km_s = c.vp_km_s}};
        const std::vector<InputLayer> same = insert_air_layer(model);
        ASSERT_EQ(same.size(), 1u) << "depth " << c.depth_km << " vp " << c.vp_km_s;
    }
    // An empty model has no first layer to test, so insert_air_layer throws instead of returning
    // an error value the way build_velocity_model does.
    EXPECT_THROW(insert_air_layer({}), std::runtime_error);
}

}  // namespace
