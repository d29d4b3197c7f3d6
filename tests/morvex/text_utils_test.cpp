/*
 * Pins down the exact results of the small text helpers: white space, indenting, file names,
 * joining, shortcut and on/off texts, and file times. The functions are called directly with
 * literal input and share no state between tests. Many cases sit at an edge, such as empty input,
 * a missing last newline or a code just outside a range.
 */
#include "morvex/text_utils.h"

#include <gtest/gtest.h>

namespace {

TEST(TextUtils, WhitespaceIsTheSixAsciiBytesOnly) {
    struct Case {
        std::string in, collapsed, trimmed;
    } cases[] = {
        {"a\t\n b ", "a b", "a\t\n b"},
        {"\r\n", "", ""},
        {"\t \n", "", ""},
        {"\v\fx\v\f", "x", "x"},
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // no-break space stays
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(collapseWhitespace(c.in), c.collapsed) << c.in;
        EXPECT_EQ(trimWhitespace(c.in), c.trimmed) << c.in;
    }
}

// indentLinesTab ends its last line with a newline even if the input had none; indentLines and
// indentLinesTwoTabs leave the end as it is. Empty input gains neither indent nor newline, and a
// negative level indents nothing.
TEST(TextUtils, LineIndenting) {
    EXPECT_EQ(indentLinesTab("a\n\nb"), "\ta\n\t\n\tb\n");
    EXPECT_EQ(indentLinesTab("a\r\nb"), "\ta\r\n\tb\n");
    EXPECT_EQ(indentLines("a\nb", 1), "    a\n    b");
    EXPECT_EQ(indentLines("a\n", 2), "        a\n");
    EXPECT_EQ(indentLines("a\nb", -3), "a\nb");
    EXPECT_EQ(indentLinesTwoTabs("x"), "\t\tx");
    EXPECT_EQ(indentLinesTab(""), "");
    EXPECT_EQ(indentLines("", 1), "");
    EXPECT_EQ(indentLinesTwoTabs(""), "");
}

TEST(TextUtils, SmallFormatters) {
    EXPECT_EQ(safeFileName(" a/b:c? "), "a_b:c_");
    EXPECT_EQ(safeFileName("<x>\\*|\""), "_x__*|\"");
    EXPECT_EQ(curlyQuote("x"), "\xE2\x80\x9Cx\xE2\x80\x9D");
    EXPECT_EQ(joinStrings({}, ", "), "");
    EXPECT_EQ(joinStrings({"one"}, ", "), "one");
    EXPECT_EQ(joinStrings({"a", "b", "c"}, " / "), "a / b / c");
    std::string text = "x";
    ensureTrailingNewline(text);
    ensureTrailingNewline(text);
    EXPECT_EQ(text, "x\n");
    std::string empty;
    ensureTrailingNewline(empty);
    EXPECT_EQ(empty, "");
}

// With a name, the numbers 4 and 4 give a text but 4 and 2 give none. Without a name the state is
// written out as On or Off, even for 128 and 0.
TEST(TextUtils, OnOffText) {
    EXPECT_EQ(onOffText("Select", false, 4, 4), "Select: Off");
    EXPECT_EQ(onOffText("Select", true, 4, 4), "Select");
    EXPECT_EQ(onOffText("Select", true, 4, 2), "");
    EXPECT_EQ(onOffText("", true, 128, 0), "On");
    EXPECT_EQ(onOffText("", false, 131072, 0), "Off");
}

// Modifiers are bits: 1 shift, 2 option, 4 command, 8 control, so 5 with key 83 gives shift,
// command and S. Function keys count from 0xF704 as F1, so 0xF70E is 10 further, F11; after F15
// the code is written as plain UTF-8. Codes below 32 add no key text.
TEST(TextUtils, ShortcutText) {
    struct Case {
        int32_t key, modifiers;
        std::string expected;
    } cases[] = {
        {83, 5, "\xE2\x87\xA7\xE2\x8C\x98S"},
        {0xF70E, 0, "F11"},
        {0xF704, 0, "F1"},
        {0xF712, 0, "F15"},
        {0xF713, 0, "\xEF\x9C\x93"},
        {127, 0, "\xE2\x8C\xAB"},
        {0xE006, 2, "\xE2\x8C\xA5\xE2\x86\x92"},
        {0x1F600, 8, "\xE2\x8C\x83\xF0\x9F\x98\x80"},
        {0x110000, 0, "?"},
        {-5, 16, "?"},
        {0xE9, 0, "\xC3\xA9"},
        {0, 0, ""},  // no key at all
        {0, 4, "\xE2\x8C\x98"},
        {9, 1, "\xE2\x87\xA7"},
        {31, 0, ""},
        {32, 0, " "},
    };
    for (const Case& c : cases) EXPECT_EQ(shortcutText(c.key, c.modifiers), c.expected) << c.key;
}

TEST(TextUtils, PredicateNames) {
    EXPECT_EQ(predicateName("LessOrEqual"), "LessThanOrEqualTo");
    EXPECT_EQ(predicateName("GreaterOrEqual"), "GreaterThanOrEqualTo");
    EXPECT_EQ(predicateName("less"), "less");
    EXPECT_EQ(predicateName(""), "");
}

TEST(TextUtils, FileTimeInTheLocalZone) {
    std::string date, time;
    // 2024-03-07 09:05:30 UTC in ticks since 1601; the tests run with TZ=UTC.
    int64_t fileTime = (1709802330LL * 10000000LL) + 116444736000000000LL + 9999999;
    // The extra 9999999 ticks are one short of a full second, so the result must be cut off, not
    // rounded up to 09:05:31.
    fileTimeToDateTime(fileTime, date, time);
    EXPECT_EQ(date, "2024-03-07");
    EXPECT_EQ(time, "09:05:30");
}

}  // namespace
