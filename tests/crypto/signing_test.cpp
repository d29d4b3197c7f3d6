// Signatures and certificate chains against openssl, from PEM texts, PEM files, PKCS#12 files and container
// data.
#include <string>
#include <vector>

#include "ZEV_Crypto/codecs.h"
#include "ZEV_Crypto/signing.h"
#include "crypto_test_support.h"

namespace {

using cryptotest::derBase64;
using cryptotest::material;
using cryptotest::shell;

// The newline at the end is part of the signed bytes. The same constant goes to
// signWithCertificate and to the openssl commands, so both sides digest identical input.
const std::string data = "The data to sign\n";

KeySource container(const std::string& bytes, const std::string& fileName) {
    return {KeySourceKind::container, bytes, fileName};
}

// Turns a failed signing into its message, so a test can compare it as a plain text. A signing
// that unexpectedly succeeds gives "no error", which matches none of the expected messages.
std::string signError(const KeySource& source, const std::string& password = "") {
    try {
        signWithCertificate(data, source, "base64url", password);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// Same pattern as signError for reading a chain. The password has no default here, so each call
// states it, even when it is empty.
std::string chainError(const KeySource& source, const std::string& password) {
    try {
        ExtractCertChainBase64(source, password);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// An RSA signature with PKCS#1 v1.5 padding, the default of openssl dgst, depends on nothing but
// key and data, so the bytes can be compared directly.
TEST(Signing, RsaSignatureEqualsOpensslByteForByte) {
    const auto& m = material();
    const std::string expected = shell("openssl dgst -sha256 -sign " + m.rsaKeyPath + " -binary", data);
    const std::string standard = base64EncodeLine(expected);
    const std::string url = Base64_Encode(expected, 3);
    // The signature has 256 bytes, 85 groups of three and one byte left over. Base64 makes that 86
    // * 4 = 344 characters with two padding signs; without the padding 342 remain.
    EXPECT_EQ(url.size(), 342u);
    EXPECT_EQ(standard.size(), 344u);
    struct Case {
        const char* what;
        KeySource source;
        std::string password;
    };
    const Case cases[] = {
        {"PEM text", textKeySource(m.rsaKey), ""},
        {"PEM file", textKeySource(m.rsaKeyPath), ""},
        {"encrypted PEM", textKeySource(m.encryptedKey), "s3cret"},
        {"PKCS#12 file", textKeySource(m.p12Path), "p12pass"},
        {"PKCS#12 container named .PFX", container(m.p12Bytes, "Bundle.PFX"), "p12pass"},
        {"PEM key in a .txt container", container(m.rsaKey, "key.txt"), ""},
    };
    // One key reached through six kinds of source must give the same signature in both encodings;
    // c.what names the source that differs.
    for (const Case& c : cases) {
        EXPECT_EQ(signWithCertificate(data, c.source, "base64url", c.password), url) << c.what;
        EXPECT_EQ(signWithCertificate(data, c.source, "base64", c.password), standard) << c.what;
    }
    // The encoding word is case sensitive: in capitals it is no error but gives the standard,
    // padded text.
    EXPECT_EQ(signWithCertificate(data, textKeySource(m.rsaKey), "BASE64URL", ""), standard);
}

// ECDSA draws a fresh random number for each signature, so two signatures over the same data
// differ. The test therefore lets openssl verify the result instead of comparing bytes.
TEST(Signing, EcSignatureVerifiesWithOpenssl) {
    const auto& m = material();
    // openssl reads the raw signature from a file, so the Base64 layer has to come off first.
    const std::string signature = base64DecodeText(signWithCertificate(data, textKeySource(m.ecKey), "base64", ""));
    const std::string path = cryptotest::scratch() + "ec.sig";
    zevtest::writeFile(path, signature);
    EXPECT_EQ(shell("openssl dgst -sha256 -verify " + m.ecPublicPath + " -signature " + path, data), "Verified OK\n");
}

TEST(Signing, MessagesOfTheFailures) {
    const auto& m = material();
    // A path without a file behind it. The extension added below picks the reader, and with it the
    // message: .p12 ends in the PKCS#12 one, .pem in the PEM one.
    const std::string missing = cryptotest::scratch() + "missing";
    EXPECT_EQ(signError({KeySourceKind::other, "x", "x"}), "Invalid cert type var");
    EXPECT_EQ(signError(textKeySource(missing + ".p12")), "Unable to read PKCS12 input");
    EXPECT_EQ(signError(container("not pkcs12", "a.p12")), "Failed to parse PKCS12 structure");
    // The three escaped bytes are the UTF-8 form of a long dash; the message has to match byte for
    // byte.
    EXPECT_EQ(signError(textKeySource(m.p12Path), "wrong"), "PKCS12 parse failed \xE2\x80\x94 possibly wrong password");
    EXPECT_EQ(signError(textKeySource(missing + ".pem")), "Unable to open PEM file");
    // A key file past the text limit (sparse) is refused before anything of it is parsed, with the reason.
    const std::string big = cryptotest::scratch() + "big.pem";
    std::ofstream(big).close();
    // 1 << 30 is 1073741824, the limit named in the message, so this file is one byte too long.
    std::filesystem::resize_file(big, (uintmax_t{1} << 30) + 1);
    EXPECT_EQ(signError(textKeySource(big)), "Unable to open PEM file: the file is larger than 1073741824 bytes");
    std::filesystem::remove(big);
    // A NUL byte ends no path early: the key file before it is not read.
    EXPECT_EQ(signError(textKeySource(m.rsaKeyPath + std::string("\0.pem", 5))), "Unable to open PEM file");
    EXPECT_EQ(signError(textKeySource("just a text")), "Invalid certificate type, must be PEM or PKS#12");
    // Cutting 30 characters destroys the start of the BEGIN line, so the text no longer counts as
    // PEM.
    EXPECT_EQ(signError(container(m.rsaKey.substr(30), "key.txt")), "Invalid certificate type, must be PEM or PKS#12");
    // The BEGIN marker alone passes the check of the type; the failure comes later, from the key
    // parser.
    EXPECT_EQ(signError(textKeySource("-----BEGIN nothing")), "Unable to parse private key");
    // An encrypted key never makes OpenSSL ask on a terminal: no or a wrong pass phrase fails.
    EXPECT_EQ(signError(textKeySource(m.encryptedKey)), "Unable to parse private key");
    EXPECT_EQ(signError(textKeySource(m.encryptedKey), "wrong"), "Unable to parse private key");
    // Ed25519 signs without a separate digest, so SHA-256 is refused at the start.
    EXPECT_EQ(signError(textKeySource(m.edKey)), "DigestSignInit failed");
}

TEST(CertificateChains, EveryFormInTheOrderOfItsSource) {
    const auto& m = material();
    const std::vector<std::string> bundleOrder = {derBase64(m.leafPem), derBase64(m.intermediatePem),
                                                  derBase64(m.rootPem)};
    // The PKCS#12 bundle gives leaf, intermediate and root in this order.
    EXPECT_EQ(ExtractCertChainBase64(textKeySource(m.p12Path), "p12pass"), bundleOrder);
    EXPECT_EQ(ExtractCertChainBase64(container(m.p12Bytes, "b.pfx"), "p12pass"), bundleOrder);
    // PEM: text order, other blocks passed over.
    const std::string pem = m.rootPem + m.rsaKey + m.leafPem;
    const std::vector<std::string> textOrder = {derBase64(m.rootPem), derBase64(m.leafPem)};
    EXPECT_EQ(ExtractCertChainBase64(textKeySource(pem), ""), textOrder);
    EXPECT_EQ(ExtractCertChainBase64(container(pem, "chain.txt"), ""), textOrder);
    // The extension in capitals still has to be taken as a PEM file.
    const std::string pemPath = cryptotest::scratch() + "chain.PEM";
    zevtest::writeFile(pemPath, pem);
    EXPECT_EQ(ExtractCertChainBase64(textKeySource(pemPath), ""), textOrder);
    // A source without certificates gives an empty list, not an error. Signing with a plain text
    // throws instead.
    EXPECT_TRUE(ExtractCertChainBase64(textKeySource(m.rsaKey), "").empty());
    EXPECT_TRUE(ExtractCertChainBase64(textKeySource("no certificates"), "").empty());
}

TEST(CertificateChains, MessagesOfTheFailures) {
    const auto& m = material();
    const std::string missing = cryptotest::scratch() + "missing";
    EXPECT_EQ(chainError({KeySourceKind::other, "", ""}, ""), "Invalid cert type");
    EXPECT_EQ(chainError(textKeySource(missing + ".p12"), ""), "Failed to create BIO for PKCS12");
    EXPECT_EQ(chainError(container("garbage", "x.p12"), ""), "Failed to parse PKCS12");
    // A wrong password gives the text that signing uses for garbage bytes, so the two functions'
    // messages must not be merged.
    EXPECT_EQ(chainError(textKeySource(m.p12Path), "wrong"), "Failed to parse PKCS12 structure");
    EXPECT_EQ(chainError(textKeySource(missing + ".key"), ""), "Failed to read PEM cert input");
}

}  // namespace
