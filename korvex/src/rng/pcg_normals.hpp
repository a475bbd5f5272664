// The two ways Pcg fills an array with normal deviates. Both give the deviates of Pcg::normal()
// one after another, to the bit, and leave the generator where those calls would: the words of
// a deviate are the generator's next words whichever way they are made.
#pragma once

#include <span>

#include "rng/pcg.hpp"

namespace korvex::rng {

// One deviate after another, the state kept in a register through the ziggurat's fast path.
void fill_normal_one_by_one(Pcg& pcg, std::span<float> out);

// Eight lanes of the generator, each eight words ahead of the last, make the words a block at
// a time and take the ziggurat's fast path of every word at once; a word the fast path rejects
// takes the words after it, as one deviate after another would. Only where
// wide_vectors_available(): it needs 64-bit multiplication, gathers and rotations in 512-bit
// registers.
void fill_normal_in_lanes(Pcg& pcg, std::span<float> out);

}  // namespace korvex::rng
