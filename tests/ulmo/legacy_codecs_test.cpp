// The legacy codecs against their edge cases and against openssl: base64 with its padding rules, hex, AES
// sizes and bad padding, and the pass-phrase key against an EVP_BytesToKey computed here from SHA-1.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <functional>
#include <string>

using namespace std::string_literals;

#include "common/vuvavize_exception.h"
#include "tests/crypto/crypto_test_support.h"
#include "ulmo/legacy_codecs.h"

namespace {

// Compares the codecs with fixed answers and with a second way of computing the same result: the
// openssl command for AES, and a derivation built on plain SHA-1 for pass-phrase keys. The hash
// helper returns the 20 raw digest bytes, which bytesToKeyByHand chains into key material; codeOf
// turns a thrown error into a number the tests can compare. The tests share no state, so they may
// run in any order.
std::string sha1(const std::string& bytes) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return std::string(reinterpret_cast<char*>(digest), SHA_DIGEST_LENGTH);
}

// OpenSSL's key derivation written out: D_i = SHA1^5(D_{i-1} || pass), concatenated to 48 bytes.
DerivedKey bytesToKeyByHand(const std::string& passPhrase) {
    // `previous` starts empty, so the first block is a hash of the pass phrase alone.
    std::string material, previous;
    // Each block adds 20 bytes, so the size goes 20, 40, 60 and the loop stops after three blocks;
    // the last 12 bytes stay unused.
    while (material.size() < 48) {
        std::string block = sha1(previous + passPhrase);
        // The hash above is the first of the five, so this loop adds four.
        for (int round = 1; round < 5; ++round) block = sha1(block);
        material += block;
        previous = block;
    }
    // The key ends 12 bytes into the second block; the IV is that block's last 8 bytes and the
    // first 8 of the third.
    return {material.substr(0, 32), material.substr(32, 16)};
}

// Gives 0 when the work throws nothing. Another exception type passes through and fails the
// calling test.
int32_t codeOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const VUVavize_Exception& e) {
        return e.errorCode();
    }
    return 0;
}

}  // namespace

TEST(LegacyCodecs, Base64EncodingLayout) {
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("abc"), "YWJj");
    // 54 bytes make 18 groups of four characters, a full line of 72 with no line feed after it;
    // the 55th byte below brings the break.
    EXPECT_EQ(base64_encode(std::string(54, 'x')).size(), 72u);
    const std::string wrapped = base64_encode(std::string(55, 'x'));
    EXPECT_EQ(wrapped.substr(72), "\neA==");
}

TEST(LegacyCodecs, Base64DecodingRules) {
    struct Case {
        std::string text, bytes;
        bool failed;
    };
    // "YW,j" has the values 24, 22, 0 and 35, whose bits regroup to 0x61, 0x60 and 0x23. The fifth
    // character of "YWJjY" carries six bits, too few for a byte, so the whole text fails and no
    // bytes come back.
    const std::vector<Case> cases = {
        {"YWJj", "abc", false},
        {" YWJj\r\n", "abc", false},
        {"YW Jj", "abc", false},
        {"YWJj==", "abc", false},
        {"YWI", "ab", false},
        {"YWI=", "ab", false},
        {"YWI,", "ab", false},    // "," pads like "="
        {"YWI,,", "ab", false},
        {"YW,j", "a`#", false},  // an inner "," is the value 0
        {"-_-_", "\xfb\xff\xbf", false},                // the URL-safe alphabet
        {"+/+/", "\xfb\xff\xbf", false},
        {"YWJjY", "", true},
        {"YW*j", "", true},
        {"", "", false},
        {" \r\n==", "", false},
    };
    for (const Case& c : cases) {
        bool failed = false;
        EXPECT_EQ(base64_decode(c.text, failed), c.bytes) << c.text;
        EXPECT_EQ(failed, c.failed) << c.text;
    }
}

