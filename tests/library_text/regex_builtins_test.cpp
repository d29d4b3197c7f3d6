// The regular-expression built-ins over Boost.Regex: whole matches, first positions, extraction with groups
// and replacement, with empty matches that must end.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/text_room.h"
#include "library/regex_builtins.h"

namespace {

using Texts = std::vector<std::string>;

TEST(Regex, MatchIsWholeText) {
    EXPECT_TRUE(regexMatch("\\d+", "123"));
    EXPECT_FALSE(regexMatch("\\d+", "123a"));
    EXPECT_TRUE(regexMatch("", ""));
    EXPECT_FALSE(regexMatch("a", "A"));  // case-sensitive
}

TEST(Regex, SearchGivesByteOffsets) {
    EXPECT_EQ(regexSearch("b", "abc"), 1);
    EXPECT_EQ(regexSearch("x", "abc"), -1);
    EXPECT_EQ(regexSearch("e", "\xC3\xA9" "e"), 2);
    EXPECT_EQ(regexSearch("", "abc"), 0);
}

TEST(Regex, ClassesKeepTheirAsciiMeaning) {
    EXPECT_FALSE(regexMatch("\\w", "\xC3\xA9"));
    EXPECT_TRUE(regexMatch("\\s+", " \t\r\n"));
}

struct ExtractCase {
    std::string pattern;
    std::string text;
    std::string separator;
    Texts expected;
};

TEST(Regex, ExtractOneElementPerMatch) {
    const std::vector<ExtractCase> cases = {
        {"(\\d+)-(\\d+)", "1-2 and 30-40", "\n", {"1-2\n1\n2", "30-40\n30\n40"}},
        {"(\\d+)-(\\d+)", "1-2 and 30-40", ";", {"1-2;1;2", "30-40;30;40"}},
        {"\\d+", "a1b22", "\n", {"1", "22"}},
        {"x", "abc", "\n", {}},
        {"(a)|(b)", "ab", ",", {"a,a,", "b,,b"}},  // a group outside the match gives an empty text
        // Each search goes on in the whole text: anchors, \B and look-behind see what lies before it.
        {"^a", "aaa", "\n", {"a"}},
        {"^a", "aa\naa", "\n", {"a", "a"}},
        {"\\Ba", "aaa", "\n", {"a", "a"}},
        {"(?<=a)a", "aaa", "\n", {"a", "a"}},
        // Empty matches end; a non-empty match where an empty one was found is still found.
        {"a??", "aa", "\n", {"", "a", "", "a", ""}},
        {"x*", "ab", "\n", {"", "", ""}},
        {"a*", "baa", "\n", {"", "aa", ""}},
        {"", "", "\n", {""}},
        {"\\d*", "12", "\n", {"12", ""}},
    };
    for (const ExtractCase& c : cases)
        EXPECT_EQ(regexExtract(c.pattern, c.text, c.separator), c.expected) << c.pattern << " in " << c.text;
}

TEST(Regex, ReplaceAllMatches) {
    EXPECT_EQ(regexReplace("(\\w+)=(\\w+)", "a=1, b=2", "$2=$1"), "1=a, 2=b");
    EXPECT_EQ(regexReplace("\\s+", "a  b \t c", " "), "a b c");
    EXPECT_EQ(regexReplace("x", "abc", "y"), "abc");
    EXPECT_EQ(regexReplace("b", "abc", "[$&$$]"), "a[b$]c");
    EXPECT_EQ(regexReplace("x*", "abc", "-"), "-a-b-c-");  // empty matches end too
    EXPECT_EQ(regexReplace("a??", "aa", "<$&>"), "<><a><><a><>");
    EXPECT_EQ(regexReplace("x*", "abc", "-", 7), "-a-b-c-");
    EXPECT_EQ(regexReplace("x*", "abc", "-", 4), "-a-b-");  // cut off one byte past the limit
}

// Extraction counts what its elements cost as it makes them, each its bytes and its record: past the limit no
// array is made (a look-ahead that captures the rest of the text makes elements of every length, a pattern
// that matches the empty text one empty element per position); up to the limit all of them are.
TEST(Regex, ExtractionIsHeldToTheLimit) {
    const std::string text(2000, 'x');
    const size_t record = textElementRecordBytes;
    bool tooLong = false;
    EXPECT_TRUE(regexExtract("(?=(.*))", text, "\n", 100000, &tooLong).empty());
    EXPECT_TRUE(tooLong);
    // One element longer than the limit, and many that pass it together.
    EXPECT_TRUE(regexExtract(".*", text, "\n", 1999, &tooLong).empty());
    EXPECT_TRUE(tooLong);
    EXPECT_EQ(regexExtract(".*", text, "\n", 2000 + 2 * record, &tooLong), (Texts{text, ""}));
    EXPECT_FALSE(tooLong);
    EXPECT_TRUE(regexExtract("x", text, "\n", 2000 * (1 + record) - 1, &tooLong).empty());
    EXPECT_TRUE(tooLong);
    const Texts all = regexExtract("x", text, "\n", 2000 * (1 + record), &tooLong);
    EXPECT_FALSE(tooLong);
    EXPECT_EQ(all.size(), 2000u);
    // Empty elements cost their records alone: 2001 of them, one before each byte and one at the end.
    EXPECT_EQ(regexExtract("", text, "\n", 2001 * record, &tooLong).size(), 2001u);
    EXPECT_FALSE(tooLong);
    EXPECT_TRUE(regexExtract("", text, "\n", 2001 * record - 1, &tooLong).empty());
    EXPECT_TRUE(tooLong);
    // The separators of the groups count too.
    EXPECT_EQ(regexExtract("(a)(b)", "ab", "--", 8 + record, &tooLong), Texts{"ab--a--b"});
    EXPECT_FALSE(tooLong);
    EXPECT_TRUE(regexExtract("(a)(b)", "ab", "--", 7 + record, &tooLong).empty());
    EXPECT_TRUE(tooLong);
}

// A replacement grows in steps held to the limit: the text it gives never holds room past one byte beyond it.
TEST(Regex, ReplacementGrowsOnlyToTheLimit) {
    const std::string text(3000, 'x');
    for (const size_t limit : {size_t{4000}, size_t{4096}, size_t{5999}}) {
        const std::string replaced = regexReplace("x", text, "xx", limit);
        EXPECT_EQ(replaced.size(), limit + 1) << limit;
        EXPECT_LE(replaced.capacity(), limit + 1) << limit;
    }
    const std::string fits = regexReplace("x", text, "xx", 6000);
    EXPECT_EQ(fits, std::string(6000, 'x'));
    EXPECT_LE(fits.capacity(), 6001u);
    // Named groups and case escapes expand as the library's own replace expands them.
    EXPECT_EQ(regexReplace("(?<w>[a-z]+)", "ab cd", "$+{w}!"), "ab! cd!");
    EXPECT_EQ(regexReplace("([a-z]+)", "ab cd", "\\u$1"), "Ab Cd");
}

TEST(Regex, UnbalancedPatternFailsWithTheLibrarysText) {
    for (const char* pattern : {"(a", "[a", "a{2,1}", "*"}) {
        try {
            regexMatch(pattern, "a");
            ADD_FAILURE() << pattern << ": no error";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()), "") << pattern;
        }
    }
}

TEST(Regex, CatastrophicBacktrackingIsAnErrorNotAHang) {
    EXPECT_THROW(regexMatch("(a*)*b", std::string(200, 'a')), std::runtime_error);
}

TEST(Regex, TheCacheDoesNotMixPatterns) {
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 100; ++k) {
            const std::string pattern = "a{" + std::to_string(k) + "}";
            EXPECT_TRUE(regexMatch(pattern, std::string(k, 'a'))) << pattern;
            EXPECT_FALSE(regexMatch(pattern, std::string(k + 1, 'a'))) << pattern;
        }
    }
}

}  // namespace
