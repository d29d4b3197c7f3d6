// The base64, base64url, base32 and hex codecs, against coreutils and openssl on the same bytes.
#include <stdexcept>
#include <string>
#include <vector>

#include "ZEV_Crypto/codecs.h"
#include "crypto_test_support.h"

namespace {

using cryptotest::shell;
using cryptotest::withoutFinalLineFeed;

// Steps through the byte values in a fixed, scattered order: 11, 48, 85 and so on. As 37 is odd,
// the first 256 bytes contain each value once.
std::string allBytes(size_t count) {
    std::string bytes;
    for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
    return bytes;
}

// Returns "no error" when the text decodes, so a bad text that gets accepted fails the comparison.
std::string decodeError(const std::string& text) {
    try {
        base64DecodeText(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// RFC 4648's vectors and longer byte runs; every line width of the wrapped form is checked by coreutils.
const std::vector<std::string> inputs = {"", "f", "fo", "foo", "foob", "fooba", "foobar", allBytes(54), allBytes(55),
                                         allBytes(256), allBytes(1000)};

TEST(Base64Codecs, EncodeAndDecodeEqualCoreutils) {
    // Both tables follow the first seven entries of inputs in order, which is why the loop reads
    // them just for i < 7.
    const char* rfc64[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
    const char* rfc32[] = {"", "MY======", "MZXQ====", "MZXW6===", "MZXW6YQ=", "MZXW6YTB", "MZXW6YTBOI======"};
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& bytes = inputs[i];
        SCOPED_TRACE("input " + std::to_string(i));
        const std::string wrapped = base64EncodeWrapped(bytes);
        // coreutils ends its wrapped output with a line feed and base64EncodeWrapped does not, so
        // that one is removed before comparing.
        EXPECT_EQ(wrapped, withoutFinalLineFeed(shell("base64 -w 72", bytes)));
        EXPECT_EQ(Base64_Encode(bytes, 0), wrapped);
        EXPECT_EQ(base64EncodeLine(bytes), withoutFinalLineFeed(shell("base64 -w 0", bytes)));
        std::string url = withoutFinalLineFeed(shell("basenc --base64url -w 0", bytes));
        // Option 3 writes no padding, so the expected text is cut at the first "="; without one,
        // find gives npos and substr keeps the whole text.
        EXPECT_EQ(Base64_Encode(bytes, 3), url.substr(0, url.find('=')));
        const std::string base32 = base32Encode(bytes);
        EXPECT_EQ(base32, withoutFinalLineFeed(shell("base32 -w 0", bytes)));
        if (i < 7) {
            EXPECT_EQ(base64EncodeLine(bytes), rfc64[i]);
            EXPECT_EQ(base32, rfc32[i]);
        }
        EXPECT_EQ(base64DecodeText(wrapped), bytes);
        EXPECT_EQ(base64DecodeText(base64EncodeLine(bytes)), bytes);
        EXPECT_EQ(base64DecodeText(wrapped.substr(0, wrapped.find('='))), bytes) << "without padding";
        EXPECT_EQ(base32Decode(base32), bytes);
        // The opposite direction: coreutils has to read our wrapped text.
        EXPECT_EQ(shell("base64 -d", wrapped), bytes);
    }
}

TEST(Base64Codecs, LineLayouts) {
    // 54 bytes fill one line of 72 characters exactly, and no line feed follows. One byte more
    // adds a line feed and a group of four, which makes 77.
    EXPECT_EQ(Base64_Encode(allBytes(54), 0).size(), 72u);
    const std::string two = Base64_Encode(allBytes(55), 0);
    ASSERT_EQ(two.size(), 77u);
    EXPECT_EQ(two[72], '\n');
    EXPECT_EQ(two.substr(75), "==");
    // The bits of FB FF split into 62, 63 and 60, so the first two characters are the ones in
    // which the alphabets differ: "+/" against "-_".
    EXPECT_EQ(Base64_Encode("\xFB\xFF", 1), "+/8=");
    EXPECT_EQ(Base64_Encode("\xFB\xFF", 3), "-_8");
    // Option 2 keeps the wrapped form's line feeds.
    const std::string urlWrapped = Base64_Encode(std::string(60, '\xFB'), 2);
    EXPECT_EQ(urlWrapped[72], '\n');
    EXPECT_EQ(urlWrapped.find_first_of("+/="), std::string::npos);
    // The inner handler checks the message and throws again, so that EXPECT_THROW can check the
    // type.
    for (int option : {4, -1})
        EXPECT_THROW(
            try { Base64_Encode("x", option); } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Invalid option in 'Base64_Encode' function");
                throw;
            },
            std::runtime_error);
    // The OpenSSL filter: 64-character lines, each ended by a line feed; or one line.
    const std::string bytes = allBytes(100);
    // 100 bytes make 136 characters, so three lines of 64, 64 and 8. Unlike the wrapped form, the
    // last one ends in a line feed as well.
    const std::string filtered = base64EncodeBio(bytes, false);
    EXPECT_EQ(filtered, shell("openssl base64", bytes));
    EXPECT_EQ(filtered.substr(64, 1), "\n");
    EXPECT_EQ(filtered.back(), '\n');
    EXPECT_EQ(base64EncodeBio(bytes, true), base64EncodeLine(bytes));
    EXPECT_EQ(base64EncodeBio("", false), "");
}

// The size known before encoding is the size of the text made, line feeds and padding counted, for every
// layout and every length around the line and group boundaries.
TEST(Base64Codecs, EncodedSizeIsTheSizeOfTheText) {
    // Up to 400 bytes means lines of 72 characters ending at 54, 108, 162 bytes and so on, each
    // passed with all three remainders of a group.
    for (int32_t option = 0; option <= 3; ++option)
        for (size_t n = 0; n <= 400; ++n)
            EXPECT_EQ(base64EncodedSize(n, option), Base64_Encode(allBytes(n), option).size()) << option << "/" << n;
    // Lengths past what memory holds are counted without overflow: 4 characters per 3 bytes, a line feed per 72.
    EXPECT_EQ(base64EncodedSize(uint64_t{3} << 40, 1), uint64_t{4} << 40);
    // 54 bytes fill a line, so this makes 2^30 full lines with a line feed between them but none
    // after the last, hence the -1.
    EXPECT_EQ(base64EncodedSize(uint64_t{54} << 30, 0), (uint64_t{72} << 30) + (uint64_t{1} << 30) - 1);
}

TEST(Base64Codecs, DecoderRules) {
    const std::string bytes = allBytes(120);
    const std::string wrapped = base64EncodeWrapped(bytes);
    ASSERT_NE(wrapped.find('\n'), std::string::npos);
    EXPECT_EQ(base64DecodeText(wrapped), bytes);
    // Whitespace is skipped before a group, at the start as well as between two groups.
    EXPECT_EQ(base64DecodeText(" Zm9v\r\n\tYmFy"), "foobar");
    EXPECT_EQ(base64DecodeText("="), "");
    EXPECT_EQ(base64DecodeText("=="), "");
    EXPECT_EQ(base64DecodeText(""), "");
    // Z, m, = and v count as 25, 38, 0 and 47, which make the bytes 66 60 2F, that is "f`/".
    EXPECT_EQ(base64DecodeText("Zm=v"), std::string("f`/")) << "an inner = counts as 0";
    const std::string bad = "attempt to decode a value not in base64 char set";
    // After the last group nothing may follow, not even the whitespace allowed earlier. A single
    // leftover character, a foreign character and a surplus "===" give the same error.
    for (const std::string& text : {wrapped + "\n", std::string("Zm9v "), std::string("Zm9vY"), std::string("Zm9*"),
                                    std::string("Zm9v===")})
        EXPECT_EQ(decodeError(text), bad) << text;
}

TEST(Base32Codecs, PaddingAndStops) {
    // A5 is 10100 101 in bits; filled up with zeros, the second part is 10100 as well, so both
    // characters are U (20).
    EXPECT_EQ(base32Encode("\xA5"), "UU======");
    EXPECT_EQ(base32Decode("UU======"), "\xA5");
    EXPECT_EQ(base32Decode("UU"), "\xA5");
    // 20 bytes are 160 bits, exactly 32 characters of five bits, so there is no padding.
    EXPECT_EQ(base32Encode(std::string(20, '\0')).size(), 32u);
    // Decoding stops at the first character outside the upper-case alphabet and skips "=".
    EXPECT_EQ(base32Decode("mzxw6ytb"), "");
    // The first eight characters give "fooba"; the 1 ends the decoding without an error, and the
    // rest is ignored.
    EXPECT_EQ(base32Decode("MZXW6YTB1MZXW6"), "fooba");
    EXPECT_EQ(base32Decode("MZ=XW6YTB"), "fooba");
}

TEST(HexCodec, BothCasesAndErrors) {
    EXPECT_EQ(bytesToHex(std::string("\x00\xAB\xff", 3), true), "00ABFF");
    EXPECT_EQ(bytesToHex(std::string("\x00\xAB\xff", 3), false), "00abff");
    EXPECT_EQ(hexToBytes("00aBFf"), std::string("\x00\xAB\xFF", 3));
    // An odd number of digits, a letter past f, and a space, which number parsers often skip but
    // this decoder refuses.
    for (const char* text : {"abc", "0g", " 1"})
        EXPECT_THROW(
            try { hexToBytes(text); } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "Invalid hex input");
                throw;
            },
            std::invalid_argument);
}

}  // namespace
