#pragma once
// AES-CBC encryption of texts under a key text. Method 0, 1, 2: AES-128, -192, -256 (constants aes128cbc ...
// aes256cbc). Form 0 base64 in 72-character lines, 1 upper-case hex, other raw bytes (base64enc, hexenc,
// binary). A message is the 16-byte IV followed by the CBC ciphertext with PKCS#7 padding.
#include <cstdint>
#include <string>

#include <openssl/evp.h>

struct PassPhraseKey {
    std::string key;  // bytes
    std::string iv;   // bytes
};

// EVP_BytesToKey for the cipher with SHA-1, no salt and the given count (the AES built-ins use 5, and
// stored messages depend on it).
PassPhraseKey derivePassPhraseKey(const EVP_CIPHER* cipher, const std::string& passPhrase, int count = 5);

// The method's key as hex digits: the key text itself (case kept) when it is exactly twice the key length
// in hex digits, otherwise the pass-phrase key in upper-case hex. Throws "Invalid encryption method" and
// "Key encoding error".
std::string deriveCipherKey(int32_t method, const std::string& keyText);

std::string aesEncrypt(int32_t method, const std::string& keyText, const std::string& data, int32_t form);
// Throws "Invalid decryption method", the decoders' errors, std::out_of_range "invalid string position" for
// fewer than 16 bytes, and "Decryption failed: wrong key or damaged data" when the final block does not
// check out or no block follows the 16 bytes of the vector.
std::string aesDecrypt(int32_t method, const std::string& keyText, const std::string& input, int32_t form);
