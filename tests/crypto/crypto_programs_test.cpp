// ZEV programs compiled with the real compiler and run by the machine, using the encoding and cryptography
// built-ins the way scripts do, and packages the compiler would refuse.
#include <string>

#include "../vm/compiled_program.h"
#include "ZEV_Crypto/aes.h"
#include "ZEV_Crypto/codecs.h"
#include "ZEV_Crypto/digests.h"
#include "ZEV_Crypto/otp.h"
#include "crypto_test_support.h"

namespace {

using cryptotest::material;
using cryptotest::shell;
using cryptotest::withoutFinalLineFeed;

// Runs the encoding and cryptography built-ins from compiled scripts and compares the answers with
// the C++ functions behind them, with openssl and oathtool, or with fixed values. The fixture
// compiles this one package anew for every test of its own, and those tests reach its thin
// functions by name through call and check. An error inside a script comes back as a text
// beginning "ERROR - Exception: ", so refusals are tested as text prefixes. The last two tests
// need no compiler: they put opcodes together by hand, to reach operands and stack states the
// script functions here do not produce.
const char* const programs = R"zev(package cryptos;
function b64(string s, int option)
  return base64_encode(s, option);
end
function b64default(string s)
  return base64_encode(s);
end
function unb64(string s)
  return base64_decode(s);
end
function b32(string s)
  return base32_encode(s) + "|" + base32_decode(base32_encode(s));
end
function unb32(string s)
  return base32_decode(s);
end
function roundtrip(int method, string key, string data, int form)
  return decrypt(method, key, encrypt(method, key, data, form), form);
end
function enc(int method, string key, string data, int form)
  return encrypt(method, key, data, form);
end
function dec(int method, string key, string data, int form)
  return decrypt(method, key, data, form);
end
function hash(int type, string data, int form)
  return create_hash(type, data, form);
end
function hmac(int type, string key, string data, int form)
  return create_hmac(type, key, data, form);
end
function secret()
  return generate_otp_secret();
end
function code1(string s)
  return get_otp_code(s);
end
function code3(string s, int offset, int counter)
  return get_otp_code(s, offset, counter);
end
function check2(string s, string code)
  return check_otp_code(s, code);
end
function check3(string s, string code, int window)
  return check_otp_code(s, code, window);
end
function mac2(string data, string s)
  return signwithsecret(data, s);
end
function mac3i(string data, string s, int fmt)
  return signwithsecret(data, s, fmt);
end
function mac3s(string data, string s, string fmt)
  return signwithsecret(data, s, fmt);
end
function sign2(string data, string key)
  return signwithcert(data, key);
end
function sign4(string data, string key, int fmt, string password)
  return signwithcert(data, key, fmt, password);
end
function chain(string source, string password)
  array string certificates;
  certificates = extractcertchainbase64(source, password);
  return string(sizeof(certificates)) + "|" + implode("|", certificates);
end
function caught(string data)
  string answer;
  try
    answer = decrypt(0, "key", data, 0);
  catch
    answer = "caught: " + last_error;
  endtry
  return answer;
end
)zev";

class CryptoPrograms : public MachineTest {
protected:
    void SetUp() override {
        // This override replaces the base fixture's set-up, which gtest would not run on its own,
        // so it has to be called here.
        MachineTest::SetUp();
        package = compileAndPlace(programs);
    }
    // Serves successes and refusals alike, since a failed call also arrives as a STRING. A wrong
    // type is recorded without stopping the test, and the text is returned all the same.
    std::string call(const std::string& name, const std::vector<RuntimeValue>& arguments) {
        const RuntimeValue result = callPlaced(package, name, arguments);
        EXPECT_EQ(result.type, STRING) << name;
        return result.text;
    }
    // Only for calls expected to succeed: an error arrives as a STRING, which fails the type check
    // here and prints its text. Refusals of check2 and check3 are therefore tested through call.
    bool check(const std::string& name, const std::vector<RuntimeValue>& arguments) {
        const RuntimeValue result = callPlaced(package, name, arguments);
        EXPECT_EQ(result.type, BOOL) << name << result.text;
        return result.intValue != 0;
    }
    int32_t package = -1;
};

// The start of the text a failed call returns. Tests compare it as a prefix, which leaves open
// whatever follows the message.
std::string failure(const std::string& message) { return "ERROR - Exception: " + message; }

