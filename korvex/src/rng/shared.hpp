// The operations every kind of draw source performs alike, written once: a source supplies its
// own uniform() and next_word() (64 random bits) and forwards normal() and the fills here.
#pragma once

#include <span>

#include "rng/ziggurat.hpp"

namespace korvex::rng {

// One normal deviate from the source's 64-bit words, rounded to the nearest float.
template <typename Source>
float normal_from_words(Source& source) {
    return static_cast<float>(standard_normal([&source] { return source.next_word(); }));
}

template <typename Source>
void fill_uniform_from(Source& source, std::span<float> out) {
    for (float& value : out) value = source.uniform();
}

template <typename Source>
void fill_normal_from(Source& source, std::span<float> out) {
    for (float& value : out) value = source.normal();
}

}  // namespace korvex::rng
