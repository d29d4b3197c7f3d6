// Source files as the compilers of files read them: UTF-16 and UTF-32 decoded to UTF-8 (or refused with a
// message naming the encoding), UTF-8 passed on as it is; a zero byte that cuts a source short, and decoded
// wide text that holds no program, refuse the source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compile_snippet.h"
#include "compiler/source_text.h"

namespace {

using zevtest::compileSnippet;

// The UTF-8 text in wide units of the size and byte order given (every character below 0x10000 but the one
// written as a surrogate pair in UTF-16).
std::string wide(const std::u32string& text, int unit, bool bigEndian)
{
    std::string out;
    auto put = [&](uint32_t value) {
        for (int k = 0; k < unit; ++k) {
            const int shift = 8 * (bigEndian ? unit - 1 - k : k);
            out += static_cast<char>((value >> shift) & 0xFF);
        }
    };
    for (char32_t c : text) {
        if (unit == 2 && c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

const std::u32string program = U"package wide \"\u00e9t\u00e9 \U0001F600\";\nfunction f()\n  return \"\u2260\";\nend\n";
const std::string programUtf8 =
    "package wide \"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\";\nfunction f()\n  return \"\xE2\x89\xA0\";\nend\n";
const std::string utf8Mark = "\xEF\xBB\xBF";

// A file's bytes against the text and the encoding they decode from, without a refusal.
struct DecodeCase {
    const char* name;
    std::string bytes;
    std::string text;
    const char* encoding;
};

void expectDecoded(const std::vector<DecodeCase>& cases)
{
    for (const DecodeCase& c : cases) {
        const SourceFileText source = decodeSourceFile(c.bytes);
        EXPECT_EQ(source.text, c.text) << c.name;
        EXPECT_EQ(source.encoding, c.encoding) << c.name;
        EXPECT_EQ(source.refusal, "") << c.name;
    }
}

TEST(SourceText, WideFilesAreDecodedToUtf8)
{
    expectDecoded({
        {"UTF-16 LE with mark", wide(U"\uFEFF" + program, 2, false), utf8Mark + programUtf8, "UTF-16 LE"},
        {"UTF-16 BE with mark", wide(U"\uFEFF" + program, 2, true), utf8Mark + programUtf8, "UTF-16 BE"},
        {"UTF-32 LE with mark", wide(U"\uFEFF" + program, 4, false), utf8Mark + programUtf8, "UTF-32 LE"},
        {"UTF-32 BE with mark", wide(U"\uFEFF" + program, 4, true), utf8Mark + programUtf8, "UTF-32 BE"},
        {"UTF-16 LE without mark", wide(program, 2, false), programUtf8, "UTF-16 LE"},
        {"UTF-16 BE without mark", wide(program, 2, true), programUtf8, "UTF-16 BE"},
        {"UTF-32 LE without mark", wide(program, 4, false), programUtf8, "UTF-32 LE"},
        {"UTF-32 BE without mark", wide(program, 4, true), programUtf8, "UTF-32 BE"},
        {"UTF-16 mark alone", "\xFF\xFE", utf8Mark, "UTF-16 LE"},
        // UTF-8 and other bytes stay as they are, the mark included.
        {"UTF-8", programUtf8, programUtf8, ""},
        {"UTF-8 with mark", utf8Mark + programUtf8, utf8Mark + programUtf8, ""},
        {"bytes that are not UTF-8", "a\xFF\xFE", "a\xFF\xFE", ""},
        {"empty", "", "", ""},
        {"a zero byte further on", std::string("ab\0c", 4), std::string("ab\0c", 4), ""},
    });
}

// One unit with a zero byte beside it is no proof of wide text: a UTF-8 file with a zero byte as its first or
// second byte stays bytes (and ends at that byte), while wide text starting with a few ASCII characters, or
// with one followed by others below 256, is still decoded, and so is one where a character past U+00FF
// follows two of them.
TEST(SourceText, UnmarkedWideTextNeedsAPatternOverSeveralUnits)
{
    const std::string leadingZero = std::string("\0", 1) + programUtf8;
    const std::string secondZero = std::string("p\0", 2) + programUtf8.substr(1);
    expectDecoded({
        {"a zero byte first", leadingZero, leadingZero, ""},
        {"a zero byte second", secondZero, secondZero, ""},
        {"two zero bytes first", std::string("\0\0p\0", 4) + programUtf8, std::string("\0\0p\0", 4) + programUtf8, ""},
        {"one wide unit alone", std::string("p\0", 2), std::string("p\0", 2), ""},
        {"a zero byte in the third unit", std::string("pa\0ckage", 9), std::string("pa\0ckage", 9), ""},
        {"UTF-16 LE, two units", wide(U"ab", 2, false), "ab", "UTF-16 LE"},
        {"UTF-16 BE, Latin-1 after an ASCII letter", wide(U"//\u00e4\u00f6\n", 2, true), "//\xC3\xA4\xC3\xB6\n",
         "UTF-16 BE"},
        {"UTF-32 BE, three units", wide(U"a b", 4, true), "a b", "UTF-32 BE"},
        {"UTF-16 LE starting with a letter above 127", wide(U"\u00e4bcd", 2, false), wide(U"\u00e4bcd", 2, false), ""},
        {"UTF-16 LE, Japanese after three ASCII units", wide(U"// \u65E5\u672C\npackage p;\n", 2, false),
         "// \xE6\x97\xA5\xE6\x9C\xAC\npackage p;\n", "UTF-16 LE"},
        {"UTF-16 BE, Japanese after three ASCII units", wide(U"// \u65E5\u672C\npackage p;\n", 2, true),
         "// \xE6\x97\xA5\xE6\x9C\xAC\npackage p;\n", "UTF-16 BE"},
        {"UTF-16 LE, a character with a zero low byte after two units", wide(U"//\u4E00", 2, false),
         "//\xE4\xB8\x80", "UTF-16 LE"},
        {"UTF-32 LE, Japanese after two ASCII units", wide(U"//\u65E5", 4, false), "//\xE6\x97\xA5", "UTF-32 LE"},
        {"UTF-16 LE, Japanese after one ASCII unit", wide(U"/\u65E5", 2, false), wide(U"/\u65E5", 2, false), ""},
    });
    // The program behind a leading zero byte is not compiled: no tokens (the compilers of files refuse that).
    EXPECT_TRUE(tokenize(decodeSourceFile(leadingZero).text).empty());
}

// A wide text behind a UTF-8 mark, marked itself or not, is refused with one message naming what follows.
TEST(SourceText, Utf8MarkFollowedByWideTextIsRefused)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* encoding;
    } cases[] = {
        {"UTF-16 LE with its mark", utf8Mark + wide(U"\uFEFF" + program, 2, false), "UTF-16 LE"},
        {"UTF-16 BE with its mark", utf8Mark + wide(U"\uFEFF" + program, 2, true), "UTF-16 BE"},
        {"UTF-16 LE without a mark", utf8Mark + wide(program, 2, false), "UTF-16 LE"},
        {"UTF-16 BE without a mark", utf8Mark + wide(program, 2, true), "UTF-16 BE"},
        {"UTF-32 LE with its mark", utf8Mark + wide(U"\uFEFF" + program, 4, false), "UTF-32 LE"},
        {"UTF-32 BE without a mark", utf8Mark + wide(program, 4, true), "UTF-32 BE"},
    };
    for (const Case& c : cases) {
        const SourceFileText source = decodeSourceFile(c.bytes);
        EXPECT_EQ(source.refusal,
                  std::string("The file has a UTF-8 mark followed by ") + c.encoding + " text; save it as UTF-8")
            << c.name;
        EXPECT_EQ(source.text, "") << c.name;
    }
    // A zero byte after the mark is no wide text: bytes, as before.
    const std::string zeroAfterMark = utf8Mark + std::string("\0", 1) + programUtf8;
    EXPECT_EQ(decodeSourceFile(zeroAfterMark).refusal, "");
    EXPECT_EQ(decodeSourceFile(zeroAfterMark).text, zeroAfterMark);
}

TEST(SourceText, TextsNotValidInTheirEncodingAreRefusedNamingIt)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string refusal;
    } cases[] = {
        {"lone high surrogate", std::string("\xFF\xFE" "a\0\x00\xD8" "b\0", 8),
         "The file is not valid UTF-16 LE text (at byte 4); save it as UTF-8"},
        {"lone low surrogate", std::string("\xFE\xFF\0a\xDC\x00", 6),
         "The file is not valid UTF-16 BE text (at byte 4); save it as UTF-8"},
        {"odd byte count", std::string("\xFF\xFE" "a\0b", 5),
         "The file is not valid UTF-16 LE text (at byte 4); save it as UTF-8"},
        {"past U+10FFFF", std::string("\xFF\xFE\0\0" "a\0\0\0" "\0\0\x11\0", 12),
         "The file is not valid UTF-32 LE text (at byte 8); save it as UTF-8"},
        {"surrogate in UTF-32", std::string("\0\0\xFE\xFF" "\0\0\xD8\0", 8),
         "The file is not valid UTF-32 BE text (at byte 4); save it as UTF-8"},
    };
    for (const Case& c : cases) {
        const SourceFileText source = decodeSourceFile(c.bytes);
        EXPECT_EQ(source.refusal, c.refusal) << c.name;
        EXPECT_EQ(source.text, "") << c.name;
    }
}

