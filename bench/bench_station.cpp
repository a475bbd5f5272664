// The reference scenario: one segment of 20 x 10 subfaults of 2 km, ray set [1, 2], 100 s at
// 0.01 s, stations at 5 to 60 km. Reports the time of one station and the throughput of one
// Simulator shared by one and by two threads.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "scenario_fixture.hpp"
#include "sim.hpp"

namespace {

using namespace korvex;

// The tests' reference scenario (scenario_fixture.hpp), grown to 20 x 10 subfaults of varied slip
// and rupture time, with a longer record at a finer step.
sim::Simulator reference_simulator() {
    testing::Scenario scenario{
        .along_strike_count = 20,
        .down_dip_count = 10,
        .duration_s = 100.0f,
        .dt = 0.01f,
        .fmax_hz = 25.0f,
        .top_depth_km = 2.0f,
        .hypocentre_along_strike_km = 20.0f,
        .hypocentre_down_dip_km = 10.0f,
    };
    for (int k = 0; k < 200; ++k) {
        scenario.slips.push_back(100.0f + static_cast<float>(k % 7) * 20.0f);
        scenario.rupture_times_s.push_back(0.1f * static_cast<float>(k % 20));
    }
    return scenario.build();
}

input::Station station(int k) {
    const float km = 5.0f + 55.0f * static_cast<float>(k % 8) / 7.0f;
    return {.name = "s", .longitude = -118.0f, .latitude = 34.0f + km / 111.0f, .kappa_s = 0.03f, .q_exponent = 0.6f};
}

void BM_OneStation(benchmark::State& state) {
    const auto simulator = reference_simulator();
    int k = 0;
    for (auto _ : state) {
        auto result = simulator.run_station(station(k), static_cast<std::uint64_t>(k));
        benchmark::DoNotOptimize(result.acc.values.data());
        ++k;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneStation)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Eight stations split over `threads` threads sharing one Simulator; wall time per batch.
void BM_EightStations(benchmark::State& state) {
    const auto simulator = reference_simulator();
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                for (int k = t; k < 8; k += threads) benchmark::DoNotOptimize(simulator.run_station(station(k), 1).acc.values.data());
            });
        }
        for (auto& thread : pool) thread.join();
    }
    state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_EightStations)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

}  // namespace
