/*
 * Checks the small building blocks of a station record. These are seed mixing against fixed
 * reference values, and clipping a series of np2 samples, which starts at a 1-based sample number,
 * against a record of ndata samples. They also cover counting peaks that land past the record's
 * end, float-to-sample-count conversion with saturation, and the per-component frequency cap and
 * radiation mode. Each test calls free functions directly, so the tests need no order among
 * themselves.
 */
#include "sim_record.hpp"
#include "sim/seeds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace korvex::sim;

TEST(SeedMixing, GivesTheReferenceValues) {
    // Evaluated at compile time, so mix64 must stay constexpr; a zero input maps to zero.
    static_assert(mix64(0) == 0);
    EXPECT_EQ(mix64(1), 0x5692161D100B05E5u);
    // A zero segment seed with subfault index 0 gives a zero subfault seed, while the ray stream
    // seeds derived from zero are nonzero and differ by stream index.
    EXPECT_EQ(subfault_seed_in(segment_seed(0, 0), 0), 0u);
    EXPECT_EQ(ray_stream_seed(0, 0), 0xE220A8397B1DCDAFu);
    EXPECT_EQ(ray_stream_seed(0, 1), 0x6E789E6AA1B965F4u);
    EXPECT_EQ(subfault_seed_in(segment_seed(42, 1), 3), 0xAA57873BCE9452A9u);
    EXPECT_EQ(ray_stream_seed(subfault_seed_in(segment_seed(42, 1), 3), 0), 0x797B90F509E18562u);
}

TEST(Placement, ClipsSeriesAgainstTheRecord) {
    const struct {
        std::int32_t start;
        std::size_t np2;
        std::uint64_t ndata;
        std::optional<Placement> placement;
    } cases[] = {
        {1, 8, 100, Placement{0, 0, 8}},
        {0, 8, 100, Placement{1, 0, 7}},     // the first sample falls before the record
        {100, 8, 100, Placement{0, 99, 1}},  // a start at ndata keeps one sample, at the last index
        {101, 8, 100, std::nullopt},
        {-10, 8, 100, std::nullopt},
        {-6, 8, 100, Placement{7, 0, 1}},
        {95, 8, 100, Placement{0, 94, 6}},
        {1, 8, 0, std::nullopt},
        {std::numeric_limits<std::int32_t>::max(), std::size_t{1} << 63, 100, std::nullopt},
        {std::numeric_limits<std::int32_t>::min(), std::size_t{1} << 63, 100,
         Placement{2147483649u, 0, 100}},
    };
    for (const auto& c : cases) {
        // skip = 1 - start samples fall before the record, offset = start - 1 when positive, and
        // count is what is left of np2 up to ndata: start -6 skips 7 of 8 and keeps one at offset
        // 0, start 95 keeps 100 - 94 = 6. Nothing left gives nullopt, and the INT32_MIN case shows
        // skip is formed without 32-bit overflow: 1 - INT32_MIN = 2147483649.
        const auto placement = Placement::clip(c.start, c.np2, c.ndata);
        ASSERT_EQ(placement.has_value(), c.placement.has_value()) << "start " << c.start;
        // The fields are compared only when both sides have a placement; the presence check above
        // already matched them.
        if (!placement) continue;
        EXPECT_EQ(placement->skip, c.placement->skip) << "start " << c.start;
        EXPECT_EQ(placement->offset, c.placement->offset) << "start " << c.start;
        EXPECT_EQ(placement->count, c.placement->count) << "start " << c.start;
    }
}

TEST(Clipping, CountsPeaksPastTheEndOfTheRecord) {
    // Peak sample = start + 0.2 x window / dt: 95 + 10 = 105 > 100, overrun 5 samples of 0.1 s.
    const auto lost = Clipping::for_arrival(95, 5.0f, 0.2f, 0.1f, 100);
    EXPECT_EQ(lost.peaks_lost, 1u);
    EXPECT_FLOAT_EQ(lost.worst_overrun_s, 0.5f);
    // Peak at 85 + 10 = 95 stays inside the 100-sample record, so nothing is lost and the overrun
    // is exactly 0.
    const auto kept = Clipping::for_arrival(85, 5.0f, 0.2f, 0.1f, 100);
    EXPECT_EQ(kept.peaks_lost, 0u);
    EXPECT_EQ(kept.worst_overrun_s, 0.0f);

    Clipping total;
    total += lost;
    // += sums peaks_lost (1 + 1 + 2 = 4) and keeps the largest overrun: neither the NaN nor 0.25
    // displaces 0.5.
    total += Clipping{1, NAN};
    total += Clipping{2, 0.25f};
    EXPECT_EQ(total.peaks_lost, 4u);
    EXPECT_FLOAT_EQ(total.worst_overrun_s, 0.5f);
}

TEST(SampleCounts, TruncateSaturateAndRefuseOverflowingSums) {
    const struct {
        float samples;
        std::int32_t count;
    } cases[] = {{2.9f, 2},
                 {-2.9f, -2},
                 {NAN, 0},
                 {3e9f, std::numeric_limits<std::int32_t>::max()},
                 {-3e9f, std::numeric_limits<std::int32_t>::min()},
                 {INFINITY, std::numeric_limits<std::int32_t>::max()}};
    // Conversion truncates toward zero, maps NaN to 0 and saturates at the int32 limits,
    // infinities included.
    for (const auto& c : cases) EXPECT_EQ(to_sample_count(c.samples), c.count) << c.samples;

    EXPECT_EQ(add_sample_counts(5, -7), -2);
    // A sum outside the int32 range yields nullopt instead of a wrapped count, in either
    // direction.
    EXPECT_EQ(add_sample_counts(std::numeric_limits<std::int32_t>::max(), 1), std::nullopt);
    EXPECT_EQ(add_sample_counts(std::numeric_limits<std::int32_t>::min(), -1), std::nullopt);
}

TEST(Components, CapTheVerticalAt15HzAndProjectHorizontals) {
    EXPECT_EQ(capped_fmax(Component::E090, 25.0f), 25.0f);
    EXPECT_EQ(capped_fmax(Component::N000, 25.0f), 25.0f);
    // Only the vertical is capped, and only when the requested fmax exceeds 15 Hz.
    EXPECT_EQ(capped_fmax(Component::Vertical, 25.0f), 15.0f);
    EXPECT_EQ(capped_fmax(Component::Vertical, 10.0f), 10.0f);
    // E090 is projected with an azimuth offset of -90 degrees and N000 with none; the vertical
    // carries no offset at all.
    EXPECT_EQ(std::get<Horizontal>(radiation_mode(Component::E090)).azimuth_offset_deg, -90.0f);
    EXPECT_EQ(std::get<Horizontal>(radiation_mode(Component::N000)).azimuth_offset_deg, 0.0f);
    EXPECT_TRUE(std::holds_alternative<Vertical>(radiation_mode(Component::Vertical)));
}

}  // namespace
