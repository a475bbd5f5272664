/*
 * Runs whole-station simulations built from the shared Scenario fixture and checks what they
 * yield. This covers bit-for-bit reproducibility per seed and the switch to fixture random streams
 * through an environment variable. It also covers census and clipping counts for empty, late or
 * degenerate records, the onset of a single straight ray, the fall of peak acceleration with
 * distance and the refusal of a negative ray code. The last tests call inner steps of a run
 * directly: path-duration lookup, the time-window pass and the pre-draw of deviates. With the
 * default fixture a run attempts 24 subfault-ray pairs, 12 significant subfaults times 2 rays.
 */
#include "sim/run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "sim.hpp"
#include "scenario_fixture.hpp"
#include "sim/pass.hpp"

namespace {

using namespace korvex;
using korvex::testing::Scenario;
using sim::Component;

// Places a station km_north kilometres north of latitude 34, at 111 km per degree, on a fixed
// longitude; kappa_s defaults to 0.03.
input::Station station_at(float km_north, float kappa_s = 0.03f) {
    return input::Station{.name = "s",
                          .longitude = -118.0f,
                          .latitude = 34.0f + km_north / 111.0f,
                          .kappa_s = kappa_s,
                          .q_exponent = 0.6f};
}

float peak(const sim::Simulation& result) {
    // Starting at 0 makes an all-zero record report a peak of 0; absolute values count negative
    // swings, over every component row.
    float largest = 0;
    for (const float value : result.acc.values) largest = std::max(largest, std::fabs(value));
    return largest;
}

TEST(StationRun, IsReproducibleBitForBitAndDependsOnTheSeed) {
    const auto simulator = Scenario{}.build();
    const auto first = simulator.run_station(station_at(15), 7);
    const auto again = simulator.run_station(station_at(15), 7);
    const auto other = simulator.run_station(station_at(15), 8);
    EXPECT_EQ(first.acc.values, again.acc.values);
    EXPECT_NE(first.acc.values, other.acc.values);
    // 40 s at 0.02 s gives 2000 samples, which is also the width of each component row.
    EXPECT_EQ(first.ndata, 2000u);
    EXPECT_EQ(first.acc.width, 2000u);
    EXPECT_FLOAT_EQ(first.dt, 0.02f);
    // ASSERT stops at the first non-finite sample instead of logging one failure per sample.
    for (const float value : first.acc.values) ASSERT_TRUE(std::isfinite(value));
    EXPECT_GT(peak(first), 0.0f);
}

TEST(StationRun, FixtureSwitchChangesEveryStream) {
    const auto simulator = Scenario{}.build();
    const auto modern = simulator.run_station(station_at(15), 7);
    ::setenv("KORVEX_FIXTURE_RNG", "", 1);
    // The simulator was built before setenv, so a different result for the same seed 7 shows the
    // variable is consulted at run time, not at build time.
    const auto fixture = simulator.run_station(station_at(15), 7);
    const auto fixture_again = simulator.run_station(station_at(15), 7);
    ::unsetenv("KORVEX_FIXTURE_RNG");
    EXPECT_NE(modern.acc.values, fixture.acc.values);
    EXPECT_EQ(fixture.acc.values, fixture_again.acc.values);
    // Unsetting restores the modern output exactly; all checks run after unsetenv, so a failing
    // check cannot leave the variable set for later tests.
    EXPECT_EQ(simulator.run_station(station_at(15), 7).acc.values, modern.acc.values);
}

TEST(StationRun, CountsEveryPairOfEverySignificantSubfault) {
    Scenario scenario;
    scenario.slips = std::vector<float>(12, 100.0f);
    scenario.slips[5] = 0.0f;  // one subfault without slip is skipped and counted nowhere
    const auto result = scenario.build().run_station(station_at(15), 1);
    const sim::Census& census = result.census;
    // 11 significant subfaults times the fixture's 2 rays; the zero-slip subfault adds no pair.
    EXPECT_EQ(census.pairs_attempted, 11u * 2u);
    EXPECT_EQ(census.pairs_outside_record, 0u);
    EXPECT_GT(census.samples_computed, 0u);
    // Computed samples need not all land in the record, so only an upper bound holds for the
    // accumulated ones.
    EXPECT_LE(census.samples_accumulated, census.samples_computed);
    EXPECT_GE(census.transform_lengths, 1u);
    EXPECT_EQ(result.clipping.peaks_lost, 0u);
}

TEST(StationRun, WeightThresholdIsInclusive) {
    auto simulator = Scenario{}.build();
    // Subfault 0 sits exactly at 0.001 and stays in; subfault 1 at 0.0009 drops out, leaving 11 x
    // 2 pairs.
    simulator.weights[0][0] = 0.001f;
    simulator.weights[0][1] = 0.0009f;
    EXPECT_EQ(simulator.run_station(station_at(15), 1).census.pairs_attempted, 11u * 2u);
}

TEST(StationRun, EmptyRecordPutsEveryPairOutside) {
    Scenario scenario;
    scenario.duration_s = 0.0f;
    // A zero duration gives ndata 0, so all 24 pairs fall outside the record, each counts a lost
    // peak and no sample is computed.
    const auto result = scenario.build().run_station(station_at(15), 1);
    EXPECT_EQ(result.ndata, 0u);
    EXPECT_TRUE(result.acc.values.empty());
    EXPECT_EQ(result.census.pairs_attempted, 24u);
    EXPECT_EQ(result.census.pairs_outside_record, 24u);
    EXPECT_EQ(result.census.samples_computed, 0u);
    EXPECT_EQ(result.clipping.peaks_lost, 24u);
}

TEST(StationRun, LateRuptureLosesPeaksPastTheEnd) {
    Scenario scenario;
    scenario.rupture_time_s = 38.0f;  // arrivals start after the 40 s record ends or just before
    const auto result = scenario.build().run_station(station_at(15), 1);
    // Every pair is still attempted; lateness only shows in the clipping counts.
    EXPECT_EQ(result.census.pairs_attempted, 24u);
    EXPECT_GT(result.clipping.peaks_lost, 0u);
    EXPECT_GT(result.clipping.worst_overrun_s, 0.0f);
}

TEST(StationRun, EmptyRaySetAddsNothingButStillPlansTheLongestWindow) {
    Scenario scenario;
    scenario.rayset.clear();
    const auto result = scenario.build().run_station(station_at(15), 1);
    // No rays means no pairs and an all-zero record, yet one transform length is still planned.
    EXPECT_TRUE(std::ranges::all_of(result.acc.values, [](float v) { return v == 0.0f; }));
    EXPECT_EQ(result.census.pairs_attempted, 0u);
    EXPECT_EQ(result.census.samples_computed, 0u);
    EXPECT_EQ(result.census.transform_lengths, 1u);
}

// A corner frequency near zero makes every window some 10^30 s long, beyond any transform
// length. The pass sizes its storage by what a 2 s record can use, so the run ends normally
// (its windows start so early that every pair falls before the record).
TEST(StationRun, WindowsFarBeyondAnyTransformLengthDoNotFailAShortRecord) {
    Scenario scenario;
    scenario.duration_s = 2.0f;
    scenario.corner_frequency_constant = 1e-30f;
    const auto result = scenario.build().run_station(station_at(15), 1);
    // 2 s / 0.02 s = 100 samples for each of three components.
    EXPECT_EQ(result.acc.values.size(), 3u * 100u);
    EXPECT_EQ(result.census.pairs_attempted, 24u);
    EXPECT_EQ(result.census.transform_lengths, 1u);
}

// A negative sample interval with a negative duration still gives a record of 100 samples; it
// turns windows that are negative in seconds into long ones in samples, which must not outgrow
// the storage sized for the segment.
TEST(StationRun, NegativeSampleIntervalKeepsEveryPairWithinTheStorage) {
    Scenario scenario;
    scenario.duration_s = -2.0f;
    scenario.dt = -0.02f;
    scenario.corner_frequency_constant = -1e-3f;  // negative windows of some 10^3 s
    const auto result = scenario.build().run_station(station_at(15), 1);
    // -2 / -0.02 = 100 samples, the same as a positive record of 2 s at 0.02 s.
    EXPECT_EQ(result.acc.values.size(), 3u * 100u);
    EXPECT_EQ(result.census.pairs_attempted, 24u);
}

TEST(StationRun, StraightRayOnsetFallsAtItsPredictedSample) {
    Scenario scenario;
    // One ray of code 0 and one slipping subfault give exactly one pair, so the first nonzero
    // sample comes from that ray.
    scenario.rayset = {{0}};
    scenario.slips = std::vector<float>(12, 0.0f);
    scenario.slips[0] = 100.0f;  // one subfault alone
    const auto simulator = scenario.build();
    const auto station = station_at(30);
    const auto result = simulator.run_station(station, 3);

    const input::Segment& seg = simulator.slip.segments[0];
    const auto geometry =
        geom::subfault_geometry(sim::fault_plane(seg), {station.latitude, station.longitude});
    // The geometry of subfault at(1, 1) is the one used to predict the onset of the only slipping
    // subfault.
    const float slant = geometry.at(1, 1).slant_km;
    // Onset in seconds slant x 0.7 / 3.7, divided by dt and truncated: a slant of 37 km would give
    // 7 s and 350 at dt 0.02.
    const auto start = static_cast<std::size_t>(slant * 0.7f / 3.7f / scenario.dt);
    for (const Component c : sim::kComponents) {
        const auto row = result.acc.row(c);
        // Everything before index start - 1 is zero and row[start - 1] is not, so the onset lands
        // on the 0-based index one below the computed number.
        EXPECT_TRUE(std::all_of(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(start) - 1,
                                [](float v) { return v == 0.0f; }));
        EXPECT_NE(row[start - 1], 0.0f);
    }
    EXPECT_EQ(result.census.pairs_attempted, 1u);
}

TEST(StationRun, PerturbedRuptureVelocityChangesTheRecord) {
    Scenario perturbed;
    perturbed.rupture_velocity_sigma = 0.3f;
    // Same station and seed as the default scenario; only the rupture velocity sigma differs.
    EXPECT_NE(perturbed.build().run_station(station_at(15), 1).acc.values,
              Scenario{}.build().run_station(station_at(15), 1).acc.values);
}

TEST(StationRun, PeakAccelerationFallsWithDistance) {
    const auto simulator = Scenario{}.build();
    // Starting at infinity lets the nearest station pass the first comparison.
    float previous = INFINITY;
    for (const float km : {5.0f, 20.0f, 40.0f, 80.0f}) {
        // Seed 11 is shared by all four stations, so only distance varies; each peak must be
        // strictly below the previous one.
        const float current = peak(simulator.run_station(station_at(km), 11));
        EXPECT_LT(current, previous) << km << " km";
        previous = current;
    }
}

TEST(StationRun, NegativeRayCodeEndsTheRunWithItsMessage) {
    Scenario scenario;
    scenario.rayset = {{1}, {-3}};
    const auto simulator = scenario.build();
    // FAIL is reached only if run_station returns instead of throwing; the message is then checked
    // word for word.
    try {
        simulator.run_station(station_at(15), 1);
        FAIL() << "a negative ray code was traced";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ray type -3 is negative; th1 would be undefined");
    }
}

TEST(PathDuration, LooksUpTheRowStartingBeforeTheDistance) {
    const auto gp2010 = sim::path_duration_table(config::PathDurationModel::Gp2010);
    const auto wus = sim::path_duration_table(config::PathDurationModel::Bt2014Wus);
    // Gp2010 is one row from 0 km with slope 0.063 s/km, so 20 km gives 1.26 and 0 km gives 0.
    EXPECT_EQ(sim::path_duration_s(gp2010, 20.0f),
              1.26f);  // 0.063 x 20 rounds to the float nearest 1.26
    EXPECT_EQ(sim::path_duration_s(gp2010, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(sim::path_duration_s(wus, 45.0f), 8.4f);
    // Past the last breakpoint at 270 km the last slope continues: 34.2 + 0.176842 x 30 = 39.505
    // s.
    EXPECT_FLOAT_EQ(sim::path_duration_s(wus, 300.0f), 39.505264f);
}

TEST(WindowPass, CoversSubfaultsOfEveryWeight) {
    Scenario scenario;
    scenario.slips = std::vector<float>(12, 100.0f);
    scenario.slips[11] = 0.0f;
    const auto simulator = scenario.build();
    const input::Segment& seg = simulator.slip.segments[0];
    // The pass is called directly, with the geometry for a point at latitude 34.5, longitude -118,
    // and the simulator's first-segment angles and strengths.
    const auto geometry = geom::subfault_geometry(sim::fault_plane(seg), {34.5f, -118.0f});
    const auto windows = sim::time_window_pass(simulator, seg, geometry, simulator.angles[0],
                                               simulator.strengths[0]);
    ASSERT_EQ(windows.window_s.size(), 12u);
    EXPECT_EQ(windows.tmax, *std::ranges::max_element(windows.window_s));
    // Subfault 11 has no slip, yet still gets a positive window, and tmax is the largest of all
    // 12.
    EXPECT_GT(windows.window_s[11], 0.0f);
}

TEST(Predraw, TakesTheFirstUniformsOfTheStationSource) {
    // Seed 5 with 3 as the second argument; the deviates are drawn from the station's source
    // before that source is handed back.
    auto [source, deviates] = sim::seed_and_predraw(5, 3);
    auto reference = rng::DrawSource::for_station(5);
    // The a uniforms come first, then the b uniforms, in the order a fresh source for station 5
    // yields them.
    for (const float value : deviates.radv_uniform_a) EXPECT_EQ(value, reference.uniform());
    for (const float value : deviates.radv_uniform_b) EXPECT_EQ(value, reference.uniform());
    // The returned source resumes right after the pre-drawn values, so no uniform is skipped or
    // repeated.
    EXPECT_EQ(source.uniform(), reference.uniform());
}

}  // namespace
