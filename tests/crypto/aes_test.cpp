// AES-CBC messages against openssl enc, and the key rules.
#include <openssl/evp.h>

#include <stdexcept>
#include <string>

#include "ZEV_Crypto/aes.h"
#include "ZEV_Crypto/codecs.h"
#include "crypto_test_support.h"

namespace {

using cryptotest::shell;

// The index is the method number; the matching key length in bytes is 16 + 8 * method.
const char* const cipherNames[] = {"aes-128-cbc", "aes-192-cbc", "aes-256-cbc"};


// Gives the exception's text, or "no error" when nothing is thrown, so a call that wrongly
// succeeds fails the comparison with a readable message.
template <typename Call>
std::string messageOf(Call call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// EVP_BytesToKey with SHA-1, no salt, count 5, written out: D1 = SHA1^5(data), Di = SHA1^5(Di-1 || data).
std::string bytesToKey(const std::string& passPhrase, size_t keyLength) {
    auto sha1 = [](const std::string& bytes) {
        unsigned char digest[20];
        unsigned int length = 0;
        EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
        return std::string(reinterpret_cast<char*>(digest), length);
    };
    std::string material, block;
    // A SHA-1 block has 20 bytes, so a 16-byte key needs one block, while 24 and 32 bytes need
    // two, cut from 40. The block starts out empty, so the first one hashes the pass phrase alone
    // and the second is chained to it.
    while (material.size() < keyLength) {
        block = sha1(block + passPhrase);
        // Starts at 1 because the line above has already hashed once; four more rounds make the
        // count of 5.
        for (int i = 1; i < 5; ++i) block = sha1(block);
        material += block;
    }
    return material.substr(0, keyLength);
}

// Decrypts a message with openssl enc: the key in hex, the message's first 16 bytes as IV.
std::string opensslDecrypt(int method, const std::string& keyHex, const std::string& message) {
    // The command takes the IV as an option, so the file gets just the ciphertext behind it. The
    // message has to be in raw form and at least 16 bytes long.
    const std::string path = cryptotest::scratch() + "message.bin";
    zevtest::writeFile(path, message.substr(16));
    return shell(std::string("openssl enc -d -") + cipherNames[method] + " -K " + keyHex + " -iv " +
                 bytesToHex(message.substr(0, 16), false) + " -in " + path);
}

TEST(AesMessages, RoundTripsInEveryMethodAndForm) {
    // The explicit length 10 keeps the zero byte and what follows it in the string.
    const std::string data = std::string("Gr\xC3\xBC\xC3\x9F" "e\0\r\n", 10) + std::string(40, 'x');
    for (int method = 0; method < 3; ++method) {
        for (int form : {0, 1, 2}) {
            // The second key is 32, 48 or 64 times "a", which are valid hex digits of exactly the
            // method's key length, so it is used as a raw key. The first one has to be derived.
            for (const std::string& key : {std::string("pass phrase"), std::string(16 * (method + 2), 'a')}) {
                const std::string encrypted = aesEncrypt(method, key, data, form);
                EXPECT_EQ(aesDecrypt(method, key, encrypted, form), data) << method << form;
                EXPECT_NE(aesEncrypt(method, key, data, form), encrypted) << "a fresh IV each time";
            }
        }
    }
}

TEST(AesMessages, LengthsAndLayout) {
    // Even an empty text takes 32 bytes, the IV and a whole block of padding: 44 characters in
    // base64 (form 0), 64 in hex (form 1). In raw form (2), 31 bytes pad to 32 and make 48 with
    // the IV.
    EXPECT_EQ(aesEncrypt(0, "k", "", 0).size(), 44u);
    const std::string hex = aesEncrypt(2, "k", "", 1);
    EXPECT_EQ(hex.size(), 64u);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(aesEncrypt(1, "k", std::string(31, 'a'), 2).size(), 48u);
    const std::string lines = aesEncrypt(0, "k", std::string(100, 'z'), 0);
    // 100 bytes pad to 112, and the IV makes 128, which is 172 base64 characters: two lines of 72
    // and one of 28, with no line feed at the end.
    ASSERT_EQ(lines.size(), 72u + 1 + 72 + 1 + 28);
    EXPECT_EQ(lines[72], '\n');
    EXPECT_EQ(lines[145], '\n');
    EXPECT_EQ(lines.find('\n', 146), std::string::npos);
}

TEST(AesMessages, InteroperateWithOpensslEnc) {
    const std::string data = "Stored message of more than one block, 2026";
    for (int method = 0; method < 3; ++method) {
        SCOPED_TRACE(method);
        // A raw key: openssl decrypts our message with it.
        const std::string rawKey = bytesToHex(std::string(16 + 8 * method, '\x5A'), false);
        EXPECT_EQ(opensslDecrypt(method, rawKey, aesEncrypt(method, rawKey, data, 2)), data);
        // A pass phrase: the key is EVP_BytesToKey's with count 5.
        const std::string phrase = "correct horse";
        const std::string derived = bytesToKey(phrase, 16 + 8 * static_cast<size_t>(method));
        // deriveCipherKey returns upper-case hex, hence the conversion before comparing.
        // Decrypting with the key derived here then shows that aesEncrypt uses the same one.
        EXPECT_EQ(deriveCipherKey(method, phrase), bytesToHex(derived, true));
        EXPECT_EQ(opensslDecrypt(method, bytesToHex(derived, false), aesEncrypt(method, phrase, data, 2)),
                  data);
        // openssl's ciphertext with its IV in front decrypts.
        const std::string iv = "000102030405060708090a0b0c0d0e0f";
        // Given -K and -iv, openssl writes the bare ciphertext, so the IV has to be put in front
        // to get the layout aesDecrypt reads. The same message is then tried as lower-case hex.
        const std::string opensslCipher =
            shell(std::string("openssl enc -") + cipherNames[method] + " -K " + rawKey + " -iv " + iv, data);
        EXPECT_EQ(aesDecrypt(method, rawKey, hexToBytes(iv) + opensslCipher, 2), data);
        EXPECT_EQ(aesDecrypt(method, rawKey, bytesToHex(hexToBytes(iv) + opensslCipher, false), 1), data);
    }
}

TEST(AesMessages, KeyTextRules) {
    const std::string hex32 = "00112233445566778899aAbBcCdDeEfF";
    // 32 hex digits are 16 bytes, which fits method 0 alone. The longer ciphers would need 48 or
    // 64 digits, so there the same text counts as a pass phrase.
    EXPECT_EQ(deriveCipherKey(0, hex32), hex32) << "a raw key keeps its case";
    EXPECT_EQ(deriveCipherKey(1, hex32), bytesToHex(bytesToKey(hex32, 24), true));
    EXPECT_EQ(deriveCipherKey(2, hex32), bytesToHex(bytesToKey(hex32, 32), true));
    // Has the right length for method 0, but its last character is no hex digit, so it is derived
    // too.
    const std::string notHex = "00112233445566778899aabbccddeefg";
    EXPECT_EQ(deriveCipherKey(0, notHex), bytesToHex(bytesToKey(notHex, 16), true));
    EXPECT_EQ(derivePassPhraseKey(EVP_aes_256_cbc(), "correct horse").key, bytesToKey("correct horse", 32));
    EXPECT_EQ(messageOf([] { deriveCipherKey(3, "k"); }), "Invalid encryption method");
}

TEST(AesMessages, BadInputAndFailures) {
    const std::string& key = cryptotest::opensslMessageKey;
    const std::string& message = cryptotest::opensslMessage;
    EXPECT_EQ(aesDecrypt(0, key, message, 1), "The quick brown fox jumps over the lazy dog");
    std::string changed = message;
    // Swaps the last digit for another valid one, so the hex decoder accepts the text and the
    // failure comes from the decryption.
    changed.back() = changed.back() == '0' ? '1' : '0';
    const std::string failed = "Decryption failed: wrong key or damaged data";
    EXPECT_EQ(messageOf([&] { aesDecrypt(0, "000102030405060708090a0b0c0d0e0e", message, 1); }), failed);
    EXPECT_EQ(messageOf([&] { aesDecrypt(0, key, changed, 1); }), failed);
    // Two digits fewer are one byte fewer, which leaves an incomplete cipher block; one digit
    // fewer, as in the next check, is already bad hex.
    EXPECT_EQ(messageOf([&] { aesDecrypt(0, key, message.substr(0, message.size() - 2), 1); }), failed);
    EXPECT_EQ(messageOf([&] { aesDecrypt(0, key, message.substr(1), 1); }), "Invalid hex input");
    EXPECT_EQ(messageOf([&] { aesDecrypt(0, key, "zz" + message, 1); }), "Invalid hex input");
    // These 20 characters decode to 15 bytes, too few for the IV, so taking the message apart
    // fails before any decryption. The raw form below has the same length.
    EXPECT_EQ(messageOf([&] { aesDecrypt(0, key, "AAAAAAAAAAAAAAAAAAAA", 0); }), "invalid string position");
    EXPECT_THROW(aesDecrypt(0, key, std::string(15, 'x'), 2), std::out_of_range);
    // encrypt writes at least 32 bytes: an IV alone is cut, in each form and for each cipher.
    for (int32_t method = 0; method <= 2; ++method) {
        EXPECT_EQ(messageOf([&] { aesDecrypt(method, key, std::string(16, 'x'), 2); }), failed);
        EXPECT_EQ(messageOf([&] { aesDecrypt(method, key, message.substr(0, 32), 1); }), failed);
        EXPECT_EQ(messageOf([&] { aesDecrypt(method, key, "AAAAAAAAAAAAAAAAAAAAAA==", 0); }), failed);
    }
    EXPECT_EQ(messageOf([&] { aesDecrypt(0, key, "AAAA AAAA*", 0); }), "attempt to decode a value not in base64 char set");
    // An unknown method is refused in both directions, each with its own wording, and negative
    // numbers count as unknown.
    EXPECT_EQ(messageOf([&] { aesEncrypt(3, key, "x", 0); }), "Invalid encryption method");
    EXPECT_EQ(messageOf([&] { aesDecrypt(3, key, message, 1); }), "Invalid decryption method");
    EXPECT_EQ(messageOf([&] { aesDecrypt(-1, key, message, 1); }), "Invalid decryption method");
}

}  // namespace
