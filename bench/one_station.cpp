// One station of the reference scenario, run once, for instruction counts under a profiler:
//   valgrind --tool=callgrind one_station [station] [baseline]
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engines/scenario.hpp"

int main(int argc, char** argv) {
    const std::size_t station = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 3;
    const bool baseline = argc > 2 && std::string_view(argv[2]) == "baseline";
    const bench::ScenarioData scenario = bench::reference_scenario();
    const bench::StationRun run =
        baseline ? bench::baseline_engine(scenario) : bench::current_engine(scenario);
    const std::vector<float> record = run(station);
    std::printf("%s engine, station %zu: %zu record values\n", baseline ? "baseline" : "today's",
                station, record.size());
    return 0;
}
