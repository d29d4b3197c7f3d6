// format: the pieces of a format text filled with the values after it. Numeric pieces go to snprintf only
// with one conversion that suits the value; everything else is copied as written.
#include <gtest/gtest.h>

#include <clocale>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/text_builtins.h"

namespace {

RuntimeValue text(const std::string& v) {
    RuntimeValue value(STRING);
    value.text = v;
    return value;
}
RuntimeValue integer(int32_t v) {
    RuntimeValue value(INTEGER);
    value.intValue = v;
    return value;
}
RuntimeValue wide(int64_t v) {
    RuntimeValue value(LONG);
    value.longValue = v;
    return value;
}
RuntimeValue real(double v) {
    RuntimeValue value(DOUBLE);
    value.doubleValue = v;
    return value;
}
RuntimeValue flag(bool v) {
    RuntimeValue value(BOOL);
    value.intValue = v;
    return value;
}

std::string format(const std::string& formatText_, std::vector<RuntimeValue> arguments = {}) {
    std::vector<RuntimeValue> values;
    values.push_back(text(formatText_));
    for (RuntimeValue& argument : arguments) values.push_back(std::move(argument));
    return formatText(values.data(), values.size());
}

struct FormatCase {
    std::string format;
    std::vector<RuntimeValue> arguments;
    std::string expected;
};

TEST(Format, DirectivesAndTheirArguments) {
    const std::string grusse = "Gr\xC3\xBC\xC3\x9F" "e";
    const std::vector<FormatCase> cases = {
        {"%d items", {integer(5)}, "5 items"},
        {"%d-%d", {integer(1)}, "1-%d"},
        {"%3s|", {text("abcdef")}, "abc|"},
        {"%-6s|", {text(grusse)}, grusse + " |"},
        {"%6s|", {text(grusse)}, " " + grusse + "|"},
        {"hello", {}, "hello"},
        {"hello", {integer(1)}, "hello"},
        {"%s and %s", {text("a")}, "a and %s"},
        {"\\%d %d", {integer(1), integer(2)}, "\\%d 1"},
        {"<%s>", {text("x")}, "<x>"},
        {"[%05.1f]", {real(3.14159)}, "[003.1]"},
        {"%x", {integer(255)}, "ff"},
        {"%d", {integer(-1)}, "-1"},
        {"%lld", {integer(-1)}, "4294967295"},  // the 32-bit integer zero-extended
        {"%u", {integer(-1)}, "4294967295"},
        {"%lld", {wide(-5)}, "-5"},
        {"%ld", {wide(9000000000)}, "9000000000"},
        {"%d", {wide(9000000000)}, "410065408"},  // an int conversion reads the low 32 bits
        {"%hhd", {integer(300)}, "44"},
        {"%.2e", {real(1234.5)}, "1.23e+03"},
        {"%g", {real(0.5)}, "0.5"},
        {"%Lf", {real(1.5)}, "1.500000"},
        {"%c", {integer(65)}, "A"},
        {"%d", {flag(true)}, "%d"},  // a tag without a conversion of its own is copied
        {"a%d", {integer(1), integer(2)}, "a1"},  // values beyond the directives are ignored
    };
    for (const FormatCase& c : cases) {
        std::vector<RuntimeValue> arguments = c.arguments;
        EXPECT_EQ(format(c.format, arguments), c.expected) << c.format;
    }
}

// Formats a script might hand over to read memory, write through pointers or make the C library work for
// seconds: none of them reaches snprintf; each piece comes back as written.
TEST(Format, HostileFormatsAreCopiedAsWritten) {
    const std::vector<FormatCase> cases = {
        {"%n", {integer(1)}, "%n"},
        {"%hn|", {integer(1)}, "%hn|"},
        {"%s", {integer(1)}, "%s"},
        {"%p", {integer(1)}, "%p"},
        {"%*d", {integer(1)}, "%*d"},
        {"%.*f", {real(1.0)}, "%.*f"},
        {"%1$d", {integer(1)}, "%1$d"},
        {"%f", {integer(1)}, "%f"},
        {"%d", {real(1.5)}, "%d"},
        {"%Ld", {integer(1)}, "%Ld"},
        {"%lc", {integer(65)}, "%lc"},
        {"%ls", {integer(1)}, "%ls"},
        {"%m", {integer(1)}, "%m"},
        {"%", {integer(1)}, "%"},
        {"%l", {wide(1)}, "%l"},
        {"%2147483647d", {integer(1)}, "%2147483647d"},
        {"%.999999999f", {real(1.0)}, "%.999999999f"},
        {"%99999999999999999999d", {integer(1)}, "%99999999999999999999d"},
        {"%5d", {text("abc")}, "%5d"},          // a text under a numeric conversion
        {"%5ls", {text("abc")}, "%5ls"},
    };
    for (const FormatCase& c : cases) {
        std::vector<RuntimeValue> arguments = c.arguments;
        EXPECT_EQ(format(c.format, arguments), c.expected) << c.format;
    }
}

// A backslash before '%' keeps it from being a conversion wherever it stands: the conversion before it is
// filled and the escaped one follows as written, never reaching snprintf ("%n" behind it writes nothing).
TEST(Format, EscapedPercentAfterAConversion) {
    const std::string grusse = "Gr\xC3\xBC\xC3\x9F" "e";
    const std::vector<FormatCase> cases = {
        {"%d-\\%d", {integer(7)}, "7-\\%d"},
        {"%d \\%s", {integer(1)}, "1 \\%s"},
        {"%d \\%n", {integer(1)}, "1 \\%n"},
        {"%ld\\%d|", {wide(9000000000)}, "9000000000\\%d|"},
        {"%5.2f\\%s|", {real(3.14159)}, " 3.14\\%s|"},
        {"%5s\\%n", {text("abc")}, "  abc\\%n"},
        {"%5s\\%s", {text("abc")}, "  abc\\%s"},
        {"%-6s\\%d|", {text(grusse)}, grusse + " \\%d|"},
        {"%s\\%d", {text("x")}, "x\\%d"},
        {"%d\\%d %d", {integer(1), integer(2)}, "1\\%d 2"},  // the escaped one takes no value
        {"\\%d %d\\%d", {integer(1)}, "\\%d 1\\%d"},
        {"%d%%\\%d", {integer(1)}, "1%\\%d"},
        // Without a value that fits, the piece stays as written.
        {"%d\\%d", {}, "%d\\%d"},
        {"%d\\%d", {flag(true)}, "%d\\%d"},
        {"%f\\%d", {integer(1)}, "%f\\%d"},
        {"%\\%d", {integer(1)}, "%\\%d"},
    };
    for (const FormatCase& c : cases) {
        std::vector<RuntimeValue> arguments = c.arguments;
        EXPECT_EQ(format(c.format, arguments), c.expected) << c.format;
    }
}

TEST(Format, WideTextFieldsShowTheTextUnpadded) {
    EXPECT_EQ(format("%999999999s|", {text("abc")}), "abc|");
    EXPECT_EQ(format("%-99999s.", {text("xy")}), "xy.");
}

TEST(Format, NumbersIgnoreTheProcessLocale) {
    // A host that switches the C locale to a decimal comma does not change the output.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE locale";
    EXPECT_EQ(format("%.2f", {real(1.5)}), "1.50");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Format, TextWidthErrors) {
    const std::vector<std::pair<std::string, std::string>> invalid = {
        {"%5", "invalid stoi argument"},
        {"%", "invalid stoi argument"},
        {"% off", "invalid stoi argument"},
        {"%.3s", "invalid stoi argument"},
    };
    for (const auto& [piece, message] : invalid) {
        try {
            format(piece, {text("abc")});
            ADD_FAILURE() << piece << ": no error";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), message) << piece;
        }
    }
    try {
        format("%99999999999s", {text("abc")});
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "stoi argument out of range");
    }
}

