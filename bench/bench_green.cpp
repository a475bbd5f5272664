// Cost of one Green's function on a reused ray state: the path, its analysis, the ray-parameter
// search and the spreading, for the direct ray (code 1) and the Moho reflection (code 2).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "ray_green.hpp"

namespace {

using korvex::state::Layer;
using korvex::state::RayState;
using korvex::state::VelocityModel;
using korvex::state::WaveMode;

// Ten layers (nine with thickness over the half-space) below the air layer.
VelocityModel ten_layers() {
    VelocityModel vmod{Layer{.depth_km = 0.0001f,
                             .thickness_km = 0.0001f,
                             .vp_km_s = 0.001f,
                             .vsh_km_s = 0.0005f,
                             .density_g_cm3 = 0.001f,
                             .attenuation_p = 100,
                             .attenuation_s = 50}};
    const double thickness[] = {0.3, 0.7, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 8.0, 0.0};
    const double vs[] = {0.8, 1.4, 2.0, 2.6, 3.0, 3.3, 3.5, 3.6, 3.7, 4.4};
    double depth = 0;
    for (int i = 0; i < 10; ++i) {
        depth += thickness[i];
        vmod.push_back(Layer{.depth_km = depth,
                             .thickness_km = thickness[i],
                             .vp_km_s = 1.73 * vs[i],
                             .vsh_km_s = vs[i],
                             .density_g_cm3 = 2.0 + 0.1 * i,
                             .attenuation_p = static_cast<float>(100 + 80 * i),
                             .attenuation_s = static_cast<float>(50 + 40 * i)});
    }
    return vmod;
}

void green_function(benchmark::State& bench) {
    const VelocityModel vmod = ten_layers();
    const auto code = static_cast<std::int32_t>(bench.range(0));
    RayState state;
    // Source in the seventh layer, station at 40 km.
    for (auto _ : bench) {
        benchmark::DoNotOptimize(
            korvex::ray::green_function(state, vmod, 12.5f, 40.0f, code, WaveMode::Sh));
    }
}

BENCHMARK(green_function)->Arg(1)->Arg(2);

}  // namespace
