/*
 * Tests Simulator::make and the station-independent tables it builds from a configuration, a slip
 * model and a layered velocity model. These are the check that all segments share one subfault
 * size, the path-duration tables, per-subfault moment weights and source strengths, and the
 * corner-frequency angles. They also include the record length, the air layer put over the
 * velocity model, and the refusal of models no station could use. The helpers config, crust, model
 * and build give a fixed baseline, and build turns a refusal into an exception. normalise_source,
 * SourceStrength::make, alpha_t and record_length are also called on their own so their numbers
 * can be traced.
 */
#include "sim.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "input_velocity.hpp"
#include "slip_fixture.hpp"

namespace {

using korvex::config::HfConfig;
using korvex::config::PathDurationModel;
using korvex::config::RuptureVelocityTaper;
using korvex::input::Segment;
using korvex::input::StochModel;
using korvex::sim::alpha_t;
using korvex::sim::DurationSegment;
using korvex::sim::InconsistentSegments;
using korvex::sim::normalise_source;
using korvex::sim::path_duration_table;
using korvex::sim::record_length;
using korvex::sim::SegmentAngles;
using korvex::sim::Simulator;
using korvex::sim::SourceStrength;
using korvex::state::InputLayer;
using korvex::testing::make_segment;
using korvex::testing::SegmentShape;

// A 100 s record at 0.01 s gives 10000 samples; czero 2 and calpha 0.5 feed the corner-frequency
// cases, rv_sig1 the rupture velocity sigma.
HfConfig config() {
    return HfConfig{
        .source =
            {.rupture_velocity = {.frac = 0.8f, .shallow = 0.7f, .deep = 1.2f, .rv_sig1 = 0.1f},
             .czero = 2.0f,
             .calpha = 0.5f},
        .path = {.rayset = {{0}, {1}, {2}, {1}}, .path_duration = PathDurationModel::Gp2010},
        .site = {.f_max_hz = 25.0f},
        .record = {.duration_s = 100.0f, .dt_s = 0.01f},
    };
}

// A 1 km layer (vs^2 x rho = 1) over a half-space with vs^2 x rho = 3, as the velocity-model
// object holds it: the half-space's depth is the bottom of the layer above.
std::vector<InputLayer> crust() {
    return {
        {.depth_km = 1,
         .thickness_km = 1,
         .vp_km_s = 2,
         .vsh_km_s = 1,
         .density_g_cm3 = 1,
         .attenuation_p = 100,
         .attenuation_s = 50},
        {.depth_km = 1,
         .thickness_km = 0,
         .vp_km_s = 6,
         .vsh_km_s = 2,
         .density_g_cm3 = 0.75,
         .attenuation_p = 400,
         .attenuation_s = 200},
    };
}

// Segments are made from the shapes in order, so segment indices match shape indices.
StochModel model(const std::vector<SegmentShape>& shapes) {
    std::vector<Segment> segments;
    for (const SegmentShape& shape : shapes) segments.push_back(make_segment(shape));
    return StochModel::make(std::move(segments));
}

Simulator build(const std::vector<SegmentShape>& shapes,
                const std::vector<InputLayer>& layers = crust(), const HfConfig& c = config()) {
    auto sim = Simulator::make(c, model(shapes), layers);
    // A refusal becomes a logic_error carrying the displayed message, so a test that needs a built
    // Simulator fails at once and readably.
    if (!sim) throw std::logic_error(display(sim.error()));
    return std::move(*sim);
}

TEST(SegmentCheck, RequiresEverySegmentDicedLikeTheFirst) {
    const struct {
        const char* name;
        std::vector<float> length_km, width_km;
        std::optional<InconsistentSegments> error;
    } cases[] = {
        {"one segment", {NAN}, {NAN}, std::nullopt},
        {"all alike", {2, 2, 2}, {3, 3, 3}, std::nullopt},
        {"length differs",
         {2, 2.5f},
         {3, 3},
         InconsistentSegments{1, "subfault_length_km", 2.5f, 2}},
        {"width differs", {2, 2}, {3, 3.5f}, InconsistentSegments{1, "subfault_width_km", 3.5f, 3}},
        {"both differ", {2, 4}, {3, 5}, InconsistentSegments{1, "subfault_length_km", 4, 2}},
        {"lowest bad segment",
         {2, 2, 3, 4},
         {3, 3, 3, 3},
         InconsistentSegments{2, "subfault_length_km", 3, 2}},
        {"NaN on both sides",
         {NAN, NAN},
         {3, 3},
         InconsistentSegments{1, "subfault_length_km", NAN, NAN}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SegmentShape> shapes;
        for (std::size_t i = 0; i < c.length_km.size(); ++i) {
            shapes.push_back({.length_km = c.length_km[i], .width_km = c.width_km[i]});
        }
        // The first segment is the reference; each later one is compared with it.
        const auto sim = Simulator::make(config(), model(shapes), crust());
        ASSERT_EQ(sim.has_value(), !c.error.has_value());
        if (!c.error) continue;
        // Length is checked before width and the lowest failing index is reported, as the "both
        // differ" and "lowest bad segment" cases show.
        const auto& error = std::get<InconsistentSegments>(sim.error());
        EXPECT_EQ(error.segment, c.error->segment);
        EXPECT_EQ(error.dimension, c.error->dimension);
        // NaN never compares equal, so two NaN lengths are refused while a lone NaN segment, with
        // nothing to compare, is accepted; found and expected are compared only when not NaN.
        EXPECT_EQ(std::isnan(error.found), std::isnan(c.error->found));
        if (!std::isnan(c.error->found)) {
            EXPECT_EQ(error.found, c.error->found);
            EXPECT_EQ(error.expected, c.error->expected);
        }
    }
}

TEST(SegmentCheck, ExplainsTheRefusal) {
    using korvex::sim::SimError;
    // Floats print in short form (2.5, 2, 0.1) and NaN as the word NaN.
    EXPECT_EQ(display(SimError{InconsistentSegments{1, "subfault_length_km", 2.5f, 2}}),
              "segment 1 has subfault_length_km = 2.5 km, but segment 0 has 2 km; every segment "
              "must be diced the same way because the subfault size is one quantity for the "
              "whole run");
    EXPECT_EQ(display(SimError{InconsistentSegments{3, "subfault_width_km", NAN, 0.1f}}),
              "segment 3 has subfault_width_km = NaN km, but segment 0 has 0.1 km; every segment "
              "must be diced the same way because the subfault size is one quantity for the "
              "whole run");
}

TEST(PathDuration, BuildsTheTableOfEachModel) {
    const struct {
        PathDurationModel model;
        std::vector<float> start_km, duration_s, slope_s_per_km;
    } cases[] = {
        {PathDurationModel::Gp2010, {0}, {0}, {0.063f}},
        {PathDurationModel::Wus, {0}, {0}, {0.07f}},
        {PathDurationModel::Ena, {0}, {0}, {0.1f}},
        {PathDurationModel::Bt2014Wus,
         {0, 7, 45, 125, 175, 270},
         {0, 2.4f, 8.4f, 10.9f, 17.4f, 34.2f},
         {0.342857152f, 0.157894731f, 0.03125f, 0.129999995f, 0.176842123f, 0.176842123f}},
        {PathDurationModel::Bt2015Ena,
         {0, 15, 35, 50, 125, 200, 392, 600},
         {0, 2.6f, 17.5f, 25.1f, 25.1f, 28.5f, 46.0f, 69.1f},
         {0.173333332f, 0.745000005f, 0.50666672f, 0, 0.0453333296f, 0.0911458358f, 0.111057684f,
          0.111057684f}},
    };
    for (const auto& c : cases) {
        // Each row's slope is the rise to the next breakpoint over its distance: for Bt2014Wus
        // (2.4 - 0) / 7 = 0.342857 and (8.4 - 2.4) / 38 = 0.157895. The last row repeats the slope
        // before it, and Bt2015Ena's flat 25.1 to 25.1 stretch gives slope 0.
        const std::vector<DurationSegment> table = path_duration_table(c.model);
        ASSERT_EQ(table.size(), c.start_km.size()) << static_cast<int>(c.model);
        for (std::size_t k = 0; k < table.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(table[k].start_km, c.start_km[k]);
            EXPECT_EQ(table[k].duration_s, c.duration_s[k]);
            EXPECT_EQ(table[k].slope_s_per_km, c.slope_s_per_km[k]);
        }
    }
    // config() selects Gp2010, so the built Simulator carries its single row with slope 0.063.
    const std::vector<DurationSegment> wus = build({{}}).path_duration;
    ASSERT_EQ(wus.size(), 1u);
    EXPECT_EQ(wus[0].slope_s_per_km, 0.063f);
}

TEST(PathDuration, RefusesTooFewOrUnpairedBreakpoints) {
    const float one[] = {0};
    const float two[] = {0, 10};
    const float three[] = {0, 10, 20};
    // One breakpoint leaves no span to form a row, and starts and durations of unequal count
    // cannot be paired; both throw.
    EXPECT_THROW(korvex::sim::from_breakpoints(one, one), std::runtime_error);
    EXPECT_THROW(korvex::sim::from_breakpoints(two, three), std::runtime_error);
}

TEST(MomentWeights, AverageOneOverTheSignificantSubfaults) {
    // Two columns, two rows: the top row in the 1 km layer, the bottom row in the half-space, so
    // the raw weights are slip x 1 and slip x 3.
    const Simulator sim = build({{.columns = 2, .rows = 2, .slips = {1, 0, 1, 0.0003f}}});
    ASSERT_EQ(sim.weights.size(), 1u);
    const std::vector<float>& w = sim.weights[0];
    ASSERT_EQ(w.size(), 4u);
    // Raw weights 1, 0, 3 and 0.0009; only the first and third count, so the factor is 2 / 4.
    EXPECT_EQ(w[0], 0.5f);
    EXPECT_EQ(w[1], 0.0f);
    EXPECT_EQ(w[2], 1.5f);
    EXPECT_FLOAT_EQ(w[3], 0.00045f);

    const auto source =
        normalise_source(model({{.columns = 2, .rows = 2, .slips = {1, 0, 1, 0.0003f}}}),
                         korvex::input::insert_air_layer(crust()));
    // The count takes only the two significant subfaults, but the total moment sums every raw
    // weight: (1 + 0 + 3 + 0.0009) x 1e20 dyn-cm for subfaults of 1 km^2.
    EXPECT_EQ(source.scale.subfault_count, 2u);
    EXPECT_NEAR(source.scale.total_moment_dyn_cm, 4.0009e20, 4.0009e20 * 1e-6);
}

TEST(MomentWeights, ShareOneFactorAcrossSegments) {
    const Simulator sim = build({{.slips = {1}}, {.slips = {3}}});
    // One factor for both segments: 2 significant subfaults over a raw total of 1 + 3 gives 0.5,
    // hence 0.5 and 1.5.
    EXPECT_EQ(sim.weights, (std::vector<std::vector<float>>{{0.5f}, {1.5f}}));
}

TEST(MomentWeights, TakeTheRigidityOfTheLayerAtEachRowCentre) {
    // One column of unit slip; the area of a subfault is 1 km^2 in every case.
    const struct {
        const char* name;
        std::uint64_t rows;
        float width_km, dip_deg, top_depth_km;
        std::vector<float> weights;
        double total_moment_dyn_cm;
    } cases[] = {
        {"vertical, rows in both layers", 2, 1, 90, 0, {0.5f, 1.5f}, 4e20},
        {"dipping 30 degrees", 2, 2, 30, 0, {0.5f, 1.5f}, 4e20},
        {"horizontal", 2, 1, 0, 0.5f, {1, 1}, 2e20},
        {"row centre on a layer bottom", 1, 1, 90, 0.5f, {1}, 1e20},
        {"below every layer bottom", 2, 1, 90, 2, {1, 1}, 6e20},
        {"NaN depth", 1, 1, 90, NAN, {1}, 3e20},
        // The air layer's vs^2 x rho is 0.0005^2 x 0.001: far below the threshold.
        {"in the air layer", 1, 1, 90, -0.5f, {0}, 2.5e10},
    };
    // Row centres lie at top + (row + 0.5) x width x sin(dip). The 30 degree case with 2 km rows
    // puts them at 0.5 and 1.5 km, in the layer and the half-space. A centre exactly at the 1 km
    // bottom takes the layer above it; centres below every bottom or at a NaN depth take the
    // half-space's 3; a centre at depth 0 sits in the air layer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A length of 1 / width keeps each subfault's area at 1 km^2.
        const auto source = normalise_source(model({{.rows = c.rows,
                                                     .length_km = 1 / c.width_km,
                                                     .width_km = c.width_km,
                                                     .dip_deg = c.dip_deg,
                                                     .top_depth_km = c.top_depth_km}}),
                                             korvex::input::insert_air_layer(crust()));
        ASSERT_EQ(source.weights.size(), 1u);
        ASSERT_EQ(source.weights[0].size(), c.weights.size());
        for (std::size_t k = 0; k < c.weights.size(); ++k) {
            // Weights are relative to the mean of the significant raw weights, so the two
            // half-space rows, raw 3 and 3 with factor 2 / 6, both come out at 1.
            EXPECT_FLOAT_EQ(source.weights[0][k], c.weights[k]) << "subfault " << k;
        }
        // The moment is the raw weight times 1e20 per subfault: the air layer's 2.5e-10 gives
        // 2.5e10 dyn-cm.
        EXPECT_NEAR(source.scale.total_moment_dyn_cm, c.total_moment_dyn_cm,
                    c.total_moment_dyn_cm * 1e-6);
    }
}

TEST(MomentWeights, AreZeroAndFiniteWhenNoSubfaultIsSignificant) {
    const struct {
        const char* name;
        std::vector<float> slips;
    } cases[] = {
        {"no slip", {0, 0, 0, 0}},
        {"slip exactly at the threshold", {0.001f, 0.001f, 0, 0}},
        {"slips all below the threshold", {0.0005f, 0.0002f, 0.0001f, 0.0003f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A slip of exactly 0.001 counts as insignificant here, like the smaller slips; the second
        // segment adds one more zero-slip subfault.
        const Simulator sim = build(
            {{.columns = 2, .rows = 2, .slips = c.slips}, {.columns = 1, .rows = 1, .slips = {0}}});
        for (const auto& segment : sim.weights) {
            for (float w : segment) EXPECT_EQ(w, 0.0f);
        }
        // Without a significant subfault there is no moment to share: the scale is 0, so the
        // window lengths of a station run stay finite.
        for (const auto& segment : sim.strengths) {
            for (const SourceStrength& s : segment) {
                EXPECT_EQ(s.moment_scale, 0.0f);
                EXPECT_TRUE(std::isfinite(s.subevent_moment));
            }
        }
    }
}

TEST(SourceStrength, ScalesTheSubeventMomentToTheWholeSource) {
    const struct {
        float stress_drop_bars, avg_subfault_km, total_moment_dyn_cm;
        std::uint64_t subfault_count;
        double subevent_moment, moment_scale;
    } cases[] = {
        // 4e20 / (sqrt(2) x 2e21)
        {2, 1, 4e20f, 2, 2e21, 0.1414213562373095},
        {1, 2, 8e21f, 4, 8e21, 0.5},
        {3, 1, 1e20f, 0, 3e21, 0},
    };
    for (const auto& c : cases) {
        // subevent_moment = stress_drop x avg_subfault^3 x 1e21, e.g. 1 x 2^3 -> 8e21.
        // moment_scale = total / (sqrt(count) x subevent_moment), e.g. 8e21 / (2 x 8e21) = 0.5,
        // and 0 when count is 0.
        const SourceStrength s = SourceStrength::make(c.stress_drop_bars, c.avg_subfault_km,
                                                      c.total_moment_dyn_cm, c.subfault_count);
        EXPECT_NEAR(s.subevent_moment, c.subevent_moment, c.subevent_moment * 1e-6);
        EXPECT_NEAR(s.moment_scale, c.moment_scale, 1e-7);
    }
}

TEST(SourceStrength, IsBuiltForEverySubfaultInSubfaultOrder) {
    const Simulator sim =
        build({{.columns = 2, .rows = 2, .stress_drop_bars = 2}, {.stress_drop_bars = 4}});
    ASSERT_EQ(sim.strengths.size(), 2u);
    ASSERT_EQ(sim.strengths[0].size(), 4u);
    ASSERT_EQ(sim.strengths[1].size(), 1u);
    // Raw weights 1, 1, 3, 3 and 1: a total of 9e20 shared by 5 subfaults of size 1 km.
    EXPECT_NEAR(sim.strengths[0][3].subevent_moment, 2e21, 2e15);
    EXPECT_NEAR(sim.strengths[0][3].moment_scale, 9e20 / (std::sqrt(5.0) * 2e21), 1e-7);
    // Each strength uses its own segment's stress drop, 4 bars here, with the total and count
    // shared by the whole source.
    EXPECT_NEAR(sim.strengths[1][0].subevent_moment, 4e21, 4e15);
    EXPECT_NEAR(sim.strengths[1][0].moment_scale, 9e20 / (std::sqrt(5.0) * 4e21), 1e-7);
}

TEST(SourceScale, AveragesTheSubfaultSizeOverSegments) {
    const auto source = normalise_source(
        model({{.length_km = 4, .width_km = 1}, {.length_km = 9, .width_km = 1}}), crust());
    // The average is of sqrt(length x width): sqrt(4 x 1) = 2 and sqrt(9 x 1) = 3 average to 2.5,
    // and sqrt(2 x 8) = 4.
    EXPECT_EQ(source.scale.avg_subfault_km, 2.5f);
    const auto single = normalise_source(model({{.length_km = 2, .width_km = 8}}), crust());
    EXPECT_EQ(single.scale.avg_subfault_km, 4.0f);
}

TEST(SegmentAngles, ScaleTheCornerFrequencyByDipAndRake) {
    // czero 2 and calpha 0.5: corner_coeff = 2 x (1 + 0.5 x D x R).
    const struct {
        float dip_deg, rake_deg;
        double d_times_r;
    } cases[] = {
        {60, 90, 2.0 / 3.0}, {30, 90, 1},   {45, 90, 1},
        {0, 90, 1},          {90, 90, 0},   {-10, 90, 0},
        {100, 90, 0},        {NAN, 90, 0},  {30, 0, 0},
        {30, 180, 0},        {30, -90, 0},  {30, 270, 0},
        {30, 450, 1},        {30, -270, 1}, {30, 45, 0.5},
        {30, 135, 0.5},      {30, 200, 0},  {75, 60, 1.0 / 3.0 * 2.0 / 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "dip " << c.dip_deg << " rake " << c.rake_deg);
        // D is 1 for dips from 0 to 45 and falls linearly to 0 at 90, so dip 60 gives 30 / 45 =
        // 2/3. It is 0 below 0, above 90 and for NaN. R is 1 at rake 90 after wrapping by 360 and
        // falls linearly to 0 at 0 and 180, so 45 and 135 give 0.5, 60 gives 2/3, and rakes from
        // 180 to 360 give 0.
        const double coeff = 2.0 * (1.0 + 0.5 * c.d_times_r);
        // alpha_t is the reciprocal 1 / (1 + calpha x D x R), while corner_coeff multiplies czero
        // by 1 + calpha x D x R.
        EXPECT_NEAR(alpha_t(c.dip_deg, c.rake_deg, 0.5f), 1.0 / (1.0 + 0.5 * c.d_times_r), 1e-6);
        Segment segment = make_segment({.dip_deg = c.dip_deg, .rake_deg = c.rake_deg});
        EXPECT_NEAR(SegmentAngles::for_segment(segment, 0.5f, 2.0f).corner_coeff, coeff, 1e-6);
    }
}

TEST(SegmentAngles, ConvertDegreesToRadians) {
    const Simulator sim = build({{.dip_deg = 60, .rake_deg = -90}});
    ASSERT_EQ(sim.angles.size(), 1u);
    // The fixture segment's strike is 30 degrees; rake -90 makes R zero, so corner_coeff is czero
    // alone.
    EXPECT_NEAR(sim.angles[0].strike_rad, M_PI / 6, 1e-7);
    EXPECT_NEAR(sim.angles[0].dip_rad, M_PI / 3, 1e-7);
    EXPECT_NEAR(sim.angles[0].rake_rad, -M_PI / 2, 1e-7);
    EXPECT_EQ(sim.angles[0].corner_coeff, 2.0f);
}

TEST(RecordLength, TruncatesAndSaturates) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    const struct {
        float duration_s, dt_s;
        std::uint64_t ndata;
    } cases[] = {
        {100, 0.01f, 10000},
        {2.5f, 1, 2},
        {0.5f, 1, 0},
        {-1, 0.01f, 0},
        {NAN, 1, 0},
        {0, 0, 0},  // 0/0
        {1, 0, kMax},
        {-1, 0, 0},
        {INFINITY, 1, kMax},
        {1e30f, 1e-10f, kMax},
        {18446744073709551616.0f, 1, kMax},  // 2^64
        // The largest float below 2^64 fits and is taken exactly.
        {18446742974197923840.0f, 1, 18446742974197923840u},
    };
    for (const auto& c : cases) {
        // ndata is duration / dt truncated: 2.5 / 1 gives 2 and 0.5 / 1 gives 0. Negative
        // quotients, NaN (0 / 0) and -infinity (-1 / 0) give 0, while +infinity and anything at or
        // above 2^64 saturate to the uint64 maximum. The largest float below 2^64 converts
        // exactly.
        EXPECT_EQ(record_length(c.duration_s, c.dt_s), c.ndata) << c.duration_s << " / " << c.dt_s;
    }
    // The baseline's 100 s at 0.01 s.
    EXPECT_EQ(build({{}}).ndata(), 10000u);
}

TEST(Simulator, BuildsEveryStationIndependentTable) {
    const Simulator sim = build({{.columns = 3, .rows = 2, .stress_drop_bars = 2}});

    EXPECT_EQ(sim.slip.subfault_count, 6u);
    ASSERT_EQ(sim.slip.segments.size(), 1u);
    EXPECT_EQ(sim.slip.segments[0].at(3, 2).rupture_time_s, 5.0f);

    // An air layer is inserted above the two crust layers, with a bottom at 0.0001 km and vs
    // 0.0005 km/s; the stored doubles are those float constants widened, hence the casts.
    ASSERT_EQ(sim.vmod.size(), 3u);
    EXPECT_EQ(sim.vmod[0].depth_km, static_cast<double>(0.0001f));
    EXPECT_EQ(sim.vmod[0].vsh_km_s, static_cast<double>(0.0005f));
    // The crust layers follow, each one index lower, with their values unchanged.
    EXPECT_EQ(sim.vmod[1].depth_km, 1.0);
    EXPECT_EQ(sim.vmod[2].vp_km_s, 6.0);
    EXPECT_EQ(sim.vmod[2].attenuation_s, 200.0f);

    EXPECT_EQ(sim.rayset.size(), 4u);
    // The rayset keeps the configuration's four codes in order.
    EXPECT_EQ(sim.rayset[3].code, 1);

    EXPECT_EQ(sim.run.dt, 0.01f);
    EXPECT_EQ(sim.run.fmax_hz, 25.0f);
    EXPECT_EQ(sim.run.window_peak_fraction, 0.2f);
    EXPECT_EQ(sim.run.window_end_fraction, 0.05f);
    // The sigma comes from rv_sig1 in the configuration.
    EXPECT_EQ(sim.run.rupture_velocity_sigma, 0.1f);
    EXPECT_EQ(sim.run.avg_subfault_km, 1.0f);
    EXPECT_EQ(sim.run.conical_sample_count, 1000u);
    EXPECT_EQ(sim.run.site_table_len, 20u);
    EXPECT_EQ(sim.run.ndata, 10000u);
    // The fastest shear velocity over every layer, air included, is the half-space's 2 km/s.
    EXPECT_EQ(sim.run.max_shear_velocity_km_s, 2.0f);

    // frac and the shallow and deep factors pass through from the configuration's rupture
    // velocity.
    EXPECT_EQ(sim.rupture.frac, 0.8f);
    EXPECT_EQ(sim.rupture.shallow_factor, 0.7f);
    EXPECT_EQ(sim.rupture.deep_factor, 1.2f);
    EXPECT_EQ(sim.rupture.shallow_top_km, 5.0f);
    EXPECT_EQ(sim.rupture.shallow_base_km, 8.0f);

    const double site_hz[] = {0.01, 0.02, 0.03, 0.05, 0.07, 0.1, 0.2, 0.3, 0.5, 0.7,
                              1,    2,    3,    5,    7,    10,  20,  30,  50,  70};
    for (std::size_t k = 0; k < 20; ++k) {
        // Twenty frequencies, 1, 2, 3, 5 and 7 per decade from 0.01 to 70 Hz, kept as natural
        // logarithms.
        EXPECT_NEAR(sim.siteamp_log_freq[k], std::log(site_hz[k]), 1e-6) << site_hz[k] << " Hz";
    }
}

// The ramp itself is tested with the taper (config_test.cpp); here only that the Simulator hands
// it the source's rupture velocity and its deepest hypocentre.
TEST(Simulator, BuildsItsRuptureTaperFromTheDeepestHypocentre) {
    const Simulator sim =
        build({{.dip_deg = 90, .top_depth_km = 22}, {.dip_deg = 90, .top_depth_km = 4}});
    const auto expected = RuptureVelocityTaper::for_source(config().source.rupture_velocity, 22.0f);
    EXPECT_EQ(expected.deep_top_km, 22.0f);
    EXPECT_EQ(sim.rupture.deep_top_km, expected.deep_top_km);
    EXPECT_EQ(sim.rupture.deep_base_km, expected.deep_base_km);
}

TEST(Simulator, TakesTheFastestShearVelocityPassingOverNaN) {
    const struct {
        std::vector<double> vs_km_s;
        float depth_of_first_km;
        float max_km_s;
    } cases[] = {
        {{1, NAN, 3.7}, 2, 3.7f},
        // The air layer takes part.
        {{NAN}, 2, 0.0005f},
        // No air layer over a thin first layer, nothing comparable: the lowest float stays.
        {{NAN, NAN}, 0.0005f, std::numeric_limits<float>::lowest()},
    };
    for (const auto& c : cases) {
        std::vector<InputLayer> layers;
        // Layers stack 1 km apart from the first depth; a first bottom at 2 km lets the air layer
        // go on top, one at 0.0005 km does not.
        float depth = c.depth_of_first_km;
        for (double vs : c.vs_km_s) {
            layers.push_back({.depth_km = depth,
                              .thickness_km = 1,
                              .vp_km_s = 5,
                              .vsh_km_s = vs,
                              .density_g_cm3 = 2.5});
            depth += 1;
        }
        // NaN loses every comparison, so the maximum passes over it; with nothing comparable the
        // starting value, the lowest float, comes back.
        EXPECT_EQ(build({{}}, layers).run.max_shear_velocity_km_s, c.max_km_s);
    }
}

// Models in which no station could be simulated are refused when the Simulator is built: a
// single layer without an air layer above it leaves no layer below the receiver's, and a model
// whose only layer below the top has no thickness leaves the direct upgoing ray no path.
TEST(Simulator, RefusesModelsInWhichNoStationCanBeSimulated) {
    const InputLayer thin{.depth_km = 0.001f,
                          .thickness_km = 0.001f,
                          .vp_km_s = 5,
                          .vsh_km_s = 3,
                          .density_g_cm3 = 2.5};
    const InputLayer slow{
        .depth_km = 2, .thickness_km = 2, .vp_km_s = 0.01, .vsh_km_s = 3, .density_g_cm3 = 2.5};
    const InputLayer thick{
        .depth_km = 3, .thickness_km = 3, .vp_km_s = 5, .vsh_km_s = 3, .density_g_cm3 = 2.5};
    const InputLayer half_space{
        .depth_km = 2, .thickness_km = 0, .vp_km_s = 5, .vsh_km_s = 3, .density_g_cm3 = 2.5};
    const std::string refusal_of_ray_1 =
        "ray type 1 (the direct upgoing ray) needs a layer of positive thickness below the top of "
        "the velocity "
        "model, and this model has none (a model of one layer is all half-space); every source "
        "would lie in the "
        "top layer, where the ray has no path";
    HfConfig without_direct_ray = config();
    // A rayset without code 1, so the direct-ray check cannot be what refuses the model.
    without_direct_ray.path.rayset = {{0}, {2}, {3}};
    const struct {
        const char* name;
        std::vector<InputLayer> layers;
        HfConfig config;
        std::string refusal;  // empty: built
    } cases[] = {
        {"thin single layer",
         {thin},
         config(),
         "a velocity model of one layer needs that layer deeper than 0.001 km and with vp_km_s "
         "above 0.01, so "
         "that an air layer goes on top of it; got a bottom at 0.001 km and vp_km_s = 5"},
        {"slow single layer",
         {slow},
         without_direct_ray,
         "a velocity model of one layer needs that layer deeper than 0.001 km and with vp_km_s "
         "above 0.01, so "
         "that an air layer goes on top of it; got a bottom at 2 km and vp_km_s = 0.01"},
        {"half-space with ray type 1", {half_space}, config(), refusal_of_ray_1},
        {"half-space without ray type 1", {half_space}, without_direct_ray, ""},
        // Without an air layer the thin layer is the top one; its own thickness does not count.
        {"thin layer over a half-space", {thin, half_space}, config(), refusal_of_ray_1},
        {"thin layer over a thick one", {thin, thick, half_space}, config(), ""},
    };
    for (const auto& c : cases) {
        const auto sim = Simulator::make(c.config, model({{}}), c.layers);
        if (c.refusal.empty()) {
            // gtest evaluates the streamed message only when the check fails, so error() is read
            // only when the model was refused.
            EXPECT_TRUE(sim.has_value()) << c.name << ": " << display(sim.error());
        } else {
            ASSERT_FALSE(sim.has_value()) << c.name;
            // The refusal text is compared in full, including the numbers it reports.
            EXPECT_EQ(display(sim.error()), c.refusal) << c.name;
        }
    }
}

TEST(Simulator, RefusesInputsThatBreakTheModelInvariants) {
    // These throw before any result exists; the casts say the result is not wanted, since make's
    // result is [[nodiscard]] (and std::expected itself is, in newer standard libraries).
    EXPECT_THROW(static_cast<void>(Simulator::make(config(), model({{}}), {})), std::runtime_error);
    const StochModel no_columns =
        StochModel::make({Segment{.along_strike_count = 0, .down_dip_count = 1, .subfaults = {}}});
    EXPECT_THROW(static_cast<void>(Simulator::make(config(), no_columns, crust())),
                 std::runtime_error);
}

}  // namespace