TEST(Format, LongFormatsKeepEveryDirective) {
    // Directive positions beyond 32767 bytes still count.
    std::string longFormat(40000, 'x');
    longFormat += "%d|%s";
    const std::string result = format(longFormat, {integer(7), text("end")});
    EXPECT_EQ(result, std::string(40000, 'x') + "7|end");
}

TEST(Format, LongTextsUnderAWidthAreNotPadded) {
    // A piece and a text of 501 bytes or more are copied without snprintf.
    const std::string big(600, 'y');
    EXPECT_EQ(format("%10s|", {text(big)}), std::string(10, 'y') + "|");
    EXPECT_EQ(format("%700s|", {text(big)}), big + "|");
}

// A template from a catalogue may hold no conversion at all, or a percent sign written as "%%".
TEST(Format, PlainTemplatesAndPercentPairs) {
    const std::vector<FormatCase> cases = {
        {"plain", {}, "plain"},
        {"plain", {integer(1)}, "plain"},
        {"a\\%d", {}, "a\\%d"},  // an escaped '%' alone: no directive, the template as it stands
        {"100%%", {}, "100%"},
        {"100%%", {integer(1)}, "100%"},
        {"%d%% of %d", {integer(50), integer(80)}, "50% of 80"},
        {"%%d", {integer(1)}, "%d"},
        {"%%%d", {integer(7)}, "%7"},
        {"%s%%", {text("x")}, "x%"},
        {"%5.1f%%|", {real(2.5)}, "  2.5%|"},
        {"%d%%%%%d", {integer(1), integer(2)}, "1%%2"},
    };
    for (const FormatCase& c : cases) {
        std::vector<RuntimeValue> arguments = c.arguments;
        EXPECT_EQ(format(c.format, arguments), c.expected) << c.format;
    }
}

// The text after a number conversion, and a conversion longer than 511 bytes, reach the result whole.
TEST(Format, NumberConversionsKeepTheWholeTemplate) {
    const std::string tail(1000, 'x');
    const std::vector<FormatCase> cases = {
        {"%d" + tail, {integer(5)}, "5" + tail},
        {"%lld" + tail, {wide(-5)}, "-5" + tail},
        {"%f" + tail, {real(1.5)}, "1.500000" + tail},
        {"%e" + tail, {real(1.5)}, "1.500000e+00" + tail},
        {"%.511f" + tail, {real(1.5)}, "1.5" + std::string(510, '0') + tail},
        {"%.511f|", {real(1e300)},
         "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375080447864"
         "0437044438328838781769425232353604305756447921847867069828483872009265758037378302337947880900593689"
         "5323497079994508111903896764088007465274278014249457925878882005684283811566947219638686545940054016"
         "0." + std::string(511, '0') + "|"},
        {"%600d" + tail, {integer(1)}, "%600d" + tail},  // the width limit stays
    };
    for (const FormatCase& c : cases) {
        std::vector<RuntimeValue> arguments = c.arguments;
        const std::string result = format(c.format, arguments);
        EXPECT_EQ(result.size(), c.expected.size()) << c.format.substr(0, 8);
        EXPECT_EQ(result, c.expected) << c.format.substr(0, 8);
    }
}

}  // namespace
