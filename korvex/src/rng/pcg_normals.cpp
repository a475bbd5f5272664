#include "rng/pcg_normals.hpp"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rng/pcg_lanes.hpp"
#include "rng/ziggurat.hpp"

namespace korvex::rng {

void fill_normal_one_by_one(Pcg& pcg, std::span<float> out) {
    // The generator goes back to pcg only for the rare deviates that need more words.
    const ZigguratTables& tables = ziggurat_tables();
    constexpr std::uint64_t a = Pcg32::multiplier;
    const std::uint64_t increment = pcg.generator.increment;
    const std::uint64_t two_step_increment = increment * (a + 1);
    std::uint64_t state = pcg.generator.state;
    for (float& value : out) {
        // Pcg::next_word() on the local state.
        const std::uint64_t s1 = state * a + increment;
        const std::uint64_t word = Pcg32::output(state) | (std::uint64_t{Pcg32::output(s1)} << 32);
        state = state * (a * a) + two_step_increment;
        double x;
        if (!standard_normal_at_once(tables, word, x)) {
            pcg.generator.state = state;
            auto next = [&pcg] { return pcg.next_word(); };
            x = detail::standard_normal_rest(next, word);
            state = pcg.generator.state;
        }
        value = static_cast<float>(x);
    }
    pcg.generator.state = state;
}

namespace {

constexpr std::size_t lanes = 8;

// GCC 12 reports the undefined starting values inside its own AVX-512 intrinsics as
// uninitialised (a known false positive of those headers).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// Words of the generator with the fast path of the ziggurat taken for each, as if each were a
// deviate's first word.
struct WordBlock {
    static constexpr std::size_t capacity = 64 * lanes;

    std::array<std::uint64_t, capacity> words;
    std::array<float, capacity> deviates;                 // the fast path's deviate, where accepted
    std::array<std::uint8_t, capacity / lanes> accepted;  // bit l of entry g: word g lanes + l
};

// Fills the first `count` entries (a multiple of the lanes) from the state before the first
// word, and returns the state after the last, which the first lane reaches. Integer arithmetic
// is exact, and the fast path's double arithmetic is that of the scalar code, operation for
// operation, with the same rounding.
[[gnu::target("arch=x86-64-v4")]] std::uint64_t fill_block(WordBlock& block, std::size_t count,
                                                           std::uint64_t state,
                                                           std::uint64_t increment,
                                                           const Pcg32::Jump& lane_step,
                                                           const ZigguratTables& tables) {
    constexpr std::uint64_t a = Pcg32::multiplier;
    // Lane l starts l words on: s_(l) = s_(l-1) a^2 + c (a + 1).
    std::array<std::uint64_t, lanes> first;
    first[0] = state;
    for (std::size_t l = 1; l < lanes; ++l) first[l] = first[l - 1] * (a * a) + increment * (a + 1);
    __m512i s = _mm512_loadu_si512(first.data());
    const __m512i multiplier = _mm512_set1_epi64(static_cast<long long>(a));
    const __m512i addend = _mm512_set1_epi64(static_cast<long long>(increment));
    const __m512i lane_multiplier = _mm512_set1_epi64(static_cast<long long>(lane_step.multiplier));
    const __m512i lane_addend = _mm512_set1_epi64(static_cast<long long>(lane_step.addend));
    const __m512i layer_mask = _mm512_set1_epi64(0xFF);
    const __m512i one = _mm512_set1_epi64(1);
    const __m512d half_steps = _mm512_set1_pd(0x1p-52);
    const __m512d unit = _mm512_set1_pd(1.0);
    const __m512d magnitude_mask = _mm512_castsi512_pd(_mm512_set1_epi64(0x7FFFFFFFFFFFFFFF));
    for (std::size_t k = 0; k < count; k += lanes) {
        const __m512i s1 = _mm512_add_epi64(_mm512_mullo_epi64(s, multiplier), addend);
        const __m512i word =
            _mm512_or_si512(_mm512_cvtepu32_epi64(outputs(s)),
                            _mm512_slli_epi64(_mm512_cvtepu32_epi64(outputs(s1)), 32));
        s = _mm512_add_epi64(_mm512_mullo_epi64(s, lane_multiplier), lane_addend);
        _mm512_storeu_si512(block.words.data() + k, word);

        // standard_normal_at_once of each word.
        const __m512i layer = _mm512_and_si512(word, layer_mask);
        const __m512d u = _mm512_sub_pd(
            _mm512_mul_pd(_mm512_cvtepi64_pd(_mm512_srli_epi64(word, 11)), half_steps), unit);
        const __m512d width = _mm512_i64gather_pd(layer, tables.x.data(), 8);
        const __m512d inner = _mm512_i64gather_pd(_mm512_add_epi64(layer, one), tables.x.data(), 8);
        const __m512d x = _mm512_mul_pd(u, width);
        const __mmask8 inside =
            _mm512_cmp_pd_mask(_mm512_and_pd(x, magnitude_mask), inner, _CMP_LT_OQ);
        block.accepted[k / lanes] = inside;
        _mm256_storeu_ps(block.deviates.data() + k, _mm512_cvtpd_ps(x));
    }
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm512_castsi512_si128(s)));
}

#pragma GCC diagnostic pop

}  // namespace

void fill_normal_in_lanes(Pcg& pcg, std::span<float> out) {
    const ZigguratTables& tables = ziggurat_tables();
    const Pcg32::Jump lane_step = pcg.generator.jump(2 * lanes);
    thread_local WordBlock thread_block;
    WordBlock& block = thread_block;
    std::size_t size = 0;
    std::size_t position = 0;
    std::uint64_t block_state = pcg.generator.state;  // before the block's first word
    std::uint64_t next_state = pcg.generator.state;   // after its last
    const auto refill = [&](std::size_t wanted) {
        block_state = next_state;
        size = std::min(WordBlock::capacity, (wanted + lanes - 1) / lanes * lanes);
        next_state =
            fill_block(block, size, block_state, pcg.generator.increment, lane_step, tables);
        position = 0;
    };
    const std::size_t n = out.size();
    std::size_t k = 0;
    while (k < n) {
        if (position == size) refill(n - k);
        // Most groups of eight words are accepted whole: their deviates are copied at once, as
        // one move of a vector register (a copy that may overlap would be a call).
        if (position % lanes == 0 && n - k >= lanes && block.accepted[position / lanes] == 0xFF) {
            std::memcpy(out.data() + k, block.deviates.data() + position, lanes * sizeof(float));
            position += lanes;
            k += lanes;
            continue;
        }
        const std::size_t first = position++;
        if ((block.accepted[first / lanes] >> (first % lanes)) & 1u) {
            out[k++] = block.deviates[first];
            continue;
        }
        auto next = [&] {
            if (position == size) refill(lanes);
            return block.words[position++];
        };
        out[k++] = static_cast<float>(detail::standard_normal_rest(next, block.words[first]));
    }
    const Pcg32::Jump taken = pcg.generator.jump(2 * position);
    pcg.generator.state = block_state * taken.multiplier + taken.addend;
}

}  // namespace korvex::rng