// Searching backwards from position 0 can match only at the very start, so the rest of the text is
// not scanned; a text shorter than the prefix gives false.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST_F(CryptoPrograms, Codecs) {
    // Three 0xFB bytes encode to "+/v7", which holds both characters that base64url replaces. 55
    // bytes are 18 such groups and one byte over, so the text is 76 characters long and ends in
    // "+w==": alphabet and padding both matter to the comparison.
    const std::string bytes(55, '\xFB');
    // Without an option the script gets the wrapped form.
    EXPECT_EQ(call("b64default", {textValue(bytes)}), base64EncodeWrapped(bytes));
    for (int option = 0; option < 4; ++option)
        EXPECT_EQ(call("b64", {textValue(bytes), intValue(option)}), Base64_Encode(bytes, option)) << option;
    EXPECT_TRUE(startsWith(call("b64", {textValue("x"), intValue(4)}),
                           failure("Invalid option in 'Base64_Encode' function")));
    EXPECT_EQ(call("unb64", {textValue(base64EncodeWrapped(bytes))}), bytes);
    // "Zm9v" alone is "foo"; the single line feed after it fails the whole call.
    EXPECT_TRUE(startsWith(call("unb64", {textValue("Zm9v\n")}),
                           failure("attempt to decode a value not in base64 char set")));
    // Six bytes are 48 bits, which take ten letters, and six "=" fill the text up to 16. The part
    // after "|" is the same text decoded again.
    EXPECT_EQ(call("b32", {textValue("foobar")}), "MZXW6YTBOI======|foobar");
    // base32_decode stops at the first character outside its upper-case alphabet, here at once,
    // and gives an empty text without an error. One-time password secrets are read differently, as
    // the tests below show.
    EXPECT_EQ(call("unb32", {textValue("mzxw6ytb")}), "");
}

