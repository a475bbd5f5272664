/*
 * Checks the text helpers used to build messages. decimal writes a float or double with the fewest
 * digits that read back to the same value, never in exponent form. shape writes a pair in
 * parentheses, and length_list writes a list of sizes in brackets.
 */
#include "message.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using korvex::message::decimal;

// 123456789.0f is stored as 123456792, and the shortest digits that still read back to it are
// 12345679, padded to 123456790. The double holds 123456789 exactly. Non-finite values print as
// NaN, inf and -inf, and the sign of negative zero is kept.
TEST(Decimal, WritesShortestRoundTripInPositionalNotation) {
    const struct {
        float value;
        const char* text;
    } floats[] = {
        {2.0f, "2"},
        {2.5f, "2.5"},
        {0.8f, "0.8"},
        {-0.0f, "-0"},
        {0.0f, "0"},
        {1e-7f, "0.0000001"},
        {123456789.0f, "123456790"},
        {NAN, "NaN"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
        {-3.5f, "-3.5"},
    };
    for (const auto& c : floats) EXPECT_EQ(decimal(c.value), c.text);

    const struct {
        double value;
        const char* text;
    } doubles[] = {
        {4.0, "4"},
        {3.55, "3.55"},
        {0.8, "0.8"},
        {-0.0, "-0"},
        {1e-7, "0.0000001"},
        {123456789.0, "123456789"},
        {std::nan(""), "NaN"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
    };
    for (const auto& c : doubles) EXPECT_EQ(decimal(c.value), c.text);
}

// Even the largest finite value and the smallest denormal, written out positionally, must read
// back exactly through strtof and strtod. 16777217.0f is already rounded to 16777216 before it is
// written.
TEST(Decimal, WritesEveryFloatSoThatItReadsBack) {
    const float values[] = {std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min(), 0.1f, 1.0f / 3.0f,
                            16777217.0f};
    for (float v : values) EXPECT_EQ(std::strtof(decimal(v).c_str(), nullptr), v);
    const double dvalues[] = {std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::denorm_min(), 0.1, 1.0 / 3.0};
    for (double v : dvalues) {
        const auto text = decimal(v);
        // The double path is checked for a missing exponent even at max and denorm_min, where the
        // positional text is longest.
        EXPECT_EQ(text.find('e'), std::string::npos);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), v);
    }
}

TEST(MessagePieces, WriteShapesAndLengthLists) {
    EXPECT_EQ(korvex::message::shape(3, 4), "(3, 4)");
    const std::vector<std::size_t> lengths{3, 3, 2};
    EXPECT_EQ(korvex::message::length_list(lengths), "[3, 3, 2]");
    // An empty list writes as an empty bracket pair.
    EXPECT_EQ(korvex::message::length_list({}), "[]");
}

}  // namespace
