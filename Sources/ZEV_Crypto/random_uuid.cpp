/*
 * Draws 16 random bytes from OpenSSL, stamps the version and variant bits into them and writes
 * hyphenated hex.
 */
#include "ZEV_Crypto/random_uuid.h"

#include <openssl/rand.h>

#include <stdexcept>

std::string randomUuidText() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("RAND_bytes failed");
    // Sets the version digit: 0xAB becomes 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // Leaves 8, 9, a or b as the fourth group's first digit.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}
