// Parameter blocks against openssl enc: blocks written here decrypt there and the other way round, in every
// framing the readers accept; the no-key settings of the environment; the line-start rule of tagged values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/crypto/crypto_test_support.h"
#include "ulmo/legacy_codecs.h"
#include "ulmo/parameter_blocks.h"

namespace {

// Checks that parameter blocks written by the program open with the openssl command and that
// blocks made by openssl open here. A block is base64 over a 16-byte IV followed by the
// ciphertext: decoded removes the base64, opensslDecrypt splits off the IV, and readBack goes the
// program's own way through parameterBlockBytes and aes_cbc_decrypt. The tests without a key text
// depend on the environment, whose key must equal this constant and whose pass phrase must be
// "fjord".
const std::string kTestKeyHex = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";  // CMakeLists

// A decoding failure is recorded but does not stop the test; the caller goes on with whatever
// bytes came back.
std::string decoded(const std::string& base64) {
    bool failed = false;
    std::string bytes = base64_decode(base64, failed);
    EXPECT_FALSE(failed) << base64;
    return bytes;
}

// openssl's decryption of a block's bytes under a hex key, the IV taken from the block.
std::string opensslDecrypt(const std::string& blockBytes, const std::string& hexKey) {
    // The block needs at least 16 bytes: substr(16) throws std::out_of_range on a shorter one.
    return cryptotest::shell("openssl enc -d -aes-256-cbc -K " + hexKey + " -iv " + hexEncode(blockBytes.substr(0, 16)),
                             blockBytes.substr(16));
}

// An invalid block is recorded as a failure and never reaches the decryption; the empty result
// then differs from the expected text as well.
std::string readBack(const std::string& text, const std::string& key) {
    const BlockBytes block = parameterBlockBytes(text);
    EXPECT_TRUE(block.valid) << text;
    return block.valid ? aes_cbc_decrypt(key, block.ciphertext, block.iv) : std::string();
}

const std::string kPlain = "ENDPOINT-URL:http://127.0.0.1/x\rUSER:anne\rPASSWORD:s&<cret";

}  // namespace

TEST(ParameterBlocks, AKeyTextBlockDecryptsWithOpensslUnderTheSampleHexKey) {
    const std::string hexKey = phpSampleForOption("k", "hex");
    // ASSERT, because the text goes into a shell command next: an error message in place of the 64
    // digits must not get that far.
    ASSERT_EQ(hexKey.size(), 64u);
    // A null description asks for the bare base64; a pointer, even to an empty text, asks for the
    // framed form.
    const std::string block = writeParameterBlock(kPlain, "k", nullptr);
    const std::string bytes = decoded(block);
    EXPECT_EQ(opensslDecrypt(bytes, hexKey), kPlain);
    // The IV is derived from the pass phrase along with the key, which is why writing the same
    // text twice gives the same block.
    EXPECT_EQ(hexEncode(bytes.substr(0, 16)), hexEncode(derive_key_from_passphrase("k").iv));
    EXPECT_EQ(writeParameterBlock(kPlain, "k", nullptr), block);  // deterministic
}

TEST(ParameterBlocks, AnOpensslBlockReadsBackInEveryFraming) {
    const std::string hexKey = phpSampleForOption("k", "HEX");
    // A random IV, so the text only reads back if the reader takes the IV from the block instead
    // of deriving it from the pass phrase.
    const std::string iv = cryptotest::shell("openssl rand 16");
    const std::string plain = kPlain + std::string(200, '.');  // more than one base64 line
    const std::string bytes =
        iv + cryptotest::shell("openssl enc -aes-256-cbc -K " + hexKey + " -iv " + hexEncode(iv), plain);
    const std::string wrapped = base64_encode(bytes);
    // Without a line feed `wrapped` and `oneLine` would be equal, and the cases below would no
    // longer cover both layouts.
    ASSERT_NE(wrapped.find('\n'), std::string::npos);
    std::string oneLine = wrapped;
    std::erase(oneLine, '\n');
    const std::string key = derive_key_from_passphrase("k").key;
    const std::vector<std::string> texts = {
        wrapped,
        oneLine,
        framedParameterBlock("Service login", wrapped),
        framedParameterBlock("", wrapped),
        "text before\r" + framedParameterBlock("d", wrapped) + "\rtext after",
        "d\r========== PARAMETERE =========\r" + wrapped + "\r======= SLUTT PARAMETERE ======\rafter",
        "d\r========== PARAMETERS =========\r" + oneLine + "\r======= END PARAMETERS ======",
    };
    for (const std::string& text : texts) EXPECT_EQ(readBack(text, key), plain) << text;
}

