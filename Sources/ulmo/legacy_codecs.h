#pragma once
// The byte-level routines of the legacy document exchange: base64 of parameter blocks, hex, AES-256-CBC
// through EVP and the pass-phrase key. Cipher failures raise VUVavize_Exception with the codes below.
#include <cstdint>
#include <string>
#include <string_view>

constexpr int32_t kKeyDerivationFailed = 14000;
constexpr int32_t kCipherSetupFailed = 14001;
constexpr int32_t kEncryptionFailed = 14002;
constexpr int32_t kDecryptionFailed = 14003;

// Standard base64, "=" padding, a line feed after every 72 characters.
std::string base64_encode(const std::string& bytes);
// Outer white space and trailing "=" removed; "-", "_" and "," read as "+", "/" and "=" (mapped first, so a
// ","-padded block reads like an "="-padded one); inner white space skipped. A character outside the
// alphabet, or a count that leaves one character over, gives an empty result and sets `failed`.
std::string base64_decode(const std::string& text, bool& failed);

// Two upper-case hex digits per byte.
std::string hexEncode(const std::string& bytes);
// Hex digits of either case, two per byte; anything else throws std::invalid_argument.
std::string hexDecode(const std::string& hex);

// AES-256-CBC with PKCS#7 padding; key 32 bytes, IV 16 bytes.
std::string aes_cbc_encrypt(const std::string& key, const std::string& plaintext, const std::string& iv);
// An empty ciphertext gives an empty plaintext. Bad padding (a wrong key, damaged data, a length that is not a
// multiple of 16) raises 14003: meaningless bytes are never handed on as plain text.
std::string aes_cbc_decrypt(std::string_view key, std::string_view ciphertext, std::string_view iv);

struct DerivedKey {
    std::string key;  // 32 bytes
    std::string iv;   // 16 bytes
};
// EVP_BytesToKey for AES-256-CBC with SHA-1, no salt and 5 rounds. A key text is always a pass phrase.
DerivedKey derive_key_from_passphrase(const std::string& passPhrase);

// 128 lower-case hex digits.
std::string sha512_hex(const std::string& bytes);
// Upper-case hex of the bytes, and of each byte complemented.
std::string text_to_hex(const std::string& bytes);
std::string text_to_inverted_hex(const std::string& bytes);
