#pragma once
// Signing with a certificate's private key (SHA-256, the key type's default scheme: PKCS#1 v1.5 for RSA)
// and reading certificate chains, from PEM texts, PEM files, PKCS#12 files and container data.
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>

// Where a key or chain comes from: a text names a file or holds PEM text; a container brings its data and
// its file name. `other` is any other value type, which the built-ins refuse.
enum class KeySourceKind { text, container, other };

struct KeySource {
    KeySourceKind kind = KeySourceKind::other;
    std::string keyText;  // the material: the text, or the container's data
    std::string keyName;  // tested for extensions: the text again, or the container's file name
};

inline KeySource textKeySource(const std::string& text) { return {KeySourceKind::text, text, text}; }

// The name ends with the suffix, compared in lower case byte by byte.
bool endsWithIgnoreCase(const std::string& name, const std::string& lowerSuffix);

using PrivateKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The private key of a PKCS#12 file (fromFile: source is its path) or of PKCS#12 data.
PrivateKey loadPkcs12Key(const std::string& source, const std::string& password, bool fromFile);

// The signature of the data in base64url (format exactly "base64url") or standard base64, on one line.
std::string signWithCertificate(const std::string& data, const KeySource& source, const std::string& format,
                                const std::string& password);

// The certificates of a PKCS#12 or PEM source as one-line base64 of their DER form: the key's certificate
// first, then the extra ones in stack order (PKCS#12), or in text order (PEM).
std::vector<std::string> ExtractCertChainBase64(const KeySource& source, const std::string& password);
