// The text functions of the language, called directly: cutting by characters, searching by bytes, value
// lists, trimming, proper case, URL decoding, code points and format.
#include <boost/locale/conversion.hpp>
#include <boost/locale/generator.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/text_builtins.h"

namespace {

// The literal is split before the e because a hex escape takes in all hex digits that follow it.
const std::string grusse = "Gr\xC3\xBC\xC3\x9F" "e";  // "Grüße": 5 characters, 7 bytes

TEST(Utf8Cutting, LengthsCountLeadBytes) {
    EXPECT_EQ(utf8Length(grusse), 5u);
    EXPECT_EQ(utf8Length(""), 0u);
    EXPECT_EQ(utf8Length("\xE2\x82\xAC"), 1u);        // €
    EXPECT_EQ(utf8Length("\x80\x80"), 2u);            // stray continuation bytes count one each
    // F0 announces four bytes and two are there, so the count is one for a and one for the broken
    // character.
    EXPECT_EQ(utf8Length("a\xF0\x9F"), 2u);            // a lead byte whose character is cut short
}

// Skip and count are unsigned, so a negative argument arrives as a huge number: -2 becomes
// 4294967294.
struct CutCase {
    std::string text;
    uint32_t skip;
    uint32_t count;
    std::string expected;
};

TEST(Utf8Cutting, SubstringsCountCharacters) {
    // Skipping 3 characters of grusse passes G, r and the two bytes of ü, so that cut starts at
    // byte 4. A skip beyond the last character gives an empty text here, not an error.
    const std::vector<CutCase> cases = {
        {grusse, 0, 3, "Gr\xC3\xBC"},
        {"abcdef", 1, 3, "bcd"},
        {"abcdef", 2, toTheEnd, "cdef"},
        {"abcdef", 2, static_cast<uint32_t>(-2), "cdef"},  // every negative count runs to the end
        {"abcdef", 10, 2, ""},
        {"abcdef", static_cast<uint32_t>(-1), 2, ""},
        {"", 0, 5, ""},
        {grusse, 3, 1, "\xC3\x9F"},
        {"a\xF0\x9F", 1, 1, "\xF0\x9F"},  // the cut stops at the end of the text
    };
    for (const CutCase& c : cases)
        EXPECT_EQ(utf8Substr(c.text, c.skip, c.count), c.expected) << c.text << " " << c.skip << " " << c.count;
}

TEST(Utf8Cutting, ExtraCountsTheBytesBeyondOnePerCharacter) {
    size_t extra = 99;
    EXPECT_EQ(utf8SubstrExtra(grusse, 0, 6, extra), grusse);
    EXPECT_EQ(extra, 2u);
    // The value must go from 2 back to 0: each call sets it anew and adds nothing to the last
    // result.
    EXPECT_EQ(utf8SubstrExtra("abc", 0, 2, extra), "ab");
    EXPECT_EQ(extra, 0u);
}

TEST(Utf8Cutting, SkippingPastACutShortEndIsAnError) {
    try {
        // E2 announces three bytes, so skipping one character leads to byte 3 of a text that has
        // one byte.
        utf8CutRange("\xE2", 1, 1);
        FAIL() << "no error";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid string position");
    }
    // Without a skip the start is byte 0, and a cut running past the end is no error.
    EXPECT_NO_THROW(utf8CutRange("\xE2", 0, 1));
}

TEST(Utf8Cutting, RightTakesTheLastCharacters) {
    const auto right = [](const std::string& text, uint32_t n) {
        const TextRange range = utf8RightRange(text, n);
        return text.substr(range.start, range.length);
    };
    // Five characters less two leaves three to skip, which are four bytes, so the range starts at
    // byte 4 and has 3 bytes.
    EXPECT_EQ(right(grusse, 2), "\xC3\x9F" "e");
    // Asking for more characters than the text has gives an empty text, not the whole one; -1
    // arrives as 4294967295 and meets the same rule.
    EXPECT_EQ(right("abc", 5), "");
    EXPECT_EQ(right("abc", 3), "abc");
    EXPECT_EQ(right("abc", 0), "");
    EXPECT_EQ(right("abc", static_cast<uint32_t>(-1)), "");
}

TEST(CodePoints, BothDirections) {
    EXPECT_EQ(codePointToUtf8(8364), "\xE2\x82\xAC");
    EXPECT_EQ(codePointToUtf8(65), "A");
    EXPECT_EQ(codePointToUtf8(0xE9), "\xC3\xA9");
    EXPECT_EQ(codePointToUtf8(0x1F600), "\xF0\x9F\x98\x80");
    EXPECT_EQ(codePointToUtf8(0xD800), "\xED\xA0\x80");  // surrogates are encoded as they are
    EXPECT_EQ(codePointToUtf8(1114112), "");
    EXPECT_EQ(codePointToUtf8(static_cast<uint32_t>(-1)), "");
    std::string appended = "a";
    // The values stand on both sides of each change in encoded length: 0x7F takes one byte, 0x80
    // and 0x7FF two, 0x800 and 0xFFFF three, 0x10000 and 0x10FFFF four. 0x110000 is past the last
    // code point and appends nothing.
    for (uint32_t codePoint : {0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu, 0x110000u})
        appendUtf8(appended, codePoint);
    EXPECT_EQ(appended, "a\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF");
    // The three bytes carry 2, 2 and 44: 2 * 4096 + 2 * 64 + 44 = 8364.
    EXPECT_EQ(utf8FirstCodePoint("\xE2\x82\xAC"), 8364u);
    EXPECT_EQ(utf8FirstCodePoint("\xF0\x9F\x98\x80!"), 0x1F600u);
    EXPECT_EQ(utf8FirstCodePoint("Zed"), 90u);
    EXPECT_EQ(utf8FirstCodePoint(""), 0u);
    EXPECT_EQ(utf8FirstCodePoint("\xE2\x82"), 0u);  // cut short: nothing is read beyond the text
    EXPECT_EQ(utf8FirstCodePoint("\x9F"), 0u);
}

TEST(SearchAndReplace, ReplaceAllNeverSearchesWhatItInserted) {
    // The search goes on behind the inserted text; searching that text too would find another a
    // each time and not end.
    EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(replaceAll("a-b-c", "-", ""), "abc");
    EXPECT_EQ(replaceAll("abc", "x", "y"), "abc");
    EXPECT_EQ(replaceAll("", "x", "y"), "");
    // The result holds ab again at byte 1, formed by two neighbouring insertions, and it stays.
    EXPECT_EQ(replaceAll("abab", "ab", "ba"), "baba");
}

TEST(SearchAndReplace, AnEmptySearchTextEnds) {
    EXPECT_EQ(replaceAll("abc", "", "-"), "-a-b-c-");
    EXPECT_EQ(replaceAll("abc", "", ""), "abc");
    EXPECT_EQ(replaceAll("", "", "x"), "x");
    // A character is never split by an insertion.
    EXPECT_EQ(replaceAll("\xC3\xBC", "", "|"), "|\xC3\xBC|");
}

TEST(SearchAndReplace, ReplacedSizeIsTheSizeOfTheResult) {
    // In aaaa the text aa matches twice without overlap, so the size is 2. The two accented
    // letters are 4 bytes and get 3 insertions, so the size is 7.
    const char* const cases[][3] = {{"aaa", "a", "aa"}, {"a-b-c", "-", ""}, {"abc", "x", "y"}, {"", "x", "y"},
                                    {"aaaa", "aa", "b"}, {"abc", "", "-"}, {"", "", "xy"},
                                    {"\xC3\xBC\xC3\xA9", "", "|"}, {"\xC3\xBC", "", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(replacedSize(c[0], c[1], c[2]), replaceAll(c[0], c[1], c[2]).size()) << c[0] << "/" << c[1];
}

TEST(SearchAndReplace, Between) {
    EXPECT_EQ(betweenText("a[b]c", "[", "]"), "b");
    EXPECT_EQ(betweenText("a[b]c", "(", "]"), "");
    EXPECT_EQ(betweenText("a[b]c", "[", ")"), "");
    EXPECT_EQ(betweenText("a[b]c", "", "]"), "a[b");
    // An empty end mark matches right behind the start mark, so nothing lies between them.
    EXPECT_EQ(betweenText("a[b]c", "[", ""), "");
    EXPECT_EQ(betweenText("x]a[b]c", "[", "]"), "b");  // `after` is searched in the tail only
}

// Mode 0 trims both ends, 1 the left and 2 the right; 3 and -1 leave the text as it is.
struct TrimCase {
    std::string text;
    int32_t mode;
    std::string expected;
};

TEST(Trimming, SixAsciiSpacesAndTheNoBreakSpace) {
    // The two bytes are trimmed as a pair. Trimming a lone A0 would cut the à, C3 A0, in half.
    const std::string nbsp = "\xC2\xA0";
    const std::vector<TrimCase> cases = {
        {"  a b\t", 0, "a b"},
        {nbsp + " x ", 1, "x "},
        {" x " + nbsp, 2, " x"},
        {" \t\n\v\f\rx\r\f\v\n\t ", 0, "x"},
        {nbsp + " " + nbsp + "x" + nbsp + " " + nbsp, 0, "x"},
        {" x ", 3, " x "},
        {" x ", -1, " x "},
        {"", 0, ""},
        {" ", 0, ""},
        {nbsp, 0, ""},
        {"\xA0", 0, "\xA0"},
        {"x" + nbsp + nbsp, 2, "x"},
        {"\xC3\xA0", 0, "\xC3\xA0"},  // "à" ends in A0 but is no space
    };
    for (const TrimCase& c : cases) {
        std::string text = c.text;
        trimText(text, c.mode);
        EXPECT_EQ(text, c.expected) << "mode " << c.mode << " [" << c.text << "]";
    }
}

// The cut of one text by its lead bytes, walked from the first character every time.
struct WalkedCut {
    bool failed = false;
    size_t start = 0;
    size_t length = 0;
};
WalkedCut cutFromTheStart(const std::string& text, uint64_t skip, uint64_t count) {
    size_t pos = 0;
    uint64_t characters = 0;
    // Each step trusts the length its lead byte announces, so pos may land beyond the end of the
    // text.
    for (; characters < skip && pos < text.size(); ++characters) pos += utf8CharBytes(static_cast<unsigned char>(text[pos]));
    // Stopping exactly at the end is a valid empty cut. The three bytes of "a\xE2\x82" with a skip
    // of 2 lead to 1 + 3 = 4, which is a failure.
    if (pos > text.size()) return {true};
    const size_t start = pos;
    for (uint64_t taken = 0; taken < count && pos < text.size(); ++taken)
        pos += utf8CharBytes(static_cast<unsigned char>(text[pos]));
    return {false, start, std::min(pos, text.size()) - start};
}

// Cuts of one text in every order, sharing one walk, give what walking each from the start gives.
TEST(Utf8Cutting, CutsSharingAWalkMatchWalksFromTheStart) {
    std::string longAscii(700, 'x');
    const std::vector<std::string> texts = {
        "", "abc", grusse, longAscii + "\xC3\xA9" + longAscii + "\xE2\x82\xAC" "z", "\xF0\x9F\x98\x80" + longAscii,
        "a\xE2\x82", "\xC3\xA9x\xE2", std::string("\x80\xFF\xC3", 3) + "abc", longAscii + "\xE2",
    };
    for (const std::string& text : texts) {
        const uint64_t length = utf8Length(text);
        std::vector<std::pair<uint32_t, uint32_t>> cuts;
        for (uint32_t i = 0; i <= length + 1; ++i) cuts.push_back({i, 1});                   // forward by one
        // The test reads i before lowering it, so the unsigned counter runs from length + 1 down
        // to 0.
        for (uint32_t i = static_cast<uint32_t>(length) + 2; i-- > 0;) cuts.push_back({i, 2});  // backward
        for (uint32_t i = 0; i <= length; i += 7) cuts.push_back({i, toTheEnd});
        cuts.push_back({0, 0});
        cuts.push_back({static_cast<uint32_t>(length / 2), 3});
        cuts.push_back({1, static_cast<uint32_t>(length)});
        cuts.push_back({static_cast<uint32_t>(-1), 1});
        // The walk carries state from one call to the next, so it belongs to a single text and is
        // made anew for each.
        TextWalk walk;
        for (const auto& [skip, count] : cuts) {
            // toTheEnd is a 32-bit marker, while the model counts in 64 bits and needs a number
            // that no text reaches.
            const WalkedCut expected =
                cutFromTheStart(text, skip, count == toTheEnd ? std::numeric_limits<uint64_t>::max() : count);
            try {
                const TextRange range = utf8CutRange(text, skip, count, walk);
                // Getting here means that nothing was thrown, so the model must have succeeded
                // too; the handler checks the reverse.
                EXPECT_FALSE(expected.failed) << text.size() << " " << skip;
                EXPECT_EQ(range.start, expected.start) << text.size() << " " << skip << " " << count;
                EXPECT_EQ(range.length, expected.length) << text.size() << " " << skip << " " << count;
            } catch (const std::out_of_range& error) {
                EXPECT_TRUE(expected.failed) << text.size() << " " << skip;
                EXPECT_STREQ(error.what(), "invalid string position");
            }
        }
        EXPECT_EQ(utf8Length(text, walk), length);
        TextWalk fresh;
        EXPECT_EQ(utf8Length(text, fresh), length);
        for (uint32_t n = 0; n <= length + 1; ++n) {
            // The last n characters are the cut that skips length - n. Asking for more gives an
            // empty range at the end of the text.
            const WalkedCut expected = n > length ? WalkedCut{false, text.size(), 0} : cutFromTheStart(text, length - n, n);
            // With n = 0 every character is skipped, so a text whose last character is cut short
            // must throw here.
            try {
                const TextRange range = utf8RightRange(text, n, walk);
                EXPECT_FALSE(expected.failed);
                EXPECT_EQ(range.start, expected.start) << text.size() << " right " << n;
                EXPECT_EQ(range.length, expected.length) << text.size() << " right " << n;
            } catch (const std::out_of_range&) {
                EXPECT_TRUE(expected.failed) << text.size() << " right " << n;
            }
        }
    }
}

// The short way for ASCII gives what the full mapping gives, also where a letter's mapping depends on the
// letters around it (the final sigma, Lithuanian i before an accent) or on the language (Turkish i).
TEST(CaseChange, AsciiTheShortWayMatchesTheFullMapping) {
    // Some literals are split because B, C and D would be read as further hex digits.
    const std::vector<std::string> texts = {
        "plain ASCII 42, with: punctuation' and ^`.", "A\xCE\xA3", "AB \xCE\xA3", "A.\xCE\xA3", "A'\xCE\xA3" "B",
        "1\xCE\xA3", "ab \xCE\xA3\xCE\xA3", "I\xCC\x80", "xi\xCC\x87", "Ii \xC3\x84", "ix", "straSSe \xC3\x9F",
        "ABC\xE2\x82\xAC" "DEF", std::string("ab\x80" "CD", 5), "",
    };
    boost::locale::generator generator;
    for (const char* name : {"en_US.UTF-8", "tr_TR.UTF-8", "az_AZ.UTF-8", "lt_LT.UTF-8", "el_GR.UTF-8", "C"}) {
        const std::locale locale = generator(name);
        for (const std::string& text : texts) {
            std::string upper = text;
            std::string lower = text;
            changeCase(upper, locale, true);
            changeCase(lower, locale, false);
            // Boost's own conversion is the yardstick, so a text that takes the short way must
            // match it byte for byte.
            EXPECT_EQ(upper, boost::locale::to_upper(text, locale)) << name << " " << text;
            EXPECT_EQ(lower, boost::locale::to_lower(text, locale)) << name << " " << text;
            EXPECT_EQ(upperText(text, locale), upper);
            EXPECT_EQ(lowerText(text, locale), lower);
        }
    }
    const std::locale turkish = generator("tr_TR.UTF-8");
    EXPECT_EQ(upperText("ix", turkish), "\xC4\xB0X");
    EXPECT_EQ(lowerText("AI", turkish), "a\xC4\xB1");
    // A sigma that ends a word becomes CF 82, the final form, and not CF 83.
    EXPECT_EQ(lowerText("A\xCE\xA3", generator("en_US.UTF-8")), "a\xCF\x82");
}

TEST(ProperCase, WordsBeginWithACapital) {
    // An apostrophe or a hyphen starts a new word; an underscore or a digit does not, so 2nd keeps
    // its small n.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"hELLO wORLD", "Hello World"},
        {"o'neil", "O'Neil"},
        {"\xC3\xA9mile", "\xC3\x89mile"},  // letters outside ASCII belong to their word
        {"snake_case and 2nd", "Snake_case And 2nd"},
        {"", ""},
        {"ABC-DEF", "Abc-Def"},
    };
    for (const auto& [text, expected] : cases) {
        std::string changed = text;
        properCase(changed, boost::locale::generator()("en_US.UTF-8"));
        EXPECT_EQ(changed, expected) << text;
    }
}

TEST(UrlDecoding, EscapesAndWhatIsNoEscape) {
    // A percent sign with two characters behind it that are not hex digits is dropped, and one
    // with fewer behind it stays. "%%41" gives "%41" and not "A": what follows a dropped sign is
    // not read as a new escape.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a%20b", "a b"}, {"100%", "100%"},    {"%zz1", "zz1"}, {"a+b", "a+b"},
        {"%41%4a%4A", "AJJ"}, {"%4", "%4"},    {"%", "%"},      {"%C3%BC", "\xC3\xBC"},
        {"%%41", "%41"},  {"%00x", std::string("\0x", 2)},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(urlDecode(text), expected) << text;
}

TEST(ValueLists, SeparatorChosenOncePerText) {
    // A separator at the very end opens no further value, so "a\nb\n" has 2, but two in a row
    // enclose an empty one.
    EXPECT_EQ(valueCount("a\rb\rc"), 3);
    EXPECT_EQ(valueCount(""), 0);
    EXPECT_EQ(valueCount("a\r\nb"), 2);
    EXPECT_EQ(valueCount("a\nb\n"), 2);
    EXPECT_EQ(valueCount("a\r\rb"), 3);
    EXPECT_EQ(valueCount("\r"), 1);
    EXPECT_EQ(valueCount("abc"), 1);
    EXPECT_EQ(valueCount("a\rb\nc"), 2);  // LF is the separator here; the CR stays inside a value

    EXPECT_EQ(valueAt("a\r\nb", 2), "\nb");  // with CR LF every later value keeps its LF
    EXPECT_EQ(valueAt("a\r\nb", 1), "a");
    EXPECT_EQ(valueAt("abc", 1), "abc");
    EXPECT_EQ(valueAt("abc", 2), "");
    EXPECT_EQ(valueAt("a\rb\rc", 0), "");
    EXPECT_EQ(valueAt("a\rb\rc", -3), "");
    EXPECT_EQ(valueAt("a\rb\rc", 3), "c");
    EXPECT_EQ(valueAt("a\rb\rc", 4), "");
    // An empty value gives the same result as a position outside the list, so callers need
    // valueCount to tell them apart.
    EXPECT_EQ(valueAt("a\r\rc", 2), "");
    EXPECT_EQ(valueAt("a\nb", 2), "b");
}

TEST(ValueLists, SplitStringReadsLines) {
    EXPECT_EQ(splitString("a,b,,c,", ','), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(splitString("", ','), std::vector<std::string>{});
    // One separator closes one empty value, while an empty text has no values at all.
    EXPECT_EQ(splitString(",", ','), std::vector<std::string>{""});
    EXPECT_EQ(splitString("abc", ','), std::vector<std::string>{"abc"});
}

}  // namespace
