#pragma once
// Digests and HMACs of texts with MD5, SHA-1, SHA-256, SHA-384 and SHA-512 (hash types 0 to 4, the
// constants md5 ... sha512), handed back as base64 (form 0), lower-case hex (form 1) or raw bytes (other).
// Used by the digest built-ins, signing, Basic authorization, sheet protection and one-time passwords.
#include <cstdint>
#include <string>

// The raw digest of the bytes; another type throws std::runtime_error "Unknown hash method: " + type.
std::string digestBytes(int32_t type, const std::string& data);
// The raw HMAC (RFC 2104) of the data under the key; the same types and error.
std::string hmacBytes(int32_t type, const std::string& key, const std::string& data);
// A digest or MAC in its output form: 0 base64 on one line, 1 lower-case hex, other the bytes themselves.
std::string digestInForm(const std::string& digest, int32_t form);

std::string digestText(int32_t type, const std::string& data, int32_t form);
std::string hmacText(int32_t type, const std::string& key, const std::string& data, int32_t form);
// HMAC-SHA256 of the data under the secret: base64url without padding when format is exactly "base64url",
// otherwise standard base64 with padding; both on one line. A failed MAC throws "HMAC generation failed".
std::string hmacSha256Text(const std::string& data, const std::string& secret, const std::string& format);
// One-line standard base64 with "=" padding.
std::string base64EncodeBytes(const std::string& bytes);
