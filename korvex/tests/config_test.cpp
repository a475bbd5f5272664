/*
 * Checks how deck codes become configuration values: path-duration codes become models, ray-type
 * codes become ray kinds, and rupture-velocity settings become a depth taper. The taper's factors
 * are compared with == to the last bit, not with a tolerance.
 */
#include "config.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using korvex::config::from_deck;
using korvex::config::PathDurationModel;
using korvex::config::RayKind;
using korvex::config::RayType;
using korvex::config::RuptureVelocity;
using korvex::config::RuptureVelocityTaper;

// Zero and the negative codes tried, down to the smallest int32, give Gp2010. Only 1, 2, 11 and 12
// have other models, and the gaps between them and the largest int32 give no model.
TEST(PathDurationCodes, MapEveryCodeToItsModelOrNothing) {
    const struct {
        std::int32_t code;
        std::optional<PathDurationModel> model;
    } cases[] = {
        {0, PathDurationModel::Gp2010},
        {-7, PathDurationModel::Gp2010},
        {std::numeric_limits<std::int32_t>::min(), PathDurationModel::Gp2010},
        {1, PathDurationModel::Wus},
        {2, PathDurationModel::Ena},
        {11, PathDurationModel::Bt2014Wus},
        {12, PathDurationModel::Bt2015Ena},
        {3, std::nullopt},
        {10, std::nullopt},
        {13, std::nullopt},
        {std::numeric_limits<std::int32_t>::max(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(from_deck(c.code), c.model) << "code " << c.code;
}

// Zero is the straight ray, positive odd codes go up and positive even codes go down. Negative
// codes go down whether odd or even, so -1 and the smallest int32 show that parity alone does not
// decide the kind.
TEST(RayKinds, FollowTheSignedParityOfTheCode) {
    const struct {
        std::int32_t code;
        RayKind kind;
    } cases[] = {
        {0, RayKind::StraightRay}, {1, RayKind::Upgoing},
        {7, RayKind::Upgoing},     {2, RayKind::Downgoing},
        {8, RayKind::Downgoing},   {-1, RayKind::Downgoing},
        {-2, RayKind::Downgoing},  {std::numeric_limits<std::int32_t>::min(), RayKind::Downgoing},
    };
    for (const auto& c : cases) EXPECT_EQ(RayType{c.code}.kind(), c.kind) << "code " << c.code;
}

// The deep ramp starts at the hypocentre depth h or at 15 km, whichever is deeper, and ends 5 km
// below that start: h = 22 gives 22 to 27. The shallow ramp stays at 5 to 8 km, and frac and both
// factors pass through unchanged.
TEST(RuptureVelocityTaper, DeepRampFollowsTheDeepestHypocentre) {
    const RuptureVelocity rv{.frac = 0.8f, .shallow = 0.7f, .deep = 1.2f, .rv_sig1 = 0};
    const struct {
        float h, top, base;
    } cases[] = {{10, 15, 20}, {15, 15, 20}, {22, 22, 27}, {0, 15, 20}};
    for (const auto& c : cases) {
        const auto taper = RuptureVelocityTaper::for_source(rv, c.h);
        EXPECT_EQ(taper.deep_top_km, c.top) << "h " << c.h;
        EXPECT_EQ(taper.deep_base_km, c.base) << "h " << c.h;
        EXPECT_EQ(taper.shallow_top_km, 5.0f);
        EXPECT_EQ(taper.shallow_base_km, 8.0f);
        EXPECT_EQ(taper.frac, 0.8f);
        EXPECT_EQ(taper.shallow_factor, 0.7f);
        EXPECT_EQ(taper.deep_factor, 1.2f);
    }
}

TEST(RuptureVelocityTaper, FactorIsExactToTheLastBit) {
    const RuptureVelocity rv{.frac = 0.8f, .shallow = 0.7f, .deep = 1.2f, .rv_sig1 = 0};
    const auto taper = RuptureVelocityTaper::for_source(rv, 10.0f);
    // The expected values are the decimals written in the tables of the model, read as 32-bit
    // floats; the two deep ones sit one unit in the last place above the float nearest 0.88 and
    // 0.96 because of the order of operations.
    const struct {
        // Traced: down to 5 km the factor is frac x shallow = 0.56, and at 6.5 km, halfway down
        // the 5 to 8 km ramp, it is 0.68. From 8 to 15 km it is frac = 0.8, and the ramp to 20 km
        // climbs to 0.8 x 1.2, so 17.5 km lies halfway at 0.88. A NaN depth gets the shallowest
        // value.
        float depth, factor;
    } cases[] = {
        {0, 0.56f},        {4, 0.56f},        {5, 0.56f},   {6.5f, 0.68f},
        {8, 0.8f},         {10, 0.8f},        {15, 0.8f},   {17.5f, 0.88000005f},
        {20, 0.96000004f}, {25, 0.96000004f}, {NAN, 0.56f},
    };
    for (const auto& c : cases) EXPECT_EQ(taper.factor(c.depth), c.factor) << "depth " << c.depth;
    // These guard the expectations themselves: if these literals were the floats nearest 0.88 and
    // 0.96, the cases above would expect different values.
    EXPECT_NE(0.88000005f, 0.88f);
    EXPECT_NE(0.96000004f, 0.96f);
}

}  // namespace