TEST_F(CryptoPrograms, AesDigestsAndMacs) {
    for (int method = 0; method < 3; ++method)
        for (int form = 0; form < 3; ++form)
            EXPECT_EQ(call("roundtrip", {intValue(method), textValue("k"), textValue("secret text"), intValue(form)}),
                      "secret text");
    // 64 hex digits are 32 bytes: the 16-byte IV and one block, because padding turns even an
    // empty text into a full block.
    EXPECT_EQ(call("enc", {intValue(0), textValue("k"), textValue(""), intValue(1)}).size(), 64u);
    EXPECT_TRUE(startsWith(call("enc", {intValue(3), textValue("k"), textValue(""), intValue(1)}),
                           failure("Invalid encryption method")));
    EXPECT_TRUE(startsWith(call("dec", {intValue(3), textValue("k"), textValue(""), intValue(1)}),
                           failure("Invalid decryption method")));
    // A wrong key is an error, which a TRY block catches.
    const std::string other = base64EncodeWrapped(hexToBytes(cryptotest::opensslMessage));
    // last_error holds the complete error text with its "ERROR - Exception: " start, so that start
    // appears after the script's own "caught: ".
    EXPECT_TRUE(startsWith(call("caught", {textValue(other)}),
                           "caught: " + failure("Decryption failed: wrong key or damaged data")));
    EXPECT_EQ(call("hash", {intValue(2), textValue("abc"), intValue(1)}),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Type 4 is SHA-512: 64 bytes make 22 groups of three, the last one padded, and so 88 base64
    // characters.
    EXPECT_EQ(call("hash", {intValue(4), textValue("abc"), intValue(0)}).size(), 88u);
    EXPECT_TRUE(startsWith(call("hash", {intValue(5), textValue("abc"), intValue(1)}), failure("Unknown hash method: 5")));
    EXPECT_EQ(call("hmac", {intValue(1), textValue("key"), textValue("abc"), intValue(1)}),
              bytesToHex(shell("openssl dgst -sha1 -hmac key -binary", "abc"), false));
    // signwithsecret: base64url unless the format says otherwise (an integer 3 is base64url, a text only when
    // it is exactly "base64url").
    const std::string mac = shell("openssl dgst -sha256 -hmac s3 -binary", "payload");
    // The two forms of a 32-byte MAC can never be equal: standard base64 has 44 characters with
    // one "=", base64url has 43 without it. A mixed-up format therefore cannot pass.
    const std::string standard = base64EncodeLine(mac), url = Base64_Encode(mac, 3);
    EXPECT_EQ(call("mac2", {textValue("payload"), textValue("s3")}), url);
    EXPECT_EQ(call("mac3i", {textValue("payload"), textValue("s3"), intValue(3)}), url);
    EXPECT_EQ(call("mac3i", {textValue("payload"), textValue("s3"), intValue(0)}), standard);
    EXPECT_EQ(call("mac3s", {textValue("payload"), textValue("s3"), textValue("base64")}), standard);
    EXPECT_EQ(call("mac3s", {textValue("payload"), textValue("s3"), textValue("BASE64URL")}), standard);
    EXPECT_EQ(call("mac3s", {textValue("payload"), textValue("s3"), textValue("base64url")}), url);
}

TEST_F(CryptoPrograms, OneTimePasswords) {
    const std::string rfcSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    EXPECT_EQ(call("code3", {textValue(rfcSecret), intValue(0), intValue(1)}), "287082");
    // The offset is added to the counter, so 1 and 1 give the code of counter 2.
    EXPECT_EQ(call("code3", {textValue(rfcSecret), intValue(1), intValue(1)}), "359152");
    const std::string secret = call("secret", {});
    // 32 letters of five bits are 160 bits, a key of 20 bytes.
    EXPECT_EQ(secret.size(), 32u);
    EXPECT_NE(call("secret", {}), secret);
    const std::string now = call("code1", {textValue(secret)});
    // The clock may enter a new 30-second step between the script's call and this one. The codes
    // then normally differ, and the comparisons that need one common step are skipped.
    if (now == totpCode(secret, 0, 0)) {  // still the same step
        // A counter of 0 selects the current time step, so this is the same code as code1 gives.
        EXPECT_EQ(call("code3", {textValue(secret), intValue(0), intValue(0)}), now);
        EXPECT_TRUE(check("check3", {textValue(secret), textValue(totpCode(secret, 1, 0)), intValue(1)}));
        EXPECT_TRUE(check("check2", {textValue(secret), textValue(now)}));
        // Offers the code of an empty key, which is what the secret would become if lower-case
        // letters ended the reading as they do in base32_decode.
        EXPECT_FALSE(check("check2", {textValue("gezdgnbv"), textValue(totpCode("", 0, 0))}));
    }
    // The secret as people write it is the whole key; other characters fail the call.
    const std::string oathtool = withoutFinalLineFeed(shell("oathtool --hotp -b -c 1 'jbsw y3dp ehpk 3pxp'"));
    EXPECT_EQ(call("code3", {textValue("jbsw y3dp ehpk 3pxp"), intValue(0), intValue(1)}), oathtool);
    // Compared with the code made for the blank-separated spelling, since both spell the same key.
    EXPECT_EQ(call("code3", {textValue("JBSW-Y3DP-EHPK-3PXP"), intValue(0), intValue(1)}), oathtool);
    EXPECT_TRUE(startsWith(call("code1", {textValue("JBSWY3DPEHPK3PX1")}),
                           failure("Invalid base32 secret: character '1' at position 16")));
    EXPECT_TRUE(startsWith(call("check2", {textValue("JBSW+Y3DP"), textValue("123456")}),
                           failure("Invalid base32 secret: character '+' at position 5")));
    // A count of letters no base32 text has is refused, as oathtool refuses it, never read as a cut key.
    EXPECT_TRUE(startsWith(call("code3", {textValue("JBSWY3DPEHPK3P"), intValue(0), intValue(1)}),
                           failure("Invalid base32 secret: its length (14 letters) is no base32 length")));
    // Cut to whole bytes, "ABC" would be the single byte 0, the same key as "AA". The code offered
    // here would then match, so only the refusal of the length makes the call fail.
    EXPECT_TRUE(startsWith(call("check2", {textValue("ABC"), textValue(totpCode("AA", 0, 0))}),
                           failure("Invalid base32 secret: its length (3 letters) is no base32 length")));
    // 10000 is the largest window taken. A step passing between making the code and checking it
    // does no harm here, so no guard is needed.
    EXPECT_TRUE(check("check3", {textValue(secret), textValue(totpCode(secret, 0, 0)), intValue(10000)}));
    for (int32_t window : {10001, 2147483647})
        EXPECT_TRUE(startsWith(call("check3", {textValue(secret), textValue(now), intValue(window)}),
                               failure("check_otp_code window " + std::to_string(window) +
                                       " is above the limit of 10000 steps")))
            << window;
}

TEST_F(CryptoPrograms, SigningAndChains) {
    const auto& m = material();
    // RSA signatures with openssl's default PKCS#1 v1.5 padding are deterministic, so the script's
    // signature can be compared byte for byte.
    const std::string signature = shell("openssl dgst -sha256 -sign " + m.rsaKeyPath + " -binary", "data");
    EXPECT_EQ(call("sign2", {textValue("data"), textValue(m.rsaKey)}), Base64_Encode(signature, 3));
    // The key argument is a path to a PKCS#12 file this time, not PEM text. The file holds the
    // same RSA key, so the signature is the same.
    EXPECT_EQ(call("sign4", {textValue("data"), textValue(m.p12Path), intValue(0), textValue("p12pass")}),
              base64EncodeLine(signature));
    EXPECT_TRUE(startsWith(call("sign4", {textValue("data"), textValue(m.p12Path), intValue(0), textValue("no")}),
                           failure("PKCS12 parse failed \xE2\x80\x94 possibly wrong password")));
    EXPECT_EQ(call("chain", {textValue(m.p12Path), textValue("p12pass")}),
              "3|" + cryptotest::derBase64(m.leafPem) + "|" + cryptotest::derBase64(m.intermediatePem) + "|" +
                  cryptotest::derBase64(m.rootPem));
    // A PEM key is no PKCS#12 bundle: the script gets an empty array and no error, hence the count
    // 0 and nothing after "|".
    EXPECT_EQ(call("chain", {textValue(m.rsaKey), textValue("")}), "0|");
    // Bundles in the classic ciphers (RC2-40, the default of older exports, and 3DES) sign and give their chain
    // with the right password; a wrong one keeps its message.
    for (const std::string& bundle : {m.rc2Pkcs12Path, m.tripleDesPkcs12Path}) {
        // The older ciphers protect only the bundle. The key inside is the same, so the signature
        // made above still applies.
        EXPECT_EQ(call("sign4", {textValue("data"), textValue(bundle), intValue(0), textValue("p12pass")}),
                  base64EncodeLine(signature))
            << bundle;
        EXPECT_EQ(call("chain", {textValue(bundle), textValue("p12pass")}),
                  "3|" + cryptotest::derBase64(m.leafPem) + "|" + cryptotest::derBase64(m.intermediatePem) + "|" +
                      cryptotest::derBase64(m.rootPem))
            << bundle;
        EXPECT_TRUE(startsWith(call("sign4", {textValue("data"), textValue(bundle), intValue(0), textValue("no")}),
                               failure("PKCS12 parse failed \xE2\x80\x94 possibly wrong password")))
            << bundle;
        // Extracting the chain reports a wrong password with another message than signing does.
        EXPECT_TRUE(startsWith(call("chain", {textValue(bundle), textValue("no")}),
                               failure("Failed to parse PKCS12 structure")))
            << bundle;
    }
}

// Packages compiled elsewhere may hold what the compiler refuses.
TEST_F(MachineTest, SignaturesNeverImplementedFailInsteadOfPassing) {
    // Holds three functions, run below by their index in the order they are begun: verify is 0,
    // caught is 1 and mode is 2.
    PackageBuilder b("refused");
    b.beginFunction("verify", {}, {}, BOOL);
    b.emit(OP_LDSTR, {b.stringIndex("data")});
    b.emit(OP_LDINT, {1});
    b.emit(OP_GENHASH, {5});
    b.emit(OP_RETURN, {1});
    b.beginFunction("caught", {}, {}, STRING);
    // Both operands are placeholders: the catch block and the end of the block are not emitted
    // yet, and their positions are patched in below.
    const int tryAt = b.emit(OP_TRY, {0, 0});
    b.emit(OP_LDINT, {1});
    b.emit(OP_GENHASH, {5});
    // Leads past the catch block when GENHASH raises no error, so that the function would answer
    // "not caught".
    const int skip = b.emit(OP_JMP, {0});
    const int catchAt = b.emit(OP_CATCH);
    b.emit(OP_LDSTR, {b.stringIndex("caught: ")});
    b.emit(OP_LASTERROR);
    b.emit(OP_CONC);
    b.emit(OP_RETURN, {1});
    const int end = b.emit(OP_ENDTRY);
    b.emit(OP_LDSTR, {b.stringIndex("not caught")});
    b.emit(OP_RETURN, {1});
    // emit returns the position of the opcode, and its operands follow it: tryAt + 1 is the catch
    // target, tryAt + 2 the end.
    b.patch(tryAt + 1, catchAt);
    b.patch(tryAt + 2, end);
    b.patch(skip + 1, end);
    b.beginFunction("mode", {}, {}, STRING);
    b.emit(OP_GENHASH, {9});
    b.emit(OP_RETURN, {1});
    const int32_t p = place(b);
    const RuntimeValue verified = runInstalled(p, 0);
    // verify is declared BOOL, yet the failure comes back as a STRING, so it cannot be taken for a
    // true result.
    EXPECT_EQ(verified.type, STRING);
    EXPECT_EQ(verified.text.rfind("ERROR - Exception: verify_rsa is not yet implemented", 0), 0u) << verified.text;
    const std::string caught = runInstalled(p, 1).text;
    EXPECT_EQ(caught.rfind("caught: ERROR - Exception: verify_rsa is not yet implemented", 0), 0u) << caught;
    EXPECT_EQ(runInstalled(p, 2).text.rfind("ERROR - Exception: GENHASH with unknown option: 9", 0), 0u);
    // Nothing is pushed for these modes, and the error still names the operation. Mode 2 pairs
    // with names[0], mode 4 with names[2].
    for (int mode = 2; mode <= 4; ++mode) {
        PackageBuilder other("refused" + std::to_string(mode));
        other.beginFunction("f", {}, {}, STRING);
        other.emit(OP_GENHASH, {mode});
        other.emit(OP_RETURN, {1});
        const char* names[] = {"create_key", "create_iv", "sign_rsa"};
        EXPECT_EQ(runInstalled(place(other), 0).text.rfind(std::string("ERROR - Exception: ") + names[mode - 2], 0), 0u);
    }
}

// Stack handling of hostile packages: too few values and counts that do not fit.
TEST_F(MachineTest, CryptoCasesCheckTheStack) {
    struct Case {
        int opcode;
        // Only refers to an array of its own operands. That array lives as long as cases because
        // the entries are brace-initialised in place; a Case copied elsewhere would not keep it
        // alive.
        std::initializer_list<int> operands;
        const char* message;
    };
    // The stack is empty in the underflow cases, so the number in the message is how many values
    // were needed, not how many were found.
    const Case cases[] = {
        {OP_ENCRYPT, {0}, "Stack underflow: 4"},
        {OP_GENHASH, {1}, "Stack underflow: 4"},
        {OP_SIGNDATA, {1, 4}, "Stack underflow: 4"},
        {OP_SIGNDATA, {3, 0}, "Stack underflow: 2"},
        {OP_SIGNDATA, {7, 1}, "Invalid sign mode"},
        {OP_VERIFY_OTP_CODE, {1}, "Stack underflow: 2"},
        {OP_BASE64_DECODE, {}, "Stack underflow: 1"},
    };
    for (const Case& c : cases) {
        PackageBuilder b("stack");
        b.beginFunction("f", {}, {}, STRING);
        // The unknown mode gets two values, so that a shortage on the stack cannot be reported in
        // its place. Testing the opcode first also keeps the empty operand list of
        // OP_BASE64_DECODE from being dereferenced.
        if (c.opcode == OP_SIGNDATA && *(c.operands.begin()) == 7) {
            b.emit(OP_LDSTR, {b.stringIndex("a")});
            b.emit(OP_LDSTR, {b.stringIndex("b")});
        }
        b.emit(c.opcode, c.operands);
        b.emit(OP_RETURN, {1});
        const RuntimeValue result = runInstalled(place(b), 0);
        EXPECT_EQ(result.text.rfind(std::string("ERROR - Exception: ") + c.message, 0), 0u) << result.text;
        // The next round places another package under the same name, "stack".
        clearInstalledPackages();
    }
}

}  // namespace
