// The generator in eight lanes of 512-bit registers, for the fills that run there.
#pragma once

#include <immintrin.h>

namespace korvex::rng {

// Pcg32::output of eight states.
[[gnu::target("arch=x86-64-v4")]] inline __m256i outputs(__m512i s) {
    const __m256i word =
        _mm512_cvtepi64_epi32(_mm512_srli_epi64(_mm512_xor_si512(_mm512_srli_epi64(s, 18), s), 27));
    const __m256i rotation = _mm512_cvtepi64_epi32(_mm512_srli_epi64(s, 59));
    return _mm256_rorv_epi32(word, rotation);
}

}  // namespace korvex::rng
