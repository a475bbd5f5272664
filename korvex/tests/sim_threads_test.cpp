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

#include "sim.hpp"
#include "sim_run.hpp"
#include "velocity.hpp"

namespace {

using namespace korvex;

// A reverse fault of 3 x 2 subfaults under a four-layer crust, recorded for 20 s.
sim::Simulator shared_simulator() {
    std::vector<input::Subfault> subfaults(6, {.slip = 100, .rise_time_s = 1, .rupture_time_s = 0, .stress_drop_bars = 50});
    subfaults[4].rupture_time_s = 1.5f;
    const auto segment = input::SegmentBuilder{
        .fault_lon_deg = -118.0f,
        .fault_lat_deg = 34.0f,
        .along_strike_count = std::uint64_t{3},
        .down_dip_count = std::uint64_t{2},
        .subfault_length_km = 2.0f,
        .subfault_width_km = 2.0f,
        .strike_deg = 90.0f,
        .dip_deg = 45.0f,
        .rake_deg = 90.0f,
        .top_depth_km = 3.0f,
        .hypocentre_along_strike_km = 3.0f,
        .hypocentre_down_dip_km = 2.0f,
        .subfaults = std::move(subfaults),
    }.build();
    const std::vector<state::InputLayer> layers{
        {0, 1.0f, 3.5, 2.0, 2.3, 200, 100},
        {0, 4.0f, 5.5, 3.2, 2.6, 400, 200},
        {0, 20.0f, 6.3, 3.6, 2.8, 600, 300},
        {0, 0.0f, 7.9, 4.5, 3.3, 900, 450},
    };
    const config::HfConfig config{
        .source = {.rupture_velocity = {.frac = 0.8f, .shallow = 0.7f, .deep = 1.0f, .rv_sig1 = 0.1f},
                   .czero = 1.0f,
                   .calpha = 0.5f},
        .path = {.rayset = {{0}, {1}, {2}}, .path_duration = config::PathDurationModel::Bt2014Wus},
        .site = {.f_max_hz = 20.0f},
        .record = {.duration_s = 20.0f, .dt_s = 0.02f},
    };
    return sim::Simulator::make(config, input::StochModel::make({segment}), *input::build_velocity_model(layers, 4.4))
        .value();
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
    EXPECT_GT(most_lengths, 2u) << "the stations need too few transform lengths to exercise the planner";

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
    EXPECT_GT(largest, 0.0f) << "the nearest station recorded nothing, so the comparison shows nothing";
}

}  // namespace
