#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "scenario_fixture.hpp"
#include "sim.hpp"
#include "sim/segments.hpp"

namespace {

using namespace korvex;
using korvex::testing::Scenario;

input::Station station_at(float km_north) {
    return input::Station{.name = "s",
                          .longitude = -118.0f,
                          .latitude = 34.0f + km_north / 111.0f,
                          .kappa_s = 0.03f,
                          .q_exponent = 0.6f};
}

struct WorkCase {
    const char* name;
    std::function<void(Scenario&)> change;
    float km_north;
    bool pairs_outside;  // whether some pair of the run adds nothing to the record
};

// The estimate takes its pairs from the run's own walk, so it must place the pairs the run places
// and equal the samples the run transforms for every station: pairs cut short by the record's end,
// pairs before or after the record and skipped subfaults included.
TEST(StationWork, EqualsTheSamplesTheRunTransforms) {
    const std::vector<WorkCase> cases{
        {"near station", [](Scenario&) {}, 5.0f, false},
        {"far station", [](Scenario&) {}, 60.0f, false},
        // Arrivals near the end of a 40 s record get shorter transforms than their windows ask.
        {"late arrivals cut short by the record's end", [](Scenario&) {}, 120.0f, false},
        {"straight and layered rays", [](Scenario& s) { s.rayset = {{0}, {1}, {2}}; }, 20.0f,
         false},
        {"perturbed rupture velocity", [](Scenario& s) { s.rupture_velocity_sigma = 0.3f; }, 20.0f,
         false},
        {"subfaults without slip",
         [](Scenario& s) { s.slips = {0, 100, 0, 100, 100, 100, 0, 100, 100, 100, 100, 0}; }, 20.0f,
         false},
        {"rupture ending after the record", [](Scenario& s) { s.rupture_time_s = 38.0f; }, 15.0f,
         true},
        {"windows starting long before a short record",
         [](Scenario& s) {
             s.duration_s = 2.0f;
             s.corner_frequency_constant = 1e-30f;
         },
         15.0f, true},
        {"empty record", [](Scenario& s) { s.duration_s = 0.0f; }, 15.0f, true},
        {"empty ray set", [](Scenario& s) { s.rayset.clear(); }, 15.0f, false},
    };
    for (const WorkCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario scenario;
        c.change(scenario);
        const auto simulator = scenario.build();
        const auto station = station_at(c.km_north);
        const sim::Census census = simulator.run_station(station, 3).census;
        EXPECT_EQ(simulator.station_work(station), census.samples_computed);
        std::uint64_t placed = 0;
        sim::for_each_traced_pair(simulator, station, [&](const sim::TracedPair& pair) {
            if (pair.np2) placed += 1;
        });
        EXPECT_EQ(placed, census.pairs_attempted - census.pairs_outside_record);
        EXPECT_EQ(census.pairs_outside_record > 0, c.pairs_outside);
    }
}

// On a record long enough to hold every arrival whole, the windows, and with them the transforms,
// lengthen with the path duration.
TEST(StationWork, GrowsWithTheStationsWindows) {
    Scenario scenario;
    scenario.duration_s = 200.0f;
    const auto simulator = scenario.build();
    std::uint64_t previous = 0;
    for (const float km : {1.0f, 5.0f, 20.0f, 40.0f, 60.0f, 80.0f, 120.0f}) {
        const std::uint64_t work = simulator.station_work(station_at(km));
        EXPECT_GT(work, previous) << km << " km";
        previous = work;
    }
}

TEST(StationWork, FailsAsTheRunDoesOnANegativeRayCode) {
    Scenario scenario;
    scenario.rayset = {{1}, {-3}};
    const auto simulator = scenario.build();
    try {
        static_cast<void>(simulator.station_work(station_at(15)));
        FAIL() << "a negative ray code was traced";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ray type -3 is negative; th1 would be undefined");
    }
}

}  // namespace