TEST(LegacyCodecs, HexBothWays) {
    // The "s" suffix keeps the length; as a plain C string the literal would end at its leading
    // zero byte.
    EXPECT_EQ(hexEncode("\x00\xab\xff"s), "00ABFF");
    EXPECT_EQ(hexDecode("00abFF"), std::string("\x00\xab\xff", 3));
    EXPECT_THROW(hexDecode("0g"), std::invalid_argument);
    EXPECT_THROW(hexDecode("abc"), std::invalid_argument);
    EXPECT_EQ(text_to_hex("æ"), "C3A6");
    // Each byte is complemented before printing: C3 becomes 3C and A6 becomes 59.
    EXPECT_EQ(text_to_inverted_hex("æ"), "3C59");
    EXPECT_EQ(text_to_inverted_hex("A"), "BE");
    EXPECT_EQ(text_to_hex(""), "");
    EXPECT_EQ(sha512_hex("abc"),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
              "454d4423643ce80e2a9ac94fa54ca49f");
}

TEST(LegacyCodecs, AesSizesAgreeWithOpenssl) {
    const std::string key = hexDecode(std::string(64, '7'));
    const std::string iv = hexDecode(std::string(32, '1'));
    for (size_t length : {0u, 1u, 15u, 16u, 17u, 100u}) {
        const std::string plain(length, 'p');
        const std::string cipher = aes_cbc_encrypt(key, plain, iv);
        // Padding adds 1 to 16 bytes, so a full block grows by another: 15 gives 16, 16 gives 32,
        // 100 gives 112.
        EXPECT_EQ(cipher.size(), 16 * (length / 16 + 1));
        EXPECT_EQ(cipher, cryptotest::shell("openssl enc -aes-256-cbc -K " + std::string(64, '7') + " -iv " +
                                                std::string(32, '1'),
                                            plain));
        EXPECT_EQ(aes_cbc_decrypt(key, cipher, iv), plain);
    }
    EXPECT_EQ(aes_cbc_decrypt(key, "", iv), "");
}

// Bad padding is an error now: a wrong key, damaged data, a length that is not a multiple of 16.
TEST(LegacyCodecs, DecryptionChecksThePadding) {
    const std::string key = hexDecode(cryptotest::opensslMessageKey + cryptotest::opensslMessageKey);
    const std::string message = cryptotest::shell("openssl enc -aes-256-cbc -K " + cryptotest::opensslMessageKey +
                                                      cryptotest::opensslMessageKey + " -iv " + std::string(32, '0'),
                                                  "The quick brown fox");
    const std::string iv(16, '\0');
    EXPECT_EQ(aes_cbc_decrypt(key, message, iv), "The quick brown fox");
    std::string wrongKey = key;
    // One flipped key bit turns the last block into unrelated bytes. Key and message are fixed, so
    // every run meets the same bytes.
    wrongKey[0] ^= 1;
    EXPECT_EQ(codeOf([&] { aes_cbc_decrypt(wrongKey, message, iv); }), kDecryptionFailed);
    // The 19 characters encrypt to 32 bytes; a cut at 20 leaves a partial block.
    EXPECT_EQ(codeOf([&] { aes_cbc_decrypt(key, message.substr(0, 20), iv); }), kDecryptionFailed);
    std::string damaged = message;
    // The last block holds the padding, so damage there shows up in the padding check.
    damaged.back() ^= 0x55;
    EXPECT_EQ(codeOf([&] { aes_cbc_decrypt(key, damaged, iv); }), kDecryptionFailed);
}

TEST(LegacyCodecs, PassPhraseKeyIsEvpBytesToKeyWithFiveRounds) {
    for (const std::string passPhrase : {"", "k", "a longer pass phrase with æøå"}) {
        const DerivedKey derived = derive_key_from_passphrase(passPhrase);
        const DerivedKey expected = bytesToKeyByHand(passPhrase);
        EXPECT_EQ(hexEncode(derived.key), hexEncode(expected.key)) << passPhrase;
        EXPECT_EQ(hexEncode(derived.iv), hexEncode(expected.iv)) << passPhrase;
    }
    // A key text of 64 hex digits is a pass phrase too.
    EXPECT_NE(hexEncode(derive_key_from_passphrase(std::string(64, 'A')).key), std::string(64, 'A'));
}
