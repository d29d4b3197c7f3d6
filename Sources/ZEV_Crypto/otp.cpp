// One-time passwords.
#include "ZEV_Crypto/otp.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <openssl/rand.h>

#include "ZEV_Crypto/codecs.h"
#include "ZEV_Crypto/digests.h"

namespace {

int64_t currentStep() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return static_cast<int64_t>(seconds) / 30;
}

std::string codeOfKey(const std::string& key, uint64_t step) {
    std::string message(8, '\0');
    for (int i = 7; i >= 0; --i, step >>= 8) message[i] = static_cast<char>(step & 0xFF);
    const std::string h = hmacBytes(1, key, message);
    const unsigned o = static_cast<unsigned char>(h[19]) & 0x0F;
    const uint32_t v = (uint32_t(uint8_t(h[o]) & 0x7F) << 24) | (uint32_t(uint8_t(h[o + 1])) << 16) |
                       (uint32_t(uint8_t(h[o + 2])) << 8) | uint32_t(uint8_t(h[o + 3]));
    char code[8];
    std::snprintf(code, sizeof code, "%06u", static_cast<unsigned>(v % 1000000));
    return code;
}

bool isBase32Letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7'); }

// The wrong character named by its place (counted from 1), never the secret itself, which would reach logs.
[[noreturn]] void throwInvalidSecret(const std::string& secret, size_t at) {
    const unsigned char c = static_cast<unsigned char>(secret[at]);
    char what[48];
    if (c > ' ' && c < 0x7F) std::snprintf(what, sizeof what, "character '%c' at position %zu", c, at + 1);
    else std::snprintf(what, sizeof what, "byte 0x%02X at position %zu", c, at + 1);
    throw std::invalid_argument(std::string("Invalid base32 secret: ") + what);
}

// The key of a secret as authenticator apps and services show it: letters of either case, spaces and "-"
// between the groups, "=" padding anywhere.
std::string otpKey(const std::string& secret) {
    std::string letters;
    letters.reserve(secret.size());
    for (size_t i = 0; i < secret.size(); ++i) {
        const char c = secret[i];
        if (c == ' ' || c == '-' || c == '=') continue;
        const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        if (!isBase32Letter(upper)) throwInvalidSecret(secret, i);
        letters.push_back(upper);
    }
    // 1, 3 or 6 letters past a group of 8 carry fewer bits than a byte more needs: no encoder writes them, and
    // reading them would take a cut or a wrong key.
    const size_t extra = letters.size() % 8;
    if (extra == 1 || extra == 3 || extra == 6)
        throw std::invalid_argument("Invalid base32 secret: its length (" + std::to_string(letters.size()) +
                                    (letters.size() == 1 ? " letter" : " letters") + ") is no base32 length");
    return base32Decode(letters);
}

// The step with the offset added, wrapping like the machine's 64-bit integers instead of overflowing.
uint64_t offsetStep(int64_t counter, int64_t offset) {
    const int64_t base = counter != 0 ? counter : currentStep();
    return static_cast<uint64_t>(base) + static_cast<uint64_t>(offset);
}

}  // namespace

std::string totpCode(const std::string& secret, int32_t offset, int64_t counter) {
    return codeOfKey(otpKey(secret), offsetStep(counter, offset));
}

std::string generateOtpSecret(int32_t length) {
    if (length <= 0) throw std::invalid_argument("length must be > 0");
    std::string bytes(static_cast<size_t>(length), '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), length) != 1)
        throw std::runtime_error("Failed to generate random data for the secret");
    return base32Encode(bytes);
}

bool checkOtpCodeAtStep(const std::string& secret, const std::string& code, int32_t window, int64_t step) {
    if (window > maximumOtpWindow)
        throw std::invalid_argument("check_otp_code window " + std::to_string(window) + " is above the limit of " +
                                    std::to_string(maximumOtpWindow) + " steps");
    const std::string key = otpKey(secret);
    if (key.empty()) return false;
    for (int64_t k = -static_cast<int64_t>(window); k <= window; ++k)
        if (codeOfKey(key, static_cast<uint64_t>(step) + static_cast<uint64_t>(k)) == code) return true;
    return false;
}

bool checkOtpCode(const std::string& secret, const std::string& code, int32_t window) {
    return checkOtpCodeAtStep(secret, code, window, currentStep());
}
