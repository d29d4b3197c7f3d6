// The tree's one UTF-8 decoder reads every byte pattern as Python's decoder does, well-formed and broken alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/utf8_check.h"
#include "common/utf8_decoder.h"
#include "common/utf8_encoder.h"

namespace {

// An empty text becomes a quoted '' so that the shell still passes an argument for it; without
// that, the output lines would no longer match the texts by index. The unsigned loop variable
// keeps bytes from 0x80 up at two digits.
std::string hexOf(const std::string& bytes) {
    std::string out;
    char two[3];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out.empty() ? std::string("''") : out;
}

// Every text decoded by python3 with bad sequences replaced, one line of code points (hex) a text.
std::vector<std::string> pythonCodePoints(const std::vector<std::string>& texts) {
    // The script sits between single quotes and therefore uses double quotes only. Passing the
    // texts as hex keeps quotes, zero bytes and broken sequences away from the shell.
    std::string command = "/usr/bin/python3 -c 'import sys\n"
                          "for a in sys.argv[1:]:\n"
                          "    print(\" \".join(\"%x\" % ord(c) for c in bytes.fromhex(a).decode(\"utf-8\", \"replace\")))\n'";
    for (const std::string& text : texts) command += " " + hexOf(text);
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    // The empty result then fails the caller's size check.
    if (pipe == nullptr) return {};
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << output;
    std::vector<std::string> lines;
    // One entry for each line feed; an empty line still counts, so the lines stay in step with the
    // arguments.
    for (size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(output.substr(start, end - start));
    return lines;
}

// Writes the code points as the Python script prints them, in lower-case hex with single spaces
// between, so the two strings can be compared directly.
std::string ourCodePoints(const std::string& text) {
    std::string out;
    char code[16];
    for (size_t at = 0; at < text.size();) {
        const Utf8Character character = decodeUtf8At(text, at);
        // A broken sequence also has to consume at least one byte, since the loop moves on by this
        // length.
        EXPECT_GE(character.length, 1u);
        at += character.length;
        std::snprintf(code, sizeof code, "%s%x", out.empty() ? "" : " ", static_cast<unsigned>(character.codePoint));
        out += code;
    }
    return out;
}

TEST(Utf8Decoder, ReadsEveryPatternAsPythonDoes) {
    std::vector<std::string> texts = {
        "plain", "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",  // well-formed
        "\xE2\x82", "a\xC3", "\xF0\x9F\x98",                                                   // cut short
        "\x80", "x\x80\x80y", "\xBF",                                                          // stray continuations
        "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF",                            // overlong
        "\xED\xA0\x80", "\xED\xBF\xBFz",                                                       // surrogates
        "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF\xFE",                                    // past U+10FFFF, no lead
        "\xE2\x28\xA1", "\xF0\x9F\x28\x80", "\xE2\x82\xC3\xA9",                                // broken inside
    };
    for (int byte = 0x80; byte <= 0xFF; ++byte) {  // every lead and continuation byte alone and before others
        // The tail completes some leads and breaks others: E2 80 80 80 is U+2000 and a stray byte,
        // while C3 80 80 80 is U+00C0 and two stray bytes.
        texts.push_back(std::string(1, static_cast<char>(byte)) + "\x80\x80\x80");
        texts.push_back(std::string(1, static_cast<char>(byte)) + "\xBF\xBF");
    }
    const std::vector<std::string> expected = pythonCodePoints(texts);
    // ASSERT, because the loop below indexes expected by the position in texts.
    ASSERT_EQ(expected.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(ourCodePoints(texts[i]), expected[i]) << hexOf(texts[i]);
        // The well-formedness check agrees with the decoder: the text is whole exactly when nothing was replaced.
        const bool whole = invalidUtf8Offset(texts[i]) == std::string_view::npos;
        // Searching for "fffd" works because none of the texts spells U+FFFD itself.
        EXPECT_EQ(whole, expected[i].find("fffd") == std::string::npos) << hexOf(texts[i]);
    }
}

TEST(Utf8Decoder, UnitsForWideTextReplaceOrSkipBadSequences) {
    EXPECT_EQ(decodeUtf8ToUtf16("a\xF0\x9F\x98\x80" "b", false), u"a\U0001F600b");
    // The cut-off E2 82 gives one replacement, but ED A0 80 gives three, since A0 may not follow
    // ED and each byte is then bad by itself. The literal is split before "b" because b would
    // otherwise be read as another hex digit of the escape.
    EXPECT_EQ(decodeUtf8ToUtf16("\xE2\x82" "b\xED\xA0\x80", false), u"\uFFFDb\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(decodeUtf8ToUtf16("\xE2\x82" "b\xC0\xAF", true), u"b");
    std::string back;
    // Encodes characters of two, three and four bytes and decodes them again; the last one takes a
    // surrogate pair in UTF-16.
    for (char32_t c : {U'\u00E9', U'\u20AC', U'\U0001F600'}) appendUtf8(back, c);
    EXPECT_EQ(decodeUtf8ToUtf16(back, false), u"\u00E9\u20AC\U0001F600");
}

}  // namespace