TEST(ParameterBlocks, FramedFormAndPhpSamples) {
    const std::string emptyDescription;
    const std::string framed = writeParameterBlock("x", "k", &emptyDescription);
    // The empty description still leaves its carriage return in front of the marker. rfind with
    // position 0 tests for a prefix.
    EXPECT_EQ(framed.rfind("\r========== PARAMETERS =========\r", 0), 0u);
    // The 30 characters are the carriage return and the 29 of the end marker.
    EXPECT_EQ(framed.substr(framed.size() - 30), "\r======= END PARAMETERS ======");
    const std::string hexKey = phpSampleForOption("k", "HEX");
    EXPECT_EQ(phpDecryptSample("[HEXKEY]").size(), 343u);
    EXPECT_EQ(phpEncryptSample("[HEXKEY]").size(), 309u);
    // Together with a key text these two words are commands: the result is a PHP sample holding
    // the hex key, not an encrypted block.
    EXPECT_EQ(writeParameterBlock("PHPENC", "k", nullptr), phpEncryptSample(hexKey));
    EXPECT_EQ(writeParameterBlock("PHPDEC", "k", nullptr), phpDecryptSample(hexKey));
    EXPECT_EQ(phpSampleForOption("k", "decrypt"), phpDecryptSample(hexKey));
    EXPECT_NE(phpEncryptSample(hexKey).find("    $key = \"" + hexKey + "\";\r"), std::string::npos);
    EXPECT_EQ(phpSampleForOption("k", "Both"), "ERROR: Invalid option applied (Should be ENCRYPT, DECRYPT, or HEX");
}

// The environment of this test sets the key and the pass phrase (CMakeLists.txt).
TEST(ParameterBlocks, NoKeyBlocksUseTheSettings) {
    const std::string block = writeParameterBlock("PHPENC", "", nullptr);  // no key text: encrypted like any text
    const std::string bytes = decoded(block);
    EXPECT_EQ(opensslDecrypt(bytes, kTestKeyHex), "PHPENC");
    // Key and IV come from two settings: the key is the configured hex value itself, the IV is
    // derived from the pass phrase.
    EXPECT_EQ(hexEncode(bytes.substr(0, 16)), hexEncode(derive_key_from_passphrase("fjord").iv));
    EXPECT_EQ(writeParameterBlock("PHPENC", "", nullptr), block);
    EXPECT_EQ(readBack(block, defaultParameterKey()), "PHPENC");
}

TEST(ParameterBlocks, HostileBlocks) {
    // An end marker at the very start of the rest fails the call.
    EXPECT_THROW(parameterBlockBytes("======= END PARAMETERS ======"), std::out_of_range);
    // Only a carriage return stands between the two markers here. With "YW" between them, as in
    // the cases below, the call returns an invalid block instead of throwing.
    EXPECT_THROW(parameterBlockBytes("a========== PARAMETERS =========\r======= END PARAMETERS ======"),
                 std::out_of_range);
    struct Case {
        std::string text;
        bool decodeFailed;
    };
    // decodeFailed tells text that is no base64 from text that decodes to fewer than 16 bytes. The
    // 20 "A" alone would decode to 15 bytes; the "*" after them makes it a decoding failure.
    const std::vector<Case> invalid = {
        {"", false},
        {"YWJj", false},  // three bytes: no whole IV
        {std::string(20, 'A') + "*", true},
        {"x========== PARAMETERS =========", false},  // the marker at the very end
        {"d\r========== PARAMETERS =========\rYW\r======= END PARAMETERS ======", false},
        {std::string(1, '\0') + "\xff\xfe", true},
    };
    for (const Case& c : invalid) {
        const BlockBytes block = parameterBlockBytes(c.text);
        EXPECT_FALSE(block.valid) << c.text;
        EXPECT_EQ(block.decodeFailed, c.decodeFailed) << c.text;
    }
    // Exactly an IV: an empty ciphertext, an empty plain text.
    const BlockBytes ivOnly = parameterBlockBytes(base64_encode(std::string(16, 'i')));
    EXPECT_TRUE(ivOnly.valid);
    EXPECT_EQ(ivOnly.ciphertext, "");
}

TEST(ParameterBlocks, TaggedValuesStartALine) {
    struct Case {
        std::string text, key, value;
    };
    // A plain search for "USER:" would stop inside "BASICAUTH-USER:a" and give "a". A carriage
    // return or a line feed may come before a key, but only a carriage return ends a value. A
    // missing key and an empty value both give an empty string.
    const std::vector<Case> cases = {
        {"BASICAUTH-USER:a\rUSER:b", "USER", "b"},
        {"BASICAUTH-USER:a\rUSER:b", "BASICAUTH-USER", "a"},
        {"BASICAUTH-USER:a\rUSER:b", "PASSWORD", ""},
        {"USER: blank first\r", "USER", " blank first"},
        {"X:1\nUSER:lf\nNEXT:2", "USER", "lf\nNEXT:2"},  // runs to the next CR
        {"XUSER:no\r", "USER", ""},
        {"USER:", "USER", ""},
        {"A:1\r\nUSER:crlf", "USER", "crlf"},
    };
    for (const Case& c : cases) EXPECT_EQ(extract_tagged_value(c.text, c.key), c.value) << c.text << " / " << c.key;
}
