#include "rng/draw_source.hpp"
#include "rng/pcg_normals.hpp"
#include "rng/pcg_uniforms.hpp"
#include "wide_vectors.hpp"
#include "rng/ziggurat.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace {

using korvex::rng::DrawSource;
using korvex::rng::FixtureDraws;
using korvex::rng::Pcg;
using korvex::rng::unit_interval_from;

// Sets or clears KORVEX_FIXTURE_RNG for one test and restores what was there before.
class FixtureVariable {
  public:
    explicit FixtureVariable(const char* value) {
        if (const char* old = std::getenv(name)) saved_ = old, had_ = true;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~FixtureVariable() {
        if (had_)
            setenv(name, saved_.c_str(), 1);
        else
            unsetenv(name);
    }

  private:
    static constexpr const char* name = "KORVEX_FIXTURE_RNG";
    std::string saved_;
    bool had_ = false;
};

TEST(UnitInterval, KeepsTheTop24BitsExactly) {
    EXPECT_EQ(unit_interval_from(0u), 0.0f);
    EXPECT_EQ(unit_interval_from(0xFFu), 0.0f);
    EXPECT_EQ(unit_interval_from(0x100u), 0x1p-24f);
    EXPECT_EQ(unit_interval_from(0x80000000u), 0.5f);
    EXPECT_EQ(unit_interval_from(0xFFFFFFFFu), 1.0f - 0x1p-24f);
}

TEST(Pcg, SeedZeroGivesTheReferenceStateAndOutputs) {
    Pcg pcg = Pcg::seeded(0);
    EXPECT_EQ(pcg.generator.state, 0xFC470875CCE5F8BEULL);
    EXPECT_EQ(pcg.generator.increment, 0xAD6CAD067346F087ULL);
    Pcg copy = pcg;
    EXPECT_EQ(copy.generator.next(), 0x11CDD903u);
    EXPECT_EQ(copy.generator.next(), 0xFC843FD7u);
    EXPECT_EQ(copy.generator.next(), 0x140833D3u);
    EXPECT_EQ(pcg.uniform(), 0.06954723596572876f);
    EXPECT_EQ(pcg.uniform(), 0.9863929152488708f);
    EXPECT_EQ(pcg.uniform(), 0.07825011014938354f);
}

TEST(Pcg, WordsForTheNormalSamplerTakeTheFirstOutputAsLowHalf) {
    Pcg pcg = Pcg::seeded(0);
    Pcg stepped = pcg;
    EXPECT_EQ(pcg.next_word(), 0xFC843FD711CDD903ULL);
    stepped.generator.next();
    stepped.generator.next();
    EXPECT_EQ(pcg.generator.state, stepped.generator.state);
}

TEST(Pcg, IncrementIsOddForEverySeed) {
    for (std::uint64_t seed : {0ULL, 1ULL, 2ULL, 0xFFFFFFFFFFFFFFFFULL, 0x8000000000000000ULL}) {
        EXPECT_EQ(Pcg::seeded(seed).generator.increment % 2, 1u) << seed;
    }
}

TEST(FixtureDraws, SeedZeroGivesTheReferenceStateAndOutputs) {
    FixtureDraws fixture = FixtureDraws::seeded(0);
    EXPECT_EQ(fixture.state, 0x9E3779B97F4A7C15ULL);
    FixtureDraws copy = fixture;
    EXPECT_EQ(copy.next_word(), 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(copy.next_word(), 0x06C45D188009454FULL);
    EXPECT_EQ(copy.next_word(), 0xF88BB8A8724C81ECULL);
    EXPECT_EQ(fixture.uniform(), 0.4315279722213745f);
    EXPECT_EQ(fixture.uniform(), 0.02643376588821411f);
    EXPECT_EQ(fixture.uniform(), 0.9708819389343262f);
}

TEST(DrawSource, KindFollowsTheEnvironmentVariable) {
    {
        FixtureVariable unset(nullptr);
        EXPECT_EQ(DrawSource::for_station(7).kind(), DrawSource::Kind::Modern);
    }
    {
        FixtureVariable empty("");
        EXPECT_EQ(DrawSource::for_station(7).kind(), DrawSource::Kind::Fixture);
    }
    {
        FixtureVariable set("0");
        DrawSource source = DrawSource::for_station(7);
        EXPECT_EQ(source.kind(), DrawSource::Kind::Fixture);
        source.respawn(8);
        EXPECT_EQ(source.kind(), DrawSource::Kind::Fixture);
    }
}

TEST(DrawSource, FixtureSeedsTakeTheLowWordSignExtended) {
    FixtureVariable set("1");
    for (std::uint64_t seed : {0xFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL}) {
        const DrawSource source = DrawSource::for_station(seed);
        EXPECT_EQ(std::get<FixtureDraws>(source.source).state, 0x61C8864680B583EAULL) << seed;
    }
}

TEST(DrawSource, HighSeedBitsMatterOnlyUnderTheModernKind) {
    const std::uint64_t low = 5;
    const std::uint64_t high = (1ULL << 32) + 5;
    const auto first_uniforms = [](std::uint64_t seed) {
        DrawSource source = DrawSource::for_station(seed);
        std::vector<float> values(8);
        source.fill_uniform(values);
        return values;
    };
    {
        FixtureVariable set("");
        EXPECT_EQ(first_uniforms(low), first_uniforms(high));
    }
    {
        FixtureVariable unset(nullptr);
        EXPECT_NE(first_uniforms(low), first_uniforms(high));
    }
}

DrawSource seeded_source(DrawSource::Kind kind, std::uint64_t seed) {
    if (kind == DrawSource::Kind::Modern) return DrawSource{Pcg::seeded(seed)};
    return DrawSource{FixtureDraws::seeded(korvex::rng::fixture_irand(seed))};
}

TEST(DrawSource, FillsMatchSingleDrawsAndRespawnMatchesAFreshSource) {
    for (const auto kind : {DrawSource::Kind::Modern, DrawSource::Kind::Fixture}) {
        SCOPED_TRACE(static_cast<int>(kind));
        DrawSource filled = seeded_source(kind, 42);
        DrawSource single = seeded_source(kind, 42);
        // Lengths that leave a remainder past whole groups of lanes, and enough normals for
        // dozens of them to need more than one word.
        std::vector<float> uniforms(103);
        std::vector<float> normals(5003);
        filled.fill_uniform(uniforms);
        filled.fill_normal(normals);
        for (float u : uniforms) EXPECT_EQ(u, single.uniform());
        for (float z : normals) EXPECT_EQ(z, single.normal());

        // An empty fill draws nothing.
        filled.fill_uniform({});
        filled.fill_normal({});
        EXPECT_EQ(filled.uniform(), single.uniform());

        filled.respawn(0x123456789ULL);
        DrawSource fresh = seeded_source(kind, 0x123456789ULL);
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(filled.normal(), fresh.normal());
            EXPECT_EQ(filled.uniform(), fresh.uniform());
        }
    }
}

// Both ways of filling give the deviates of normal() one after another and leave the generator
// where those calls would: at every length around the lanes and the blocks, and over enough
// deviates that some rejected words lie at the end of a block, so that the words after them
// come from the next one.
// Every way of filling an array gives the single draws one after another, to the bit, and leaves
// the generator where they would: at the edges of lanes and blocks too.
TEST(PcgFills, EveryFillEqualsSingleDrawsAndLeavesTheSameState) {
    using Fill = void (*)(Pcg&, std::span<float>);
    using Draw = float (Pcg::*)();
    const struct {
        const char* name;
        Fill fill;
        Draw draw;
        bool available;
    } fills[] = {
        {"normals one by one", korvex::rng::fill_normal_one_by_one, &Pcg::normal, true},
        {"normals in lanes", korvex::rng::fill_normal_in_lanes, &Pcg::normal,
         korvex::wide_vectors_available()},
        {"uniforms in four chains", korvex::rng::fill_uniform_in_four_chains, &Pcg::uniform, true},
        {"uniforms in lanes", korvex::rng::fill_uniform_in_lanes, &Pcg::uniform,
         korvex::wide_vectors_available()},
    };
    for (const auto& f : fills) {
        if (!f.available) {
            std::printf("%s: not on this processor\n", f.name);
            continue;
        }
        for (const std::size_t n :
             {0u, 1u, 3u, 4u, 7u, 8u, 9u, 31u, 32u, 33u, 511u, 512u, 513u, 200003u}) {
            for (const std::uint64_t seed : {1u, 77u}) {
                Pcg filled = Pcg::seeded(seed);
                Pcg single = Pcg::seeded(seed);
                std::vector<float> z(n);
                f.fill(filled, z);
                bool same = true;
                for (const float value : z) same = same && value == (single.*f.draw)();
                EXPECT_TRUE(same) << f.name << ", " << n << " deviates, seed " << seed;
                EXPECT_EQ(filled.generator.state, single.generator.state)
                    << f.name << ", " << n << " deviates, seed " << seed;
            }
        }
    }
}

TEST(ZigguratTables, EveryLayerHasTheSameAreaAndTheTopOneCloses) {
    const auto& t = korvex::rng::ziggurat_tables();
    const auto f = [](double x) { return std::exp(-0.5 * x * x); };
    const double r = korvex::rng::ZigguratTables::tail_start;
    // The base strip: rectangle to r plus the tail, by an independent quadrature of the tail.
    double tail = 0;
    const double h = 1e-4;
    for (double x = r; x < r + 12; x += h) tail += h * (f(x) + 4 * f(x + h / 2) + f(x + h)) / 6;
    EXPECT_NEAR(t.layer_area, r * f(r) + tail, 1e-12);
    EXPECT_NEAR(t.x[0] * f(r), t.layer_area, 1e-15);
    // Layer 255 is not fitted by the construction: its area is v only because r is right.
    for (int i = 1; i < 256; ++i) {
        EXPECT_NEAR(t.x[i] * (t.density[i + 1] - t.density[i]), t.layer_area, 1e-9 * t.layer_area)
            << i;
        EXPECT_GT(t.x[i], t.x[i + 1]) << i;
    }
}

double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); }

