// The two ways Pcg fills an array with uniform deviates. Both give the deviates of
// Pcg::uniform() one after another, to the bit, and leave the generator where those calls
// would: each deviate is the generator's next word, whichever lane makes it.
#pragma once

#include <span>

#include "rng/pcg.hpp"

namespace korvex::rng {

// Four chains of the generator in scalar registers, each four words ahead of the last.
void fill_uniform_in_four_chains(Pcg& pcg, std::span<float> out);

// Four 512-bit registers of eight lanes of the generator, each lane a word ahead of the last,
// for blocks of 32 words; the rest one by one. Only where wide_vectors_available(): it needs
// 64-bit multiplication and rotations there.
void fill_uniform_in_lanes(Pcg& pcg, std::span<float> out);

}  // namespace korvex::rng
