// Draw rates of both kinds of source: single uniform and normal deviates, and whole-array fills
// as the noise synthesis uses them.
#include <benchmark/benchmark.h>

#include <vector>

#include "rng/draw_source.hpp"

namespace {

using korvex::rng::DrawSource;
using korvex::rng::FixtureDraws;
using korvex::rng::Pcg;

DrawSource make_source(DrawSource::Kind kind) {
    if (kind == DrawSource::Kind::Modern) return DrawSource{Pcg::seeded(12345)};
    return DrawSource{FixtureDraws::seeded(12345)};
}

template <DrawSource::Kind kind>
void BM_Uniform(benchmark::State& state) {
    DrawSource source = make_source(kind);
    for (auto _ : state) benchmark::DoNotOptimize(source.uniform());
    state.SetItemsProcessed(state.iterations());
}

template <DrawSource::Kind kind>
void BM_Normal(benchmark::State& state) {
    DrawSource source = make_source(kind);
    for (auto _ : state) benchmark::DoNotOptimize(source.normal());
    state.SetItemsProcessed(state.iterations());
}

template <DrawSource::Kind kind>
void BM_FillUniform(benchmark::State& state) {
    DrawSource source = make_source(kind);
    std::vector<float> out(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        source.fill_uniform(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <DrawSource::Kind kind>
void BM_FillNormal(benchmark::State& state) {
    DrawSource source = make_source(kind);
    std::vector<float> out(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        source.fill_normal(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

constexpr auto modern = DrawSource::Kind::Modern;
constexpr auto fixture = DrawSource::Kind::Fixture;

BENCHMARK(BM_Uniform<modern>);
BENCHMARK(BM_Uniform<fixture>);
BENCHMARK(BM_Normal<modern>);
BENCHMARK(BM_Normal<fixture>);
BENCHMARK(BM_FillUniform<modern>)->Arg(4096);
BENCHMARK(BM_FillUniform<fixture>)->Arg(4096);
BENCHMARK(BM_FillNormal<modern>)->Arg(4096);
BENCHMARK(BM_FillNormal<fixture>)->Arg(4096);

}  // namespace