// A decoded file compiles to the package its UTF-8 form gives, byte for byte.
TEST(SourceText, DecodedFileCompilesLikeItsUtf8Form)
{
    const auto utf8 = compileSnippet(utf8Mark + programUtf8);
    ASSERT_EQ(utf8.errorCount, 0);
    ASSERT_FALSE(utf8.packageText.empty());
    for (const bool bigEndian : {false, true}) {
        const auto decoded = compileSnippet(decodeSourceFile(wide(U"\uFEFF" + program, 2, bigEndian)).text);
        EXPECT_EQ(decoded.errorCount, 0);
        EXPECT_EQ(decoded.packageName, "wide");
        EXPECT_EQ(decoded.packageText, utf8.packageText) << bigEndian;
    }
}

// The source ends at its first zero byte; when more text follows, the program would lose it without a word. Both
// readers refuse such a source at the zero byte's place, and a compile of its tokens counts the same error, so
// no package is written from the text before it.
TEST(SourceText, ZeroByteWithTextAfterItIsRefusedAtItsPlace)
{
    const std::string program = "package t;\nfunction f()\nend\n";
    struct Case {
        const char* name;
        std::string source;
        int line;  // 0: compiled
        int position;
    } cases[] = {
        {"text after the zero byte", program + std::string("\0function g()\nend\n", 18), 4, 0},
        {"inside a line", std::string("package t;\nfunction f()\nend x\0y", 31), 3, 5},
        {"the second byte", std::string("p\0ackage p;\nfunction f()\n  return 1;\nend\n", 40), 1, 1},
        {"before a function", std::string("package q;\0\nfunction f()\n  return 1;\nend\n", 40), 1, 10},
        {"the first byte", std::string("\0", 1) + program, 1, 0},
        {"zero bytes only after it", program + std::string("\0\0\0", 3), 0, 0},
        {"no zero byte", program, 0, 0},
    };
    for (const Case& c : cases) {
        for (const SourceReading& reading : {readSourceText(c.source), readSourceFile(c.source)}) {
            if (c.line == 0) {
                EXPECT_EQ(reading.refusal, "") << c.name;
                EXPECT_FALSE(reading.tokens.empty()) << c.name;
                continue;
            }
            EXPECT_EQ(reading.refusal, "The source holds a NUL byte with more text after it; remove the NUL byte")
                << c.name;
            EXPECT_EQ(reading.line, c.line) << c.name;
            EXPECT_EQ(reading.position, c.position) << c.name;
            EXPECT_TRUE(reading.tokens.empty()) << c.name;
        }
        const auto result = compileSnippet(c.source);
        EXPECT_EQ(result.errorCount, c.line == 0 ? 0 : 1) << c.name;
        EXPECT_EQ(result.packageText.empty(), c.line != 0) << c.name;
        if (c.line == 0) {
            EXPECT_EQ(result.warnings(), std::vector<std::string>{}) << c.name;
            continue;
        }
        ASSERT_FALSE(result.messages.empty()) << c.name;
        EXPECT_FALSE(result.messages[0].warning) << c.name;
        EXPECT_EQ(result.messages[0].text, "The source holds a NUL byte with more text after it; remove the NUL byte")
            << c.name;
        EXPECT_EQ(result.messages[0].line, c.line) << c.name;
        EXPECT_EQ(result.messages[0].position, c.position) << c.name;
    }
}

