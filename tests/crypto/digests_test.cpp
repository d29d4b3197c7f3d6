// Digests and HMACs against openssl dgst.
#include <string>

#include "ZEV_Crypto/codecs.h"
#include "ZEV_Crypto/digests.h"
#include "crypto_test_support.h"

namespace {

using cryptotest::quoted;
using cryptotest::shell;

// Compares the digest and HMAC functions with the raw output of openssl dgst, turned into hex or
// base64 on this side where the form asks for it. The position of a name here is the type number
// passed to digestText and hmacText, so the order must stay in step with theirs and with the
// length tables below.
const char* const digestNames[] = {"md5", "sha1", "sha256", "sha384", "sha512"};

TEST(Digests, EveryTypeAndFormEqualsOpensslDgst) {
    const size_t lengths[] = {16, 20, 32, 48, 64};
    // Four characters for every three bytes begun: SHA-1's 20 bytes make seven groups, so 28.
    const size_t base64Lengths[] = {24, 28, 44, 64, 88};
    // The length 21 is given because the text holds a zero byte, at which a plain C string would
    // end.
    for (const std::string& data : {std::string(""), std::string("The quick brown fox\0\xFF", 21)}) {
        for (int type = 0; type < 5; ++type) {
            SCOPED_TRACE(digestNames[type]);
            const std::string digest = shell(std::string("openssl dgst -") + digestNames[type] + " -binary", data);
            EXPECT_EQ(digest.size(), lengths[type]);
            EXPECT_EQ(digestText(type, data, 2), digest);
            // Form 7 gives the raw bytes just as form 2 does.
            EXPECT_EQ(digestText(type, data, 7), digest);
            EXPECT_EQ(digestText(type, data, 1), bytesToHex(digest, false));
            EXPECT_EQ(digestText(type, data, 0), base64EncodeLine(digest));
            EXPECT_EQ(digestText(type, data, 0).size(), base64Lengths[type]);
            // 200 bytes exceed the block size of all five digests (64 or 128 bytes), so HMAC
            // hashes that key first.
            for (const std::string& key : {std::string(""), std::string("k3y"), std::string(200, 'K')}) {
                const std::string mac = shell(std::string("openssl dgst -") + digestNames[type] + " -hmac " + quoted(key) +
                                                  " -binary",
                                              data);
                EXPECT_EQ(hmacText(type, key, data, 2), mac) << key;
                EXPECT_EQ(hmacText(type, key, data, 1), bytesToHex(mac, false));
                EXPECT_EQ(hmacText(type, key, data, 0), base64EncodeBytes(mac));
            }
        }
    }
}

TEST(Digests, UnknownTypesAndTheSecretForms) {
    for (int type : {5, -1}) {
        try {
            digestText(type, "x", 1);
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Unknown hash method: " + std::to_string(type));
        }
        EXPECT_THROW(hmacText(type, "k", "x", 1), std::runtime_error);
    }
    const std::string mac = shell("openssl dgst -sha256 -hmac secret -binary", "payload");
    // Data comes before the secret here, while hmacText takes the key first; swapped strings would
    // still compile.
    EXPECT_EQ(hmacSha256Text("payload", "secret", "base64"), base64EncodeLine(mac));
    EXPECT_EQ(hmacSha256Text("payload", "secret", "BASE64URL"), base64EncodeLine(mac)) << "compared exactly";
    const std::string url = hmacSha256Text("payload", "secret", "base64url");
    // 32 bytes take 44 characters with padding; base64url drops the one "=".
    EXPECT_EQ(url.size(), 43u);
    EXPECT_EQ(url, Base64_Encode(mac, 3));
}

}  // namespace
