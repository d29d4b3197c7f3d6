// Digests and HMACs on OpenSSL 3's EVP interface.
#include "ZEV_Crypto/digests.h"

#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "ZEV_Crypto/codecs.h"

namespace {

// Unlike the cipher lookup, an unknown type throws here, so callers get a usable digest without a
// check of their own.
const EVP_MD* digestOfType(int32_t type) {
    switch (type) {
    case 0: return EVP_md5();
    case 1: return EVP_sha1();
    case 2: return EVP_sha256();
    case 3: return EVP_sha384();
    case 4: return EVP_sha512();
    default: throw std::runtime_error("Unknown hash method: " + std::to_string(type));
    }
}

// HMAC with a non-null key pointer even for an empty key (a null key would mean "keep the previous key").
bool computeHmac(const EVP_MD* md, const std::string& key, const std::string& data, std::string& out) {
    static const unsigned char noKey = 0;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const unsigned char* keyBytes = key.empty() ? &noKey : reinterpret_cast<const unsigned char*>(key.data());
    // The key length is passed as int, so both callers refuse keys above INT32_MAX before they get
    // here.
    if (!HMAC(md, keyBytes, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
              data.size(), mac, &length))
        return false;
    out.assign(reinterpret_cast<const char*>(mac), length);
    return true;
}

}  // namespace

std::string digestBytes(int32_t type, const std::string& data) {
    const EVP_MD* md = digestOfType(type);
    // Sized for the largest digest; the length OpenSSL reports, such as 16 for MD5 or 32 for
    // SHA-256, decides how much is returned.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr))
        throw std::runtime_error("Digest computation failed");
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string hmacBytes(int32_t type, const std::string& key, const std::string& data) {
    // The type is looked up first, so an unknown one is reported even when the key is too long as
    // well.
    const EVP_MD* md = digestOfType(type);
    if (key.size() > static_cast<size_t>(INT32_MAX)) throw std::runtime_error("HMAC generation failed");
    std::string mac;
    if (!computeHmac(md, key, data, mac)) throw std::runtime_error("HMAC generation failed");
    return mac;
}

// The one place where form is interpreted, shared by digestText and hmacText so that digests and
// MACs come out alike.
std::string digestInForm(const std::string& digest, int32_t form) {
    if (form == 0) return base64EncodeBytes(digest);
    if (form == 1) return bytesToHex(digest, false);
    return digest;
}

std::string digestText(int32_t type, const std::string& data, int32_t form) {
    return digestInForm(digestBytes(type, data), form);
}

std::string hmacText(int32_t type, const std::string& key, const std::string& data, int32_t form) {
    return digestInForm(hmacBytes(type, key, data), form);
}

std::string hmacSha256Text(const std::string& data, const std::string& secret, const std::string& format) {
    std::string mac;
    // The size test must stand first: it short-circuits the call that narrows the length to int.
    if (secret.size() > static_cast<size_t>(INT32_MAX) || !computeHmac(EVP_sha256(), secret, data, mac))
        throw std::runtime_error("HMAC generation failed");
    // The 32-byte MAC becomes 44 characters with its "=", or 43 as base64url. The comparison is
    // exact, so "BASE64URL" gives standard base64.
    return Base64_Encode(mac, format == "base64url" ? 3 : 1);
}

std::string base64EncodeBytes(const std::string& bytes) { return base64EncodeLine(bytes); }
