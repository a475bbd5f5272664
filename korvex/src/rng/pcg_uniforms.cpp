#include "rng/pcg_uniforms.hpp"

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "rng/draw_source.hpp"
#include "rng/pcg_lanes.hpp"

namespace korvex::rng {

void fill_uniform_in_four_chains(Pcg& pcg, std::span<float> out) {
    // Four multiplication chains in flight instead of one.
    constexpr std::size_t lanes = 4;
    const std::size_t n = out.size();
    std::size_t k = 0;
    if (n >= lanes) {
        const Pcg32::Jump stride = pcg.generator.jump(lanes);
        std::array<std::uint64_t, lanes> s{};
        s[0] = pcg.generator.state;
        for (std::size_t l = 1; l < lanes; ++l)
            s[l] = s[l - 1] * Pcg32::multiplier + pcg.generator.increment;
        for (; k + lanes <= n; k += lanes) {
            for (std::size_t l = 0; l < lanes; ++l) {
                out[k + l] = unit_interval_from(Pcg32::output(s[l]));
                s[l] = s[l] * stride.multiplier + stride.addend;
            }
        }
        pcg.generator.state = s[0];
    }
    for (; k < n; ++k) out[k] = pcg.uniform();
}

// GCC 12 reports the undefined starting values inside its own AVX-512 intrinsics as
// uninitialised (a known false positive of those headers).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

[[gnu::target("arch=x86-64-v4")]] void fill_uniform_in_lanes(Pcg& pcg, std::span<float> out) {
    // Four vectors of eight lanes, so that four multiplication chains are in flight: one
    // vector's chain alone would wait on its multiplication at every step.
    constexpr std::size_t lanes = 8;
    constexpr std::size_t vectors = 4;
    constexpr std::size_t words = lanes * vectors;
    const std::size_t n = out.size();
    std::size_t k = 0;
    if (n >= words) {
        std::array<std::uint64_t, lanes> first{};
        first[0] = pcg.generator.state;
        for (std::size_t l = 1; l < lanes; ++l)
            first[l] = first[l - 1] * Pcg32::multiplier + pcg.generator.increment;
        const Pcg32::Jump lane_jump = pcg.generator.jump(lanes);
        __m512i s[vectors];
        s[0] = _mm512_loadu_si512(first.data());
        const __m512i lane_multiplier =
            _mm512_set1_epi64(static_cast<long long>(lane_jump.multiplier));
        const __m512i lane_addend = _mm512_set1_epi64(static_cast<long long>(lane_jump.addend));
        for (std::size_t v = 1; v < vectors; ++v)
            s[v] = _mm512_add_epi64(_mm512_mullo_epi64(s[v - 1], lane_multiplier), lane_addend);
        const Pcg32::Jump step = pcg.generator.jump(words);
        const __m512i multiplier = _mm512_set1_epi64(static_cast<long long>(step.multiplier));
        const __m512i addend = _mm512_set1_epi64(static_cast<long long>(step.addend));
        // unit_interval_from: the top 24 bits of the word, converted exactly, times 2^-24.
        const __m256 unit = _mm256_set1_ps(0x1p-24f);
        for (; k + words <= n; k += words) {
            for (std::size_t v = 0; v < vectors; ++v) {
                const __m256i top = _mm256_srli_epi32(outputs(s[v]), 8);
                _mm256_storeu_ps(out.data() + k + v * lanes,
                                 _mm256_mul_ps(_mm256_cvtepi32_ps(top), unit));
                s[v] = _mm512_add_epi64(_mm512_mullo_epi64(s[v], multiplier), addend);
            }
        }
        pcg.generator.state =
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm512_castsi512_si128(s[0])));
    }
    for (; k < n; ++k) out[k] = pcg.uniform();
}

#pragma GCC diagnostic pop

}  // namespace korvex::rng