// A wide mark before text of another encoding decodes to characters the lexer passes over (pairs of ASCII
// bytes are valid UTF-16 units), and so does text taken for wide on the pattern of two zero bytes in its first
// four: the decoded text holds no program and is refused naming the encoding, instead of compiling into an
// empty package. Wide texts that hold a program, with or without their mark, are read.
TEST(SourceText, WideTextHoldingNoProgramIsRefused)
{
    // An even number of bytes, so that every case decodes without a unit cut short.
    const std::string utf8 = "package p;\nfunction f()\n  return 1;\nend\n";
    ASSERT_EQ(utf8.size() % 2, 0u);
    const std::u32string text = U"package p;\nfunction f()\n  return 1;\nend\n";
    struct Case {
        const char* name;
        std::string bytes;
        const char* encoding;
    } cases[] = {
        {"UTF-16 LE mark before UTF-8", "\xFF\xFE" + utf8, "UTF-16 LE"},
        {"UTF-16 BE mark before UTF-8", "\xFE\xFF" + utf8, "UTF-16 BE"},
        {"UTF-16 LE mark before UTF-16 BE", "\xFF\xFE" + wide(text, 2, true), "UTF-16 LE"},
        {"UTF-16 BE mark before UTF-16 LE", "\xFE\xFF" + wide(text, 2, false), "UTF-16 BE"},
        {"two zero bytes in the first four before UTF-8", std::string("p\0a\0", 4) + utf8.substr(2), "UTF-16 LE"},
        {"a UTF-16 LE comment alone", wide(U"\uFEFF// nothing here\n", 2, false), "UTF-16 LE"},
    };
    for (const Case& c : cases) {
        const SourceReading reading = readSourceFile(c.bytes);
        EXPECT_EQ(reading.refusal,
                  std::string("The file read as ") + c.encoding + " text holds no package and no function; save it as UTF-8")
            << c.name;
        EXPECT_EQ(reading.line, 1) << c.name;
        EXPECT_EQ(reading.position, 1) << c.name;
        EXPECT_TRUE(reading.tokens.empty()) << c.name;
    }
    for (const int unit : {2, 4})
        for (const bool bigEndian : {false, true})
            for (const bool marked : {false, true}) {
                const SourceReading reading = readSourceFile(wide(marked ? U"\uFEFF" + program : program, unit, bigEndian));
                EXPECT_EQ(reading.refusal, "") << unit << bigEndian << marked;
                ASSERT_FALSE(reading.tokens.empty()) << unit << bigEndian << marked;
                EXPECT_EQ(std::string(reading.tokens[0].text), "package") << unit << bigEndian << marked;
            }
    // A wide mark alone is an empty file, as an empty UTF-8 file is: no tokens, no refusal.
    for (const char* mark : {"\xFF\xFE", "\xFE\xFF"}) {
        const SourceReading empty = readSourceFile(mark);
        EXPECT_EQ(empty.refusal, "");
        EXPECT_TRUE(empty.tokens.empty());
    }
    // A text handed in is not decoded: its bytes are read as they are.
    EXPECT_EQ(readSourceText("\xFF\xFE" + utf8).refusal, "");
}

}  // namespace
