// One Simulator shared by several threads: every station run only reads it, and each thread makes
// its own transform plans, so records computed concurrently must equal those of a serial run bit
// for bit. Under the thread sanitizer this is also the driver that shows the sharing is race-free.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "scenario_fixture.hpp"
#include "sim.hpp"
#include "sim/run.hpp"

namespace {

using namespace korvex;

// A reverse fault of 3 x 2 subfaults under a four-layer crust, recorded for 20 s, with every ray
// kind and a perturbed rupture velocity.
sim::Simulator shared_simulator() {
    korvex::testing::Scenario scenario;
    scenario.along_strike_count = 3;
    scenario.down_dip_count = 2;
    scenario.rayset = {{0}, {1}, {2}};
    scenario.duration_s = 20.0f;
    scenario.rupture_velocity_sigma = 0.1f;
    scenario.rupture_times_s = {0, 0, 0, 0, 1.5f, 0};
    return scenario.build();
}

// Stations from 3 to 120 km in several directions, so the runs need transforms of several lengths
// and the threads prepare plans of new lengths while others are transforming.
std::vector<input::Station> spread_stations(std::size_t count) {
    std::vector<input::Station> stations;
    for (std::size_t i = 0; i < count; ++i) {
        const float km = 3.0f + 117.0f * static_cast<float>(i) / static_cast<float>(count - 1);
        const float north = (i % 2 == 0) ? 1.0f : -0.5f;
        const float east = (i % 3 == 0) ? 0.0f : 0.7f;
        stations.push_back({.name = "station-" + std::to_string(i),
                            .longitude = -118.0f + east * km / 92.0f,
                            .latitude = 34.0f + north * km / 111.0f,
                            .kappa_s = 0.02f + 0.005f * static_cast<float>(i % 4),
                            .q_exponent = 0.6f});
    }
    return stations;
}

TEST(SharedSimulator, ThreadsRunningStationsMatchASerialRunBitForBit) {
    const sim::Simulator simulator = shared_simulator();
    const auto stations = spread_stations(12);
    const auto seed_of = [](std::size_t i) { return std::uint64_t{1000} + 7 * i; };

    std::vector<std::vector<float>> serial;
    std::uint64_t most_lengths = 0;
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const sim::Simulation result = simulator.run_station(stations[i], seed_of(i));
        serial.push_back(result.acc.values);
        most_lengths = std::max(most_lengths, result.census.transform_lengths);
    }
    EXPECT_GT(most_lengths, 2u)
        << "the stations need too few transform lengths to exercise the planner";

    // Threads take stations from a shared counter, so which thread runs which station, and in which
    // order, differs from run to run; the records may not.
    std::vector<std::vector<float>> concurrent(stations.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < stations.size(); i = next++) {
                concurrent[i] = simulator.run_station(stations[i], seed_of(i)).acc.values;
            }
        });
    }
    for (auto& thread : threads) thread.join();

    for (std::size_t i = 0; i < stations.size(); ++i) {
        ASSERT_EQ(concurrent[i].size(), 3 * simulator.ndata()) << "station " << i;
        EXPECT_EQ(concurrent[i], serial[i]) << "station " << i;
    }
    float largest = 0;
    for (const float value : serial.front()) largest = std::max(largest, std::abs(value));
    EXPECT_GT(largest, 0.0f)
        << "the nearest station recorded nothing, so the comparison shows nothing";
}

}  // namespace
