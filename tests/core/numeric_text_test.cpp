/*
 * Pins down which texts count as numbers, what value they give and which type they get. Two small
 * wrappers turn the bool result and output parameter of the parse functions into an optional, so
 * accepted and refused texts are compared in the same way. The integer cases sit in a table that
 * concentrates on the edges of the 64-bit range and on texts with a fraction or exponent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "core/numeric_text.h"

namespace {

std::optional<double> asDouble(const char* text) {
    double out = -12345;
    if (!parseDoubleText(text, out)) return std::nullopt;
    return out;
}

std::optional<int64_t> asInteger(const char* text) {
    int64_t out = -12345;
    if (!parseIntegerText(text, out)) return std::nullopt;
    return out;
}

TEST(NumericText, Trim) {
    EXPECT_EQ(trimWhiteSpace(" \t\n\v\f\r a b \r\n"), "a b");
    EXPECT_EQ(trimWhiteSpace("   "), "");
    EXPECT_EQ(trimWhiteSpace("\xA0x\xA0"), "\xA0x\xA0");  // bytes from 0x80 are never white space
}

TEST(NumericText, ParseDouble) {
    EXPECT_EQ(asDouble(" 3.5 "), 3.5);
    EXPECT_EQ(asDouble("-1e3"), -1000.0);
    EXPECT_EQ(asDouble("3,5"), std::nullopt);
    EXPECT_EQ(asDouble("1e400"), std::nullopt);
    EXPECT_EQ(asDouble(""), std::nullopt);
    EXPECT_EQ(asDouble("   "), std::nullopt);
    EXPECT_EQ(asDouble("1.5x"), std::nullopt);
    // ASSERT stops the test here on a refusal, so the next line does not dereference an empty
    // optional.
    ASSERT_TRUE(asDouble("inf"));
    EXPECT_TRUE(std::isinf(*asDouble("inf")));
    double untouched = 7;
    EXPECT_FALSE(parseDoubleText("junk", untouched));
    EXPECT_EQ(untouched, 7);
}

TEST(NumericText, ParseInteger) {
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    };
    // Fractions are cut toward zero: 12.9 gives 12 and -0.5 gives 0. The text
    // 9223372036854775807e0 needs its exact digits kept, because the nearest double is 2^63, one
    // more than int64_t can hold.
    const Case cases[] = {
        {"+42", 42},
        {" 17 ", 17},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},  // no fallback for a plain integer out of range
        {"9e18", 9000000000000000000LL},
        {"1e19", std::nullopt},
        {"2E3", 2000},
        {"1e3", 1000},
        {"-7.5e1", -75},
        {"12.9", 12},
        {"1e-2", 0},
        {"0.999", 0},
        {"-0.5", 0},
        {"e5", std::nullopt},
        {"5e", std::nullopt},
        {"12abc", std::nullopt},
        {"", std::nullopt},
        {"0e999999", 0},
        {"-9223372036854775808e0", INT64_MIN},
        {"9223372036854775807e0", INT64_MAX},
        {"1e18", 1000000000000000000LL},
        {"9.3e18", std::nullopt},  // beyond 2^63 as a double
    };
    for (const Case& c : cases) EXPECT_EQ(asInteger(c.text), c.value) << c.text;
}

// An exponent alone does not make a text DOUBLE: 1E3 is LONG, while 1e-3 and the incomplete 1e are
// DOUBLE. An empty text is typed LONG although parseIntegerText refuses it. integerLiteralType
// returns INTEGER just for the 16-bit range.
TEST(NumericText, TypesOfNumberTexts) {
    EXPECT_EQ(numberTextType("12"), LONG);
    EXPECT_EQ(numberTextType("-3"), LONG);
    EXPECT_EQ(numberTextType(""), LONG);
    EXPECT_EQ(numberTextType("2."), DOUBLE);
    EXPECT_EQ(numberTextType(".5"), DOUBLE);
    EXPECT_EQ(numberTextType("1e-3"), DOUBLE);
    EXPECT_EQ(numberTextType("1e"), DOUBLE);
    EXPECT_EQ(numberTextType("1E3"), LONG);
    EXPECT_EQ(numberTextType(" 1e5 "), LONG);
    EXPECT_EQ(integerLiteralType(32767), INTEGER);
    EXPECT_EQ(integerLiteralType(32768), LONG);
    EXPECT_EQ(integerLiteralType(-32768), INTEGER);
    EXPECT_EQ(integerLiteralType(-32769), LONG);
}

}  // namespace
