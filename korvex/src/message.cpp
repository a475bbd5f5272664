#include "message.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace korvex::message {

namespace {

// The shortest round-trip digits come from the scientific form ("d.ddde+XX"), which carries the
// fewest significant digits; they are then laid out positionally, padding with zeros, so 123456789
// as a 32-bit float is written 123456790 rather than with the digits of its exact binary value.
template <typename Float>
std::string shortest_positional(Float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

    std::array<char, 64> buffer;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific);
    const std::string_view scientific(buffer.data(), result.ptr);
    const auto e = scientific.find('e');
    const std::string_view mantissa = scientific.substr(0, e);
    const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());

    std::string text;
    std::string digits;
    for (char c : mantissa) {
        if (c == '-')
            text += '-';
        else if (c != '.')
            digits += c;
    }
    // digits = d0 d1 d2 ...; the decimal point sits after digit (exponent) of the sequence.
    const int point = exponent + 1;
    if (point <= 0) {
        text += "0.";
        text.append(static_cast<std::size_t>(-point), '0');
        text += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        text += digits;
        text.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        text.append(digits, 0, static_cast<std::size_t>(point));
        text += '.';
        text.append(digits, static_cast<std::size_t>(point));
    }
    return text;
}

}  // namespace

std::string decimal(float value) { return shortest_positional(value); }

std::string decimal(double value) { return shortest_positional(value); }

std::string shape(std::size_t rows, std::size_t cols) {
    std::string text = "(";
    text += std::to_string(rows);
    text += ", ";
    text += std::to_string(cols);
    text += ')';
    return text;
}

std::string length_list(std::span<const std::size_t> lengths) {
    std::string text = "[";
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(lengths[i]);
    }
    text += ']';
    return text;
}

}  // namespace korvex::message
