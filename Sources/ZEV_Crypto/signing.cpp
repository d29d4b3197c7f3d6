// Signing and certificate chains on OpenSSL 3 (PEM, PKCS#12, X.509, EVP digest signing).
#include "ZEV_Crypto/signing.h"

#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include "ZEV_Crypto/codecs.h"
#include "common/files/file_layer.h"

namespace {

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using Pkcs12 = std::unique_ptr<PKCS12, decltype(&PKCS12_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

struct CertificateStack {
    STACK_OF(X509)* stack = nullptr;
    ~CertificateStack() { sk_X509_pop_free(stack, X509_free); }
};

// OpenSSL leaves its reasons on a per-thread queue; a failure reported by our own message must not leave them
// for the next library call to trip over.
[[noreturn]] void fail(const std::string& message) {
    ERR_clear_error();
    throw std::runtime_error(message);
}

Bio memoryBio(const std::string& bytes) {
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) return Bio(nullptr, &BIO_free);
    return Bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())), &BIO_free);
}

// The input of a key or certificate: the text itself, or the file it names, read through the file layer (a
// regular file only, up to the text limit, never a wait on a FIFO) so that the library parses bytes in memory.
// A file that cannot be read fails with failure, and the reason when the file is there.
class KeyInput {
public:
    KeyInput(const std::string& text, bool namesFile, const char* failure) {
        if (namesFile) {
            // A path with a NUL byte names no file (C would open the part before it instead).
            if (text.find('\0') != std::string::npos) fail(failure);
            if (const files::Failure failed = files::readFile(text, bytes))
                fail(failure + failed.reasonUnlessMissing());
        }
        bio = memoryBio(namesFile ? bytes : text);
        if (!bio) fail(failure);
    }
    KeyInput(const KeyInput&) = delete;
    KeyInput& operator=(const KeyInput&) = delete;
    BIO* get() const { return bio.get(); }

private:
    std::string bytes;  // the file's, which the input reads
    Bio bio{nullptr, &BIO_free};
};

bool isPkcs12Name(const std::string& name) {
    return endsWithIgnoreCase(name, ".p12") || endsWithIgnoreCase(name, ".pfx");
}

bool isPemName(const std::string& name) {
    return endsWithIgnoreCase(name, ".pem") || endsWithIgnoreCase(name, ".key");
}

bool hasPemMarker(const std::string& text) {
    return text.size() >= 10 && text.find("-----BEGIN") != std::string::npos;
}

// The pass phrase always goes to OpenSSL, the empty text when none was given: with no pass phrase OpenSSL
// would ask on the terminal, and the plug-in must never wait for a person.
PrivateKey readPemKey(BIO* input, const std::string& password) {
    return PrivateKey(PEM_read_bio_PrivateKey(input, nullptr, nullptr, const_cast<char*>(password.c_str())),
                      &EVP_PKEY_free);
}

std::string certificateText(X509* certificate) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length <= 0) return {};
    std::string text = base64EncodeLine(std::string(reinterpret_cast<char*>(der), static_cast<size_t>(length)));
    OPENSSL_free(der);
    return text;
}

// The library context bundles are read in: OpenSSL's default provider and, where it is installed, the legacy
// one, which holds RC2-40, the cipher of older `openssl pkcs12 -export` and of many bundles in use. A context
// of its own, so that the rest of the process fetches as before; freed when the plug-in is unloaded (no key
// read through it outlives its call).
class BundleContext {
public:
    BundleContext() {
        context = OSSL_LIB_CTX_new();
        standard = context != nullptr ? OSSL_PROVIDER_load(context, "default") : nullptr;
        if (standard != nullptr) {
            legacy = OSSL_PROVIDER_load(context, "legacy");  // absent: legacy ciphers are reported as such
        } else {
            OSSL_LIB_CTX_free(context);
            context = nullptr;
        }
        ERR_clear_error();
    }
    ~BundleContext() {
        if (context == nullptr) return;
        if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
        OSSL_PROVIDER_unload(standard);
        OSSL_LIB_CTX_free(context);
    }
    BundleContext(const BundleContext&) = delete;
    BundleContext& operator=(const BundleContext&) = delete;

    OSSL_LIB_CTX* context = nullptr;  // null: the process's default context

private:
    OSSL_PROVIDER* standard = nullptr;
    OSSL_PROVIDER* legacy = nullptr;
};

const BundleContext& bundleContext() {
    static const BundleContext made;
    return made;
}

// The bundle read from the input into the bundle context; none when the input holds no PKCS#12 structure.
Pkcs12 readPkcs12(BIO* input) {
    PKCS12* bundle = nullptr;
    if (OSSL_LIB_CTX* context = bundleContext().context) bundle = PKCS12_init_ex(NID_pkcs7_data, context, nullptr);
    PKCS12* read = d2i_PKCS12_bio(input, &bundle);
    // A failed decoding frees the structure it was given; one that read no bytes leaves it.
    if (read == nullptr) PKCS12_free(bundle);
    return Pkcs12(read, &PKCS12_free);
}

// Whether OpenSSL's last failure was a cipher or digest it has no implementation of.
bool failedOnAnUnsupportedAlgorithm() {
    for (unsigned long error = ERR_get_error(); error != 0; error = ERR_get_error())
        if (ERR_GET_REASON(error) == ERR_R_UNSUPPORTED) return true;
    return false;
}

