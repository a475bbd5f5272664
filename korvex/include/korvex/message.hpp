// Text pieces of the system's messages. Every number that appears in a message is written by
// these helpers, so all messages agree on how a value looks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korvex::message {

// The shortest decimal that reads back to the same value at the value's own width, in positional
// notation (never an exponent), without a fractional part when the value is whole:
// 2.0f -> "2", 2.5f -> "2.5", 0.8f -> "0.8", -0.0 -> "-0", NaN -> "NaN", infinities ->
// "inf"/"-inf".
std::string decimal(float value);
std::string decimal(double value);

// A grid shape as "(rows, cols)".
std::string shape(std::size_t rows, std::size_t cols);

// A list of lengths as "[3, 3, 2]".
std::string length_list(std::span<const std::size_t> lengths);

}  // namespace korvex::message
