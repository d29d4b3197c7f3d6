/*
 * Turns bytes into base64 or hex text and back, encrypts and decrypts with AES-256-CBC through
 * OpenSSL, and derives a key from a pass phrase. The hex, digest and base64 encoding functions
 * hand their work to shared helpers, while the tolerant base64 decoder and the cipher calls are
 * written out here. Cipher and derivation failures are thrown as VUVavize_Exception with a code
 * for the failed stage; base64_decode reports bad text through its flag instead. No state is kept
 * between calls.
 */
#include "ulmo/legacy_codecs.h"

#include "ZEV_Crypto/aes.h"
#include "ZEV_Crypto/codecs.h"
#include "ZEV_Crypto/digests.h"
#include "common/vuvavize_exception.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace {

constexpr const char* kOuterWhiteSpace = " \t\f\v\n\r";

// Gives -1 for a character outside the alphabet. An "=" inside the text counts as six zero bits;
// those at the end are gone before this is called.
int sixBitValue(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return 0;
    return -1;
}

// The range from tab to carriage return also holds LF, VT and FF, so this is the same set as
// kOuterWhiteSpace.
bool isInnerWhiteSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The smart pointer frees the context on every way out, including the throws in the cipher
// functions.
CipherContext newContext() {
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context) throw VUVavize_Exception(kCipherSetupFailed);
    EVP_CIPHER_CTX_reset(context.get());
    return context;
}

const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

int cipherLength(std::string_view data, int32_t failureCode) {
    // OpenSSL takes lengths as int. Keeping 32 below the maximum lets the length plus padding fit
    // in an int as well.
    if (data.size() > static_cast<size_t>(INT_MAX - 32)) throw VUVavize_Exception(failureCode);
    return static_cast<int>(data.size());
}

}  // namespace

std::string base64_encode(const std::string& bytes) { return base64EncodeWrapped(bytes); }

std::string base64_decode(const std::string& text, bool& failed) {
    failed = false;
    const size_t first = text.find_first_not_of(kOuterWhiteSpace);
    // Empty or blank text decodes to no bytes and is not a failure.
    if (first == std::string::npos) return std::string();
    std::string rest = text.substr(first, text.find_last_not_of(kOuterWhiteSpace) - first + 1);
    for (char& c : rest) {
        // The URL-safe "-" and "_" and a "," used as padding are mapped to the standard
        // characters, so one table serves all.
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
        else if (c == ',') c = '=';
    }
    while (!rest.empty() && rest.back() == '=') rest.pop_back();

    std::string out;
    out.reserve(rest.size() * 3 / 4);
    uint32_t bits = 0;
    int bitCount = 0;
    size_t characters = 0;
    for (unsigned char c : rest) {
        if (isInnerWhiteSpace(c)) continue;
        const int value = sixBitValue(c);
        if (value < 0) {
            failed = true;
            return std::string();
        }
        ++characters;
        // "QUI" has the values 16, 20 and 8: after two characters 1044 >> 4 gives 65, after three
        // 66824 >> 2 gives 66 in its low byte, so the result is "AB" and two spare bits are
        // dropped. At most 12 bits are pending, so older ones may run off the top.
        bits = (bits << 6) | static_cast<uint32_t>(value);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            out.push_back(static_cast<char>((bits >> bitCount) & 0xFF));
        }
    }
    // A single character left over holds only six bits and cannot make a byte, so "QUJDR" fails.
    // Two or three left over are accepted without padding.
    if (characters % 4 == 1) {
        failed = true;
        return std::string();
    }
    return out;
}

std::string hexEncode(const std::string& bytes) { return bytesToHex(bytes, true); }

std::string hexDecode(const std::string& hex) { return hexToBytes(hex); }

std::string aes_cbc_encrypt(const std::string& key, const std::string& plaintext, const std::string& iv) {
    CipherContext context = newContext();
    // No lengths are passed for key and IV: OpenSSL reads 32 and 16 bytes, which the caller must
    // supply.
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, bytesOf(key), bytesOf(iv)) != 1)
        throw VUVavize_Exception(kCipherSetupFailed);
    const int length = cipherLength(plaintext, kEncryptionFailed);
    // Padding adds 1 to 16 bytes, so 32 spare ones suffice; 16 bytes of text become 32.
    std::string out(static_cast<size_t>(length) + 32, '\0');
    auto* buffer = reinterpret_cast<unsigned char*>(out.data());
    int updated = 0, finished = 0;
    if (EVP_EncryptUpdate(context.get(), buffer, &updated, bytesOf(plaintext), length) != 1)
        throw VUVavize_Exception(kEncryptionFailed);
    if (EVP_EncryptFinal_ex(context.get(), buffer + updated, &finished) != 1)
        throw VUVavize_Exception(kEncryptionFailed);
    out.resize(static_cast<size_t>(updated + finished));
    return out;
}

std::string aes_cbc_decrypt(std::string_view key, std::string_view ciphertext, std::string_view iv) {
    // With no block there is no padding to check and the final step would fail, so empty input is
    // answered with empty output.
    if (ciphertext.empty()) return std::string();
    CipherContext context = newContext();
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, bytesOf(key), bytesOf(iv)) != 1)
        throw VUVavize_Exception(kCipherSetupFailed);
    const int length = cipherLength(ciphertext, kDecryptionFailed);
    std::string out(static_cast<size_t>(length) + 32, '\0');
    auto* buffer = reinterpret_cast<unsigned char*>(out.data());
    int updated = 0, finished = 0;
    if (EVP_DecryptUpdate(context.get(), buffer, &updated, bytesOf(ciphertext), length) != 1)
        throw VUVavize_Exception(kDecryptionFailed);
    // The padding is checked here: a length that is not a multiple of 16 fails, and a wrong key
    // nearly always does.
    if (EVP_DecryptFinal_ex(context.get(), buffer + updated, &finished) != 1)
        throw VUVavize_Exception(kDecryptionFailed);
    out.resize(static_cast<size_t>(updated + finished));
    return out;
}

DerivedKey derive_key_from_passphrase(const std::string& passPhrase) {
    PassPhraseKey derived;
    try {
        derived = derivePassPhraseKey(EVP_aes_256_cbc(), passPhrase, 5);
    } catch (const std::runtime_error&) {
        throw VUVavize_Exception(kKeyDerivationFailed);
    }
    // AES-256 needs exactly 32 key bytes, and setDocumentEncryptionKey relies on that for its 64
    // digits.
    if (derived.key.size() != 32) throw VUVavize_Exception(kKeyDerivationFailed);
    return {derived.key, derived.iv};
}

std::string sha512_hex(const std::string& bytes) { return digestText(4, bytes, 1); }

std::string text_to_hex(const std::string& bytes) { return bytesToHex(bytes, true); }

std::string text_to_inverted_hex(const std::string& bytes) {
    std::string inverted = bytes;
    // Each byte has its bits flipped before the hex step, so 0x41 becomes 0xBE; the outer cast
    // keeps the low eight bits of the int that ~ yields.
    for (char& c : inverted) c = static_cast<char>(~static_cast<unsigned char>(c));
    return bytesToHex(inverted, true);
}
