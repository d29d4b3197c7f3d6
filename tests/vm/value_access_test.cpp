// The stack primitives, the getters' conversions and the shared number and date helpers.
#include <cmath>
#include <limits>

#include "core/global_tables.h"
#include "library/date_parsing.h"
#include "library/number_text.h"
#include "vm_test_support.h"

namespace {

// A machine that was only reset has an empty stack: a required depth of 0 passes and a depth of 1
// throws. The message carries the required depth and the program counter handed in, here 1 and 12.
TEST(StackPrimitives, PushesAndDepthChecks) {
    VirtualMachine m;
    m.reset();
    EXPECT_NO_THROW(m.checkStackDepth(0, 0));
    try {
        m.checkStackDepth(1, 12);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Stack underflow: 1 pc: 12");
    }
    m.setStackValue(0, intValue(1));  // at the size: appends
    EXPECT_EQ(m.valueStack.size(), 1u);
    try {
        // The size is 1 by now, so index 1 would still append, while index 2 would leave a gap and
        // has to throw.
        m.setStackValue(2, intValue(1));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Stack overflow: rsp exceeds stack size.");
    }
    EXPECT_THROW(m.setStackValue(-1, intValue(1)), std::runtime_error);
    EXPECT_EQ(m.currentStringPool(), nullptr);
}

// Appending checks no keys, so "Key" lies at positions 1 and 2. The lookup must answer with the
// first of them, and "KEY" matches none because case counts.
TEST(StackPrimitives, ArrayKeysCompareByteForByte) {
    UserArray array;
    for (const char* key : {"key", "Key", "Key"}) {
        ArrayElement element;
        element.tagText = key;
        array.append(std::move(element));
    }
    EXPECT_EQ(findArrayKey(array, "Key"), 1);
    EXPECT_EQ(findArrayKey(array, "key"), 0);
    EXPECT_EQ(findArrayKey(array, "KEY"), -1);
}

// Each value read by every getter: int, long, double, text.
struct GetterCase {
    const char* name;
    RuntimeValue value;
    // What the int getter gives once the value is narrowed to 32 bits; the rule for values out of
    // range depends on the tag.
    int32_t asInt;
    int64_t asLong;
    double asDouble;
    std::string asText;
};

TEST(Getters, ConvertByTheValuesTag) {
    RuntimeValue json(JSON);
    RuntimeValue array(ARRAY);
    // The int getter hands back this number itself, while the long and double getters answer 1 and
    // the text getter "1".
    array.intValue = 3;
    // Three rules for an int out of range meet here: a long keeps its low 32 bits (4294967297 is
    // 2^32 + 1, so 1), a double gives INT32_MIN, and a text stops at the nearest limit (9999999999
    // gives INT32_MAX).
    const GetterCase cases[] = {
        {"Integer", intValue(-7), -7, -7, -7.0, "-7"},
        {"Bool", boolValue(true), 1, 1, 1.0, "1"},
        {"LongKeepsLow32Bits", longValue(4294967297), 1, 4294967297, 4294967297.0, "4294967297"},
        {"DateSeconds", longValue(86400, DATE), 86400, 86400, 86400.0, "86400"},
        {"DoubleTruncates", doubleValue(-2.7), -2, -2, -2.7, "-2.700000"},
        {"DoubleHalf", doubleValue(0.5), 0, 0, 0.5, "0.500000"},
        {"HugeDoubleIsLowest", doubleValue(5e10), INT32_MIN, 50000000000, 5e10, "50000000000.000000"},
        {"TextLeadingNumber", textValue("42abc"), 42, 42, 42.0, "42abc"},
        {"TextWideNumber", textValue(" 9999999999"), INT32_MAX, 9999999999, 9999999999.0, " 9999999999"},
        {"TextBeyondLong", textValue("-99999999999999999999"), INT32_MIN, INT64_MIN, -1e20, "-99999999999999999999"},
        {"TextNoNumber", textValue("x1"), 0, 0, 0.0, "x1"},
        {"ArrayHandle", array, 3, 1, 1.0, "1"},
        {"JsonAsItsText", json, 0, 1, 1.0, "null"},
    };
    for (const GetterCase& c : cases) {
        VirtualMachine m;
        m.reset();
        m.push(c.value);
        // The getters read slot 0 without popping it, so all four can look at the same value.
        EXPECT_EQ(m.getintfromstack(0), c.asInt) << c.name;
        EXPECT_EQ(m.getlongfromstack(0), c.asLong) << c.name;
        EXPECT_DOUBLE_EQ(m.getfloatfromstack(0), c.asDouble) << c.name;
        EXPECT_EQ(m.getstringfromstack(0), c.asText) << c.name;
    }
}

TEST(Getters, IndexOutsideTheStackNamesTheGetter) {
    VirtualMachine m;
    m.reset();
    m.push(intValue(1));
    // Only index 0 is valid with one value pushed. The calls are wrapped in lambdas so that each
    // one throws inside the try of the loop below.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { m.getintfromstack(-1); }, "getintfromstack: User stack over or underflow:-1"},
        {[&] { m.getlongfromstack(1); }, "getlongfromstack: User stack over or underflow:1"},
        {[&] { m.getfloatfromstack(1); }, "getfloatfromstack: User stack over or underflow:1"},
        {[&] { m.getstringfromstack(-1); }, "getstringfromstack: User stack over or underflow:-1"},
        {[&] { m.getdatetimefromstack(5, DATE); }, "getdatetimefromstack: User stack over or underflow:5"},
    };
    for (const auto& [call, message] : cases) {
        try {
            call();
            ADD_FAILURE() << message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
}

// The target type selects how the text is read: a TIME counts seconds from midnight (10 * 3600 =
// 36000), a DATE gives midnight UTC, and a TIMESTAMP adds the time of day (1576022400 + 37800 =
// 1576060200). Text that cannot be read as a date gives -1.
TEST(Getters, DatesFromTextByTarget) {
    VirtualMachine m;
    m.reset();
    m.push(textValue("10:00:00"));
    m.push(textValue("11.12.2019"));
    m.push(textValue("11.12.2019 10:30:00"));
    m.push(textValue("hello"));
    EXPECT_EQ(m.getdatetimefromstack(0, TIME), 36000);
    EXPECT_EQ(m.getdatetimefromstack(1, DATE), 1576022400);
    EXPECT_EQ(m.getdatetimefromstack(2, TIMESTAMP), 1576060200);
    EXPECT_EQ(m.getdatetimefromstack(3, DATE), -1);
}

// A text is true as soon as it is not empty, so "0" counts as true, and NaN is true because it
// differs from zero.
TEST(Getters, TruthOfValues) {
    VirtualMachine m;
    m.reset();
    RuntimeValue xml(XML);
    const std::pair<RuntimeValue, bool> cases[] = {
        {intValue(0), false},   {intValue(-1), true},         {longValue(0, TIME), false},
        {textValue(""), false}, {textValue("0"), true},       {doubleValue(0.0), false},
        {doubleValue(std::numeric_limits<double>::quiet_NaN()), true}, {xml, false}};
    // Pushed in table order on an empty stack, so a value's stack index is also its case index in
    // the loop below.
    for (const auto& [value, truth] : cases) m.push(value);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(m.valueTruth(static_cast<int32_t>(i)), cases[i].second) << i;
}

TEST(TextComparison, AsciiBytewiseOtherwiseCollated) {
    VirtualMachine m;
    // Bytewise, 'a' (0x61) comes after 'B' (0x42), so lower case sorts behind upper case whatever
    // the alphabet says.
    EXPECT_EQ(m.compareTexts("apple", "Banana"), 1);
    EXPECT_EQ(m.compareTexts("B", "a"), -1);
    EXPECT_EQ(m.compareTexts("ab", "abc"), -1);
    EXPECT_EQ(m.compareTexts("abc", "abc"), 0);
    EXPECT_EQ(m.compareTexts("ÉCOLE", "école"), -1);  // the collation ties on case, the bytes decide
    EXPECT_EQ(m.compareTexts("école", "ÉCOLE"), 1);
    EXPECT_EQ(m.compareTexts("école", "école"), 0);
    EXPECT_EQ(m.compareTexts("école", "ecole"), 1);  // accents do
    EXPECT_TRUE(m.localeReady);
}

TEST(NumericHelpers, RoundingAndFactorial) {
    // Halves round away from zero on both sides. A negative digit count rounds to the left of the
    // point, so -2 keeps whole hundreds.
    EXPECT_EQ(roundToDigits(2.5, 0), 3.0);
    EXPECT_EQ(roundToDigits(-2.5, 0), -3.0);
    EXPECT_EQ(roundToDigits(1234.5, -2), 1200.0);
    EXPECT_DOUBLE_EQ(roundToDigits(1.005, 2), 1.0);  // 1.005 is just below the half in binary
    EXPECT_EQ(roundToDigits(1.5, 400), 1.5);  // past what a double holds
    EXPECT_EQ(roundToDigits(1234567.891, 12), 1234567.891);
    EXPECT_EQ(roundToDigits(5e-324, 400), 5e-324);
    // The rounding unit of 10^400 is larger than any double, so nothing of the value remains.
    EXPECT_EQ(roundToDigits(1234.5, -400), 0.0);
    EXPECT_EQ(roundToDigits(1e308, -308), 1e308);
    EXPECT_EQ(factorial(12), 479001600);
    // 13! no longer fits 32 bits, and 20! is the largest factorial that fits a signed 64-bit
    // integer.
    EXPECT_EQ(factorial(13), 6227020800);
    EXPECT_EQ(factorial(20), 2432902008176640000);
    EXPECT_EQ(factorial(1), 1);
}

TEST(NumberText, FixedSixDecimalsWhateverTheLocale) {
    EXPECT_EQ(doubleToText(1.5), "1.500000");
    EXPECT_EQ(doubleToText(-0.25), "-0.250000");
    EXPECT_EQ(doubleToText(1e20), "100000000000000000000.000000");
    // The short form keeps six significant digits rather than six decimals, so 1234567 loses its
    // last digit and turns to an exponent.
    EXPECT_EQ(doubleToShortText(2.5), "2.5");
    EXPECT_EQ(doubleToShortText(1234567.0), "1.23457e+06");
    // The width of 8 counts the sign and the point, which leaves two zeros of padding; "%%" yields
    // a single percent sign.
    EXPECT_EQ(formatDoubleText("%08.3f|%%", -1.5), "-001.500|%");
    // The argument is a double, so a conversion expecting a pointer (%s, %n) or a percent sign
    // with nothing after it is refused.
    EXPECT_THROW(formatDoubleText("%s", 1.0), std::invalid_argument);
    EXPECT_THROW(formatDoubleText("%n", 1.0), std::invalid_argument);
    EXPECT_THROW(formatDoubleText("100%", 1.0), std::invalid_argument);
}

struct DateCase {
    const char* text;
    const char* format;
    // Seconds since 1970-01-01 UTC, negative for earlier dates; -1 stands for a text that does not
    // fit the format.
    int64_t seconds;
};

TEST(DateReading, FormattedTexts) {
    const DateCase cases[] = {
        {"11.12.2019", "%d.%m.%Y", 1576022400},
        {"2019-12-11", "%Y-%m-%d", 1576022400},
        {"2019-12-11T10:30:00", "%Y-%m-%dT%H:%M:%S", 1576060200},
        {"2019", "%Y", 1546214400},  // day 0: the last day of the year before
        {"2040-01-01", "%Y-%m-%d", 2208988800},  // after 2038
        {"1900-01-01", "%Y-%m-%d", -2208988800},
        {"11.12.19", "%d.%m.%y", 1576022400},
        {"Dec 11 2019 10:30 pm", "%b %d %Y %I:%M %p", 1576103400},
        {"11.13.2019", "%d.%m.%Y", -1},  // month out of range
        {"hello", "%d.%m.%Y", -1},
        {"11.12", "%d.%m.%Y", -1},  // the text ends before the format
        {"11.12.2019 trailing", "%d.%m.%Y", 1576022400},
    };
    for (const DateCase& c : cases) EXPECT_EQ(parseFormattedDateTime(c.text, 0, c.format), c.seconds) << c.text;
    // A second argument of 1 moves the result back by one hour, 3600 seconds.
    EXPECT_EQ(parseFormattedDateTime("2019-12-11", 1, "%Y-%m-%d"), 1576022400 - 3600);
}

// Unlike a date, a time that ends before its format keeps the fields already read: "10:30" is 10 *
// 3600 + 30 * 60 = 37800. With nothing read the answer is 0, the same as midnight.
TEST(DateReading, TimesCountWhatWasRead) {
    EXPECT_EQ(parseTimeText("10:30", 0, "%H:%M:%S"), 37800);
    EXPECT_EQ(parseTimeText("x", 0, "%H:%M:%S"), 0);
    EXPECT_EQ(parseTimeText("23:59:59", 0, "%H:%M:%S"), 86399);
}

TEST(DateReading, FieldsCountAsUtc) {
    std::tm fields{};
    // tm_year counts from 1900 and tm_mon from 0, so these fields mean 11 December 2019.
    fields.tm_year = 119;
    fields.tm_mon = 11;
    fields.tm_mday = 11;
    EXPECT_EQ(tmToSeconds(fields), 1576022400);
    // Day 0 is the last day of the month before, 30 November 2019, whose midnight is 1575072000;
    // hour 24 then adds a full day.
    fields.tm_mday = 0;
    fields.tm_hour = 24;  // counts on linearly
    EXPECT_EQ(tmToSeconds(fields), 1575072000 + 86400);
}

}  // namespace
