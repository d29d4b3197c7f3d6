// AES-CBC on OpenSSL 3's EVP cipher interface.
#include "ZEV_Crypto/aes.h"

#include <cctype>
#include <memory>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/rand.h>

#include "ZEV_Crypto/codecs.h"

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The cipher objects are OpenSSL's own static ones, so nothing is freed. Null for another method
// leaves the wording of the error to the caller: encryption and decryption report it differently.
const EVP_CIPHER* cipherOfMethod(int32_t method) {
    switch (method) {
    case 0: return EVP_aes_128_cbc();
    case 1: return EVP_aes_192_cbc();
    case 2: return EVP_aes_256_cbc();
    default: return nullptr;
    }
}

CipherContext newContext() {
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context) throw std::runtime_error("EVP_CIPHER_CTX_new failed");
    return context;
}

// Length decides first: 32 digits for AES-128, 48 for AES-192, 64 for AES-256. A text of 32 hex
// digits is thus a raw key under method 0 but a pass phrase under method 2. The cast matters
// because isxdigit is undefined for negative char values.
bool isRawKey(const std::string& keyText, size_t keyLength) {
    if (keyText.size() != 2 * keyLength) return false;
    for (char c : keyText)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

const char damagedMessage[] = "Decryption failed: wrong key or damaged data";

const unsigned char* bytesOf(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// OpenSSL's update calls count in int.
int checkedLength(size_t length) {
    // The margin of 64 keeps the padded length, at most one 16-byte block more, within int when
    // the update and final counts are added.
    if (length > static_cast<size_t>(INT32_MAX - 64)) throw std::length_error("Text too long to encrypt");
    return static_cast<int>(length);
}

}  // namespace

PassPhraseKey derivePassPhraseKey(const EVP_CIPHER* cipher, const std::string& passPhrase, int count) {
    unsigned char key[EVP_MAX_KEY_LENGTH];
    unsigned char iv[EVP_MAX_IV_LENGTH];
    const int length = EVP_BytesToKey(cipher, EVP_sha1(), nullptr, bytesOf(passPhrase),
                                      checkedLength(passPhrase.size()), count, key, iv);
    // EVP_BytesToKey returns the key length it derived, and 0 on failure, so a single comparison
    // covers both.
    if (length != EVP_CIPHER_get_key_length(cipher)) throw std::runtime_error("Key encoding error");
    return {std::string(reinterpret_cast<char*>(key), static_cast<size_t>(length)),
            std::string(reinterpret_cast<char*>(iv), static_cast<size_t>(EVP_CIPHER_get_iv_length(cipher)))};
}

// Both routes end in hex of exactly the cipher's key length: under method 0, 32 hex digits come
// back unchanged, while any other text is hashed to 16 bytes and written as 32 digits. The derived
// IV is dropped here.
std::string deriveCipherKey(int32_t method, const std::string& keyText) {
    const EVP_CIPHER* cipher = cipherOfMethod(method);
    if (!cipher) throw std::runtime_error("Invalid encryption method");
    if (isRawKey(keyText, static_cast<size_t>(EVP_CIPHER_get_key_length(cipher)))) return keyText;
    return bytesToHex(derivePassPhraseKey(cipher, keyText).key, true);
}

std::string aesEncrypt(int32_t method, const std::string& keyText, const std::string& data, int32_t form) {
    CipherContext context = newContext();
    const EVP_CIPHER* cipher = cipherOfMethod(method);
    if (!cipher) throw std::runtime_error("Invalid encryption method");
    // The key must have the cipher's full length, because EVP_EncryptInit_ex takes a bare pointer
    // and reads that many bytes; deriveCipherKey guarantees it.
    const std::string key = hexToBytes(deriveCipherKey(method, keyText));
    if (RAND_status() != 1) throw std::runtime_error("Failed to generate random data for IV and key");
    // The message starts as the random IV alone; the ciphertext is later written behind it in the
    // same string.
    std::string message(16, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(message.data()), 16) != 1)
        throw std::runtime_error("Failed to generate random data for IV and key");
    const int dataLength = checkedLength(data.size());
    if (EVP_EncryptInit_ex(context.get(), cipher, nullptr, bytesOf(key), bytesOf(message)) != 1)
        throw std::runtime_error("Encryption update failed");
    // Growing the string may move it. That is harmless to the IV, which the context copied at
    // initialization, but the output pointer has to be taken after this line. The 32 spare bytes
    // hold the padding block.
    message.resize(16 + static_cast<size_t>(dataLength) + 32);
    unsigned char* out = reinterpret_cast<unsigned char*>(message.data()) + 16;
    int updated = 0, finished = 0;
    if (EVP_EncryptUpdate(context.get(), out, &updated, bytesOf(data), dataLength) != 1)
        throw std::runtime_error("Encryption update failed");
    if (EVP_EncryptFinal_ex(context.get(), out + updated, &finished) != 1)
        throw std::runtime_error("Encryption update failed");
    // Cut to what was really written: 20 bytes of data give 16 from the update and 16 from the
    // final call, so 48 with the IV. Empty data still gives one padding block, 32 in all.
    message.resize(16 + static_cast<size_t>(updated + finished));
    if (form == 0) return base64EncodeWrapped(message);
    if (form == 1) return bytesToHex(message, true);
    return message;
}

std::string aesDecrypt(int32_t method, const std::string& keyText, const std::string& input, int32_t form) {
    CipherContext context = newContext();
    const EVP_CIPHER* cipher = cipherOfMethod(method);
    if (!cipher) throw std::runtime_error("Invalid decryption method");
    const std::string key = hexToBytes(deriveCipherKey(method, keyText));
    const std::string message = form == 0 ? base64DecodeText(input) : form == 1 ? hexToBytes(input) : input;
    // Checked before the subtraction below, which would wrap around to a huge unsigned length.
    if (message.size() < 16) throw std::out_of_range("invalid string position");
    const size_t cipherLength = message.size() - 16;
    // encrypt writes at least one block after the vector: a vector alone is a cut message.
    if (cipherLength == 0) throw std::runtime_error(damagedMessage);
    if (EVP_DecryptInit_ex(context.get(), cipher, nullptr, bytesOf(key), bytesOf(message)) != 1)
        throw std::runtime_error("Decryption update failed");
    std::string plain(cipherLength + 32, '\0');
    unsigned char* out = reinterpret_cast<unsigned char*>(plain.data());
    int updated = 0, finished = 0;
    // The update holds back the last block, since its padding can only be checked and removed by
    // the final call: 32 bytes of ciphertext for a 20-byte text give 16 here and 4 there.
    if (EVP_DecryptUpdate(context.get(), out, &updated, bytesOf(message) + 16, checkedLength(cipherLength)) != 1)
        throw std::runtime_error("Decryption update failed");
    if (EVP_DecryptFinal_ex(context.get(), out + updated, &finished) != 1) {
        // The failed padding check leaves its reason on OpenSSL's per-thread error queue, where a
        // later call could mistake it for its own.
        ERR_clear_error();
        throw std::runtime_error(damagedMessage);
    }
    plain.resize(static_cast<size_t>(updated + finished));
    return plain;
}