// PKCS12_parse; a failure fails with `failure` + `guess`, or, where the bundle's cipher cannot be read here,
// with `failure` and what to do about it, so that it is never taken for a wrong password.
void parsePkcs12(PKCS12* bundle, const std::string& password, EVP_PKEY** key, X509** own, STACK_OF(X509)** extra,
                 const std::string& failure, const std::string& guess) {
    if (PKCS12_parse(bundle, password.c_str(), key, own, extra)) return;
    if (failedOnAnUnsupportedAlgorithm())
        fail((failure +
              " \xE2\x80\x94 the bundle is encrypted with a cipher this OpenSSL cannot read (RC2-40 of older exports"
              " needs OpenSSL's legacy provider, which is not installed); export it again with AES where it can be"
              " read: openssl pkcs12 -legacy -in old.p12 -nodes -out both.pem, then"
              " openssl pkcs12 -export -in both.pem -out new.p12")
                 .c_str());
    fail((failure + guess).c_str());
}

std::vector<std::string> pkcs12Chain(BIO* input, const std::string& password) {
    Pkcs12 bundle = readPkcs12(input);
    if (!bundle) fail("Failed to parse PKCS12");
    EVP_PKEY* key = nullptr;
    X509* own = nullptr;
    CertificateStack extra;
    parsePkcs12(bundle.get(), password, &key, &own, &extra.stack, "Failed to parse PKCS12 structure", "");
    EVP_PKEY_free(key);
    Certificate ownCertificate(own, &X509_free);
    std::vector<std::string> chain;
    auto add = [&](X509* certificate) {
        std::string text = certificateText(certificate);
        if (!text.empty()) chain.push_back(std::move(text));
    };
    if (ownCertificate) add(ownCertificate.get());
    for (int i = 0; i < sk_X509_num(extra.stack); ++i) add(sk_X509_value(extra.stack, i));
    return chain;
}

std::vector<std::string> pemChain(BIO* input) {
    std::vector<std::string> chain;
    // PEM_read_bio_X509 passes over blocks of other kinds and stops at the end of the input.
    while (Certificate certificate{PEM_read_bio_X509(input, nullptr, nullptr, const_cast<char*>("")), &X509_free})
        chain.push_back(certificateText(certificate.get()));
    ERR_clear_error();  // the end of the input is reported as an error
    return chain;
}

}  // namespace

bool endsWithIgnoreCase(const std::string& name, const std::string& lowerSuffix) {
    if (name.size() < lowerSuffix.size()) return false;
    const size_t start = name.size() - lowerSuffix.size();
    for (size_t i = 0; i < lowerSuffix.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[start + i]);
        if (static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c) != lowerSuffix[i]) return false;
    }
    return true;
}

PrivateKey loadPkcs12Key(const std::string& source, const std::string& password, bool fromFile) {
    Pkcs12 bundle(nullptr, &PKCS12_free);
    {
        const KeyInput input(source, fromFile, "Unable to read PKCS12 input");
        bundle = readPkcs12(input.get());
    }
    if (!bundle) fail("Failed to parse PKCS12 structure");
    EVP_PKEY* key = nullptr;
    X509* own = nullptr;
    CertificateStack extra;
    parsePkcs12(bundle.get(), password, &key, &own, &extra.stack, "PKCS12 parse failed",
                " \xE2\x80\x94 possibly wrong password");
    X509_free(own);
    return PrivateKey(key, &EVP_PKEY_free);
}

std::string signWithCertificate(const std::string& data, const KeySource& source, const std::string& format,
                                const std::string& password) {
    if (source.kind == KeySourceKind::other) fail("Invalid cert type var");
    PrivateKey key(nullptr, &EVP_PKEY_free);
    if (isPkcs12Name(source.keyName)) {
        key = loadPkcs12Key(source.keyText, password, source.kind == KeySourceKind::text);
    } else if (hasPemMarker(source.keyText)) {
        Bio input = memoryBio(source.keyText);
        if (!input) fail("Unable to read PEM buffer");
        key = readPemKey(input.get(), password);
    } else if (isPemName(source.keyName)) {
        const KeyInput input(source.keyText, true, "Unable to open PEM file");
        key = readPemKey(input.get(), password);
    } else {
        fail("Invalid certificate type, must be PEM or PKS#12");
    }
    if (!key) fail("Unable to parse private key");

    DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context) fail("Failed to create MD context");
    if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) fail("DigestSignInit failed");
    if (EVP_DigestSignUpdate(context.get(), data.data(), data.size()) != 1) fail("DigestSignUpdate failed");
    size_t length = 0;
    if (EVP_DigestSignFinal(context.get(), nullptr, &length) != 1) fail("DigestSignFinal failed");
    std::string signature(length, '\0');
    if (EVP_DigestSignFinal(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length) != 1)
        fail("DigestSignFinal failed");
    signature.resize(length);
    return Base64_Encode(signature, format == "base64url" ? 3 : 1);
}

std::vector<std::string> ExtractCertChainBase64(const KeySource& source, const std::string& password) {
    if (source.kind == KeySourceKind::other) fail("Invalid cert type");
    const bool namesFile = source.kind == KeySourceKind::text;
    if (isPkcs12Name(source.keyName)) {
        // A text names the PKCS#12 file, as for signing; a container brings the data.
        const KeyInput input(source.keyText, namesFile, "Failed to create BIO for PKCS12");
        return pkcs12Chain(input.get(), password);
    }
    // A ".pem" or ".key" name without PEM text in it is the path of a PEM file.
    const bool pemFile = namesFile && isPemName(source.keyName) && !hasPemMarker(source.keyText);
    const KeyInput input(source.keyText, pemFile, "Failed to read PEM cert input");
    return pemChain(input.get());
}
