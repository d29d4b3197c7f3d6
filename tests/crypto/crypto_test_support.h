#pragma once
// Shared pieces of the cryptography tests: a scratch folder of this process, running the real counterparts
// (openssl, oathtool, coreutils) on bytes, and the keys and certificates that openssl makes once per run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/file_helpers.h"

namespace cryptotest {

inline const std::string& scratch() { return zevtest::processScratchFolder("zev_crypto_"); }

// Made once with openssl enc -aes-128-cbc -K 000102...0f -iv 101112...1f of
// "The quick brown fox jumps over the lazy dog", the IV in front, in hex. Fixed, so that a wrong key never
// meets a padding that checks out by chance.
inline const std::string opensslMessageKey = "000102030405060708090a0b0c0d0e0f";
inline const std::string opensslMessage =
    "101112131415161718191a1b1c1d1e1f3f619c6faefed52c801aa3d5ffd7997860d9b12a37c6847cd0c17b79579ad0b22f09b772b"
    "4c6573c46d349c9d82d30b6";

inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command with the bytes on standard input; its standard output. A failing command fails the test.
inline std::string shell(const std::string& command, const std::string& input = "", bool expectSuccess = true) {
    const std::string base = scratch() + "shell";
    zevtest::writeFile(base + ".in", input);
    const int status = std::system(("{ " + command + "; } < " + base + ".in > " + base + ".out 2> " + base + ".err").c_str());
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (expectSuccess) {
        EXPECT_TRUE(ok) << command << ": " << zevtest::readFile(base + ".err");
    }
    return zevtest::readFile(base + ".out");
}

inline std::string withoutFinalLineFeed(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Keys and certificates made by openssl, once per process: an RSA-2048 key (plain and encrypted with
// "s3cret"), an EC P-256 key, an Ed25519 key, a root CA, an intermediate CA signed by it and a leaf
// certificate of the RSA key signed by the intermediate, and a PKCS#12 file of the leaf and its key with
// both CA certificates (password "p12pass"), in OpenSSL 3's AES and in the classic RC2-40 and 3DES ciphers.
struct Material {
    std::string dir;
    std::string rsaKey, rsaKeyPath, rsaPublicPath, encryptedKey, ecKey, ecPublicPath, edKey;
    std::string leafPem, intermediatePem, rootPem;
    std::string p12Path, p12Bytes, rc2Pkcs12Path, tripleDesPkcs12Path;
};

inline std::string derBase64(const std::string& certificatePem) {
    return shell("openssl x509 -outform DER | base64 -w0", certificatePem);
}

inline const Material& material() {
    static const Material made = [] {
        Material m;
        m.dir = scratch() + "keys/";
        std::filesystem::create_directories(m.dir);
        const std::string d = m.dir;
        auto run = [](const std::string& command) { shell(command); };
        run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + d + "rsa.pem");
        run("openssl pkey -in " + d + "rsa.pem -pubout -out " + d + "rsa_pub.pem");
        run("openssl pkey -in " + d + "rsa.pem -aes256 -passout pass:s3cret -out " + d + "rsa_enc.pem");
        run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + d + "ec.pem");
        run("openssl pkey -in " + d + "ec.pem -pubout -out " + d + "ec_pub.pem");
        run("openssl genpkey -algorithm ED25519 -out " + d + "ed.pem");
        run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "root.key -subj /CN=Root -days 2 -out " + d +
            "root.pem");
        run("openssl req -newkey rsa:2048 -nodes -keyout " + d + "int.key -subj /CN=Intermediate -out " + d + "int.csr");
        run("openssl x509 -req -in " + d + "int.csr -CA " + d + "root.pem -CAkey " + d + "root.key -CAcreateserial " +
            "-days 2 -out " + d + "int.pem");
        run("openssl req -new -key " + d + "rsa.pem -subj /CN=Leaf -out " + d + "leaf.csr");
        run("openssl x509 -req -in " + d + "leaf.csr -CA " + d + "int.pem -CAkey " + d + "int.key -CAcreateserial " +
            "-days 2 -out " + d + "leaf.pem");
        zevtest::writeFile(d + "cas.pem", zevtest::readFile(d + "int.pem") + zevtest::readFile(d + "root.pem"));
        run("openssl pkcs12 -export -inkey " + d + "rsa.pem -in " + d + "leaf.pem -certfile " + d +
            "cas.pem -passout pass:p12pass -out " + d + "bundle.p12");
        run("openssl pkcs12 -export -legacy -inkey " + d + "rsa.pem -in " + d + "leaf.pem -certfile " + d +
            "cas.pem -passout pass:p12pass -out " + d + "rc2.p12");
        run("openssl pkcs12 -export -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -inkey " + d + "rsa.pem -in " + d +
            "leaf.pem -certfile " + d + "cas.pem -passout pass:p12pass -out " + d + "3des.p12");
        m.rsaKeyPath = d + "rsa.pem";
        m.rsaPublicPath = d + "rsa_pub.pem";
        m.ecPublicPath = d + "ec_pub.pem";
        m.p12Path = d + "bundle.p12";
        m.rc2Pkcs12Path = d + "rc2.p12";
        m.tripleDesPkcs12Path = d + "3des.p12";
        m.rsaKey = zevtest::readFile(d + "rsa.pem");
        m.encryptedKey = zevtest::readFile(d + "rsa_enc.pem");
        m.ecKey = zevtest::readFile(d + "ec.pem");
        m.edKey = zevtest::readFile(d + "ed.pem");
        m.leafPem = zevtest::readFile(d + "leaf.pem");
        m.intermediatePem = zevtest::readFile(d + "int.pem");
        m.rootPem = zevtest::readFile(d + "root.pem");
        m.p12Bytes = zevtest::readFile(m.p12Path);
        return m;
    }();
    return made;
}

}  // namespace cryptotest
