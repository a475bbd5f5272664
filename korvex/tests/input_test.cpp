/*
 * Checks the fault segment records. SegmentBuilder copies its fields, derives the along-strike
 * offset and refuses a subfault list that does not fill its grid. StochModel::make sums the
 * segments' subfault counts and keeps the deepest hypocentre, clamped at zero. A Segment's lookups
 * and walks number positions from 1 and lay the list out row by row down dip. Refusals come as
 * runtime_error with exact messages, or as overflow_error when a count passes 64 bits.
 */
#include "input.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ranges>
#include <stdexcept>
#include <string>
#include <vector>

#include "geom.hpp"
#include "slip_fixture.hpp"

namespace {

using korvex::input::GridPosition;
using korvex::input::Segment;
using korvex::input::SegmentBuilder;
using korvex::input::StochModel;
using korvex::input::Subfault;
using korvex::testing::make_segment;

// Squared it is 2^64, one past the largest std::uint64_t, so a grid of kTwoTo32 by kTwoTo32 has a
// subfault count that cannot be stored.
constexpr std::uint64_t kTwoTo32 = std::uint64_t{1} << 32;

// Every field gets a distinct value so the copy test can check each one. The list length is passed
// apart from the counts so that a mismatch can be built, and all entries are the same subfault.
SegmentBuilder builder(std::uint64_t columns, std::uint64_t rows, std::size_t entries) {
    return SegmentBuilder{
        .fault_lon_deg = -118.5f,
        .fault_lat_deg = 34.25f,
        .along_strike_count = columns,
        .down_dip_count = rows,
        .subfault_length_km = 2.5f,
        .subfault_width_km = 1.5f,
        .strike_deg = 120.0f,
        .dip_deg = 40.0f,
        .rake_deg = 95.0f,
        .top_depth_km = 3.0f,
        .hypocentre_along_strike_km = 4.0f,
        .hypocentre_down_dip_km = 6.0f,
        .subfaults = std::vector<Subfault>(entries, Subfault{.slip = 7.0f,
                                                             .rise_time_s = 0.5f,
                                                             .rupture_time_s = 1.25f,
                                                             .stress_drop_bars = 30.0f}),
    };
}

// Collects a walk into a vector so that a whole order of positions can be compared with EXPECT_EQ.
template <typename Range>
std::vector<GridPosition> positions(Range&& walk) {
    std::vector<GridPosition> list;
    for (const GridPosition& p : walk) list.push_back(p);
    return list;
}

// Returns the message of a runtime_error, or "no error" if the call returns. std::overflow_error
// derives from runtime_error and is caught too, while other exceptions escape and fail the test.
template <typename Call>
std::string error_text(Call&& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(SegmentBuilder, CopiesEveryFieldAndDerivesTheAlongStrikeOffset) {
    const Segment s = builder(4, 2, 8).build();
    EXPECT_EQ(s.fault_lon_deg, -118.5f);
    EXPECT_EQ(s.fault_lat_deg, 34.25f);
    EXPECT_EQ(s.along_strike_count, 4u);
    EXPECT_EQ(s.down_dip_count, 2u);
    EXPECT_EQ(s.subfault_length_km, 2.5f);
    EXPECT_EQ(s.subfault_width_km, 1.5f);
    EXPECT_EQ(s.strike_deg, 120.0f);
    EXPECT_EQ(s.dip_deg, 40.0f);
    EXPECT_EQ(s.rake_deg, 95.0f);
    EXPECT_EQ(s.top_depth_km, 3.0f);
    EXPECT_EQ(s.hypocentre_along_strike_km, 4.0f);
    EXPECT_EQ(s.hypocentre_down_dip_km, 6.0f);
    // Half of 4 subfaults of 2.5 km.
    EXPECT_EQ(s.along_strike_offset_km, 5.0f);
    // ASSERT rather than EXPECT because entry 7 is read next and would lie past the end of a
    // shorter list.
    ASSERT_EQ(s.subfault_total(), 8u);
    EXPECT_EQ(s.subfaults[7].stress_drop_bars, 30.0f);
}

// Too few entries, too many and an empty list are all refused with one message form, giving the
// entry count against columns x rows.
TEST(SegmentBuilder, RefusesASubfaultListThatDoesNotFillTheGrid) {
    const struct {
        std::uint64_t columns, rows;
        std::size_t entries;
        const char* message;
    } cases[] = {
        {3, 2, 5, "subfault grid holds 5 entries, expected 3x2"},
        {3, 2, 7, "subfault grid holds 7 entries, expected 3x2"},
        {1, 1, 0, "subfault grid holds 0 entries, expected 1x1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_text([&] { builder(c.columns, c.rows, c.entries).build(); }), c.message);
    }
}

TEST(SegmentBuilder, RefusesAGridWhoseSizeDoesNotFitIn64Bits) {
    EXPECT_THROW(builder(kTwoTo32, kTwoTo32, 0).build(), std::overflow_error);
}

// Initializes the Segment directly without the builder's check, so counts and list may disagree;
// every other field keeps its default.
Segment by_hand(std::uint64_t columns, std::uint64_t rows, std::size_t entries) {
    return Segment{.along_strike_count = columns,
                   .down_dip_count = rows,
                   .subfaults = std::vector<Subfault>(entries)};
}

// The count is the sum over segments of columns times rows: 3·2 + 1·1 = 7, and 3·2 + 4·1 = 10.
TEST(StochModel, DerivesTheSubfaultCount) {
    const StochModel model = StochModel::make({
        make_segment({.columns = 3, .rows = 2, .length_km = 2.0f, .width_km = 1.5f}),
        make_segment({.columns = 1, .rows = 1, .length_km = 4.0f, .width_km = 4.0f}),
    });
    EXPECT_EQ(model.subfault_count, 7u);
    ASSERT_EQ(model.segments.size(), 2u);
    EXPECT_EQ(model.segments[1].subfault_length_km, 4.0f);

    const StochModel counted = StochModel::make(
        {make_segment({.columns = 3, .rows = 2}), make_segment({.columns = 4, .rows = 1})});
    EXPECT_EQ(counted.subfault_count, 10u);
}

// The depth is the top plus the down-dip hypocentre distance times sin dip: 2 + 10·sin 90° = 12,
// while a top at −1 km with no down-dip distance gives −1, raised to 0.
TEST(StochModel, KeepsTheDeepestHypocentreButNeverGoesBelowZero) {
    const struct {
        std::vector<korvex::testing::SegmentShape> shapes;
        float depth_km;
    } cases[] = {
        {{{.dip_deg = 90, .top_depth_km = 2, .hypocentre_down_dip_km = 10}}, 12.0f},
        // sin 30 degrees of 10 km below a 2 km top.
        {{{.dip_deg = 30, .top_depth_km = 2, .hypocentre_down_dip_km = 10}}, 7.0f},
        {{{.dip_deg = 90, .top_depth_km = -1, .hypocentre_down_dip_km = 0}}, 0.0f},
        {{{.top_depth_km = 5}, {.top_depth_km = 12}, {.top_depth_km = 7}}, 12.0f},
        // A NaN depth never enters the running maximum.
        {{{.top_depth_km = 4}, {.top_depth_km = NAN}}, 4.0f},
        {{{.top_depth_km = NAN}}, 0.0f},
    };
    for (const auto& c : cases) {
        std::vector<Segment> segments;
        for (const auto& shape : c.shapes) segments.push_back(make_segment(shape));
        // EXPECT_FLOAT_EQ fails on a NaN result, so the NaN cases also show that the maximum stays
        // a number.
        EXPECT_FLOAT_EQ(StochModel::make(std::move(segments)).max_hypocentre_depth_km, c.depth_km)
            << "first top depth " << c.shapes[0].top_depth_km;
    }
}

TEST(StochModel, EmptyModelHasNoSubfaultsOrDepth) {
    const StochModel model = StochModel::make({});
    EXPECT_EQ(model.subfault_count, 0u);
    EXPECT_EQ(model.max_hypocentre_depth_km, 0.0f);
}

TEST(StochModel, RefusesCountsThatDoNotFitIn64Bits) {
    EXPECT_THROW(StochModel::make({by_hand(kTwoTo32, kTwoTo32, 0)}), std::overflow_error);
    // Each segment's 2^63 subfaults fit; their sum does not.
    EXPECT_THROW(
        StochModel::make({by_hand(kTwoTo32, kTwoTo32 / 2, 0), by_hand(kTwoTo32, kTwoTo32 / 2, 0)}),
        std::overflow_error);
}

// Index = (down_dip − 1)·columns + (along_strike − 1), so (1,2) in a 3-column grid is 3. The
// fixture's rupture times equal each entry's index, which ties at() to the same slot.
TEST(SegmentGrid, IndexesRowByRowDownDip) {
    const Segment s = make_segment({.columns = 3, .rows = 2});
    const struct {
        std::uint64_t along_strike, down_dip, index;
    } cases[] = {{1, 1, 0}, {2, 1, 1}, {3, 1, 2}, {1, 2, 3}, {2, 2, 4}, {3, 2, 5}};
    for (const auto& c : cases) {
        EXPECT_EQ(s.grid_index(c.along_strike, c.down_dip), c.index);
        EXPECT_EQ(s.at(c.along_strike, c.down_dip).rupture_time_s, static_cast<float>(c.index));
    }
}

// Depth-major moves along strike fastest and finishes each row before going down. Strike-major
// moves down dip fastest and finishes each column. A default segment yields only (1,1) in both.
TEST(SegmentGrid, WalksPositionsDepthMajorAndStrikeMajor) {
    const Segment s = make_segment({.columns = 3, .rows = 2});
    const std::vector<GridPosition> depth_major{{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}};
    const std::vector<GridPosition> strike_major{{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}};
    EXPECT_EQ(positions(s.depth_major()), depth_major);
    EXPECT_EQ(positions(s.strike_major()), strike_major);

    const Segment single = make_segment({});
    EXPECT_EQ(positions(single.depth_major()), (std::vector<GridPosition>{{1, 1}}));
    EXPECT_EQ(positions(single.strike_major()), (std::vector<GridPosition>{{1, 1}}));
}

// Each row holds one down-dip row's subfaults in along-strike order, so the rupture times come
// back as 0 to 2, then 3 to 5.
TEST(SegmentGrid, SplitsSubfaultsIntoDepthRowsTopFirst) {
    const Segment s = make_segment({.columns = 3, .rows = 2});
    std::vector<std::vector<float>> rows;
    for (const auto row : s.depth_rows()) {
        std::vector<float>& marks = rows.emplace_back();
        for (const Subfault& subfault : row) marks.push_back(subfault.rupture_time_s);
    }
    EXPECT_EQ(rows, (std::vector<std::vector<float>>{{0, 1, 2}, {3, 4, 5}}));
}

// The segment and the geometry of its subfaults share the grid lookup, and so its refusals.
TEST(SegmentGrid, RefusesPositionsOutsideTheGrid) {
    const Segment s = make_segment({.columns = 3, .rows = 2});
    // Built with the segment's 3x2 counts so that its refusals can be checked against the very
    // same messages.
    const auto geometry = korvex::geom::subfault_geometry({.origin = {45, 10},
                                                           .along_strike_count = 3,
                                                           .down_dip_count = 2,
                                                           .strike_deg = 90,
                                                           .dip_deg = 30,
                                                           .top_depth_km = 1,
                                                           .along_strike_offset_km = 1.5f,
                                                           .subfault_length_km = 1,
                                                           .subfault_width_km = 1},
                                                          {45.5f, 10.5f});
    // Zero, one past the last position and the largest std::uint64_t are all refused on either
    // axis, and the message prints the position as given, in full.
    const struct {
        std::uint64_t along_strike, down_dip;
        const char* message;
    } cases[] = {
        {0, 1, "subfault (0,1) is outside the 3x2 grid"},
        {4, 1, "subfault (4,1) is outside the 3x2 grid"},
        {1, 0, "subfault (1,0) is outside the 3x2 grid"},
        {1, 3, "subfault (1,3) is outside the 3x2 grid"},
        {3, 3, "subfault (3,3) is outside the 3x2 grid"},
        {std::numeric_limits<std::uint64_t>::max(), 1,
         "subfault (18446744073709551615,1) is outside the 3x2 grid"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_text([&] { s.grid_index(c.along_strike, c.down_dip); }), c.message);
        EXPECT_EQ(error_text([&] { s.at(c.along_strike, c.down_dip); }), c.message);
        EXPECT_EQ(error_text([&] { geometry.at(c.along_strike, c.down_dip); }), c.message);
    }
}

TEST(SegmentGrid, RefusesToReadAListThatBreaksTheGridInvariant) {
    // Records assembled by hand can disagree with their counts; lookups must not read past the
    // list.
    const Segment short_list = by_hand(3, 2, 4);
    // Position (3,2) is inside the 3x2 grid but is index 5 of a 4-entry list, so the refusal names
    // the list length, not the position.
    EXPECT_EQ(error_text([&] { short_list.at(3, 2); }),
              "subfault grid holds 4 entries, expected 3x2");
    EXPECT_EQ(error_text([&] { short_list.depth_rows(); }),
              "subfault grid holds 4 entries, expected 3x2");
    // Zero columns with an empty list match 0x2, yet depth_rows still throws.
    EXPECT_THROW(by_hand(0, 2, 0).depth_rows(), std::runtime_error);
    // Even (1,1) is refused when columns times rows overflows.
    EXPECT_THROW(by_hand(kTwoTo32, kTwoTo32, 0).grid_index(1, 1), std::overflow_error);
}

}  // namespace