// 10^6 deviates from a fixed seed, for each kind: the moments within about five standard errors,
// the empirical distribution within the Kolmogorov-Smirnov bound, and a chi-square over bins that
// give the two tails beyond r their own cells.
TEST(Normal, DeviatesFollowTheStandardNormalDistribution) {
    constexpr std::size_t n = 1'000'000;
    const double r = korvex::rng::ZigguratTables::tail_start;
    for (const auto kind : {DrawSource::Kind::Modern, DrawSource::Kind::Fixture}) {
        SCOPED_TRACE(static_cast<int>(kind));
        DrawSource source = seeded_source(kind, 20240611);
        std::vector<float> z(n);
        source.fill_normal(z);

        double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
        for (float v : z) {
            const double x = v;
            s1 += x;
            s2 += x * x;
            s3 += x * x * x;
            s4 += x * x * x * x;
        }
        const double mean = s1 / n;
        const double variance = s2 / n - mean * mean;
        EXPECT_NEAR(mean, 0.0, 5 * std::sqrt(1.0 / n));
        EXPECT_NEAR(variance, 1.0, 5 * std::sqrt(2.0 / n));
        EXPECT_NEAR(s3 / n, 0.0, 5 * std::sqrt(15.0 / n));  // var of x^3 is 15
        EXPECT_NEAR(s4 / n, 3.0, 5 * std::sqrt(96.0 / n));  // var of x^4 is 105 - 9

        std::sort(z.begin(), z.end());
        double ks = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double c = normal_cdf(z[i]);
            ks = std::max({ks, c - double(i) / n, double(i + 1) / n - c});
        }
        EXPECT_LT(ks * std::sqrt(double(n)), 1.95);  // 0.1 % level

        // 64 equal cells on [-r, r] and the two tails.
        std::vector<double> edges{-INFINITY};
        for (int k = 0; k <= 64; ++k) edges.push_back(-r + 2 * r * k / 64);
        edges.push_back(INFINITY);
        double chi2 = 0;
        for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
            const auto lo = std::lower_bound(z.begin(), z.end(), edges[k]);
            const auto hi = std::lower_bound(z.begin(), z.end(), edges[k + 1]);
            const double observed = double(hi - lo);
            const double expected = n * (normal_cdf(edges[k + 1]) - normal_cdf(edges[k]));
            chi2 += (observed - expected) * (observed - expected) / expected;
            if (k == 0 || k + 2 == edges.size()) {
                // About 129 per tail: the tail sampler must deliver its share.
                EXPECT_NEAR(observed, expected, 5 * std::sqrt(expected)) << "tail cell " << k;
            }
        }
        EXPECT_LT(chi2, 106.0);  // 65 degrees of freedom, 0.1 % level
    }
}

// The tail sampler alone, against the normal distribution conditioned on x > r.
TEST(Normal, TailDeviatesFollowTheConditionedDistribution) {
    constexpr std::size_t n = 200'000;
    const double r = korvex::rng::ZigguratTables::tail_start;
    Pcg pcg = Pcg::seeded(99);
    std::vector<double> tail(n);
    for (double& x : tail) x = korvex::rng::normal_tail([&pcg] { return pcg.next_word(); });
    std::sort(tail.begin(), tail.end());
    EXPECT_GT(tail.front(), r);
    const double beyond_r = std::erfc(r / std::numbers::sqrt2);
    double ks = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double c = 1.0 - std::erfc(tail[i] / std::numbers::sqrt2) / beyond_r;
        ks = std::max({ks, c - double(i) / n, double(i + 1) / n - c});
    }
    EXPECT_LT(ks * std::sqrt(double(n)), 1.95);  // 0.1 % level
}

}  // namespace
