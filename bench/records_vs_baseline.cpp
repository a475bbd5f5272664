// Records of today's engine against those of the baseline engine, station by station, on every
// benchmark scenario and with both kinds of draw source. Prints, per scenario and kind, whether
// the records are byte-identical and otherwise the largest difference relative to the peak of
// its record row. Fails when a difference exceeds 1e-5 of the peak, or any difference at all
// with --identical.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engines/scenario.hpp"

namespace {

// The largest |a - b| over the peak |b| of the same row, over the three rows.
double relative_difference(const std::vector<float>& a, const std::vector<float>& b) {
    const std::size_t width = b.size() / 3;
    double worst = 0;
    for (std::size_t row = 0; row < 3; ++row) {
        double peak = 0;
        double diff = 0;
        for (std::size_t i = row * width; i < (row + 1) * width; ++i) {
            peak = std::max(peak, std::fabs(double{b[i]}));
            diff = std::max(diff, std::fabs(double{a[i]} - double{b[i]}));
        }
        if (diff > 0) worst = std::max(worst, peak > 0 ? diff / peak : INFINITY);
    }
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    const bool identical_only = argc > 1 && std::string_view(argv[1]) == "--identical";
    std::vector<bench::ScenarioData> scenarios{bench::reference_scenario()};
    for (auto& s : bench::varied_scenarios()) scenarios.push_back(std::move(s));

    bool failed = false;
    for (const bool fixture : {false, true}) {
        if (fixture) {
            setenv("KORVEX_FIXTURE_RNG", "", 1);
        } else {
            unsetenv("KORVEX_FIXTURE_RNG");
        }
        for (const bench::ScenarioData& scenario : scenarios) {
            const bench::StationRun current = bench::current_engine(scenario);
            const bench::StationRun baseline = bench::baseline_engine(scenario);
            bool same = true;
            double worst = 0;
            for (std::size_t k = 0; k < scenario.stations.size(); ++k) {
                const std::vector<float> a = current(k);
                const std::vector<float> b = baseline(k);
                if (a.size() != b.size()) {
                    same = false;
                    worst = INFINITY;
                    continue;
                }
                if (std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) != 0) {
                    same = false;
                    worst = std::max(worst, relative_difference(a, b));
                }
            }
            const char* kind = fixture ? "fixture" : "pcg";
            if (same) {
                std::printf("records vs baseline, %-48s %-7s: byte-identical\n",
                            scenario.name.c_str(), kind);
            } else {
                std::printf(
                    "records vs baseline, %-48s %-7s: differ, largest %.3g of the row's peak\n",
                    scenario.name.c_str(), kind, worst);
                failed = failed || identical_only || !(worst <= 1e-5);
            }
        }
    }
    return failed ? 1 : 0;
}
