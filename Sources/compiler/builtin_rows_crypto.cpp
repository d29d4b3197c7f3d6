// The built-ins for digests, keyed digests, AES encryption, signatures, certificate chains, base64 and
// base32 texts and one-time passwords. The integer arguments are method and output-form numbers (the
// constants md5 ... sha512, aes128cbc ... aes256cbc, base64enc, hexenc, binary).
#include "compiler/builtin_table.h"

namespace {

constexpr int16_t n = operandArgumentCount;
constexpr TypeSet str = typeBit(STRING);
constexpr TypeSet integer = typeBit(INTEGER);

const BuiltinCallRow rows[] = {
    // Digest of a text (method, text, output form).
    {"create_hash", exactly(3), typed(TypeCheck::eachExpect, {integer, str, integer}), emit(OP_GENHASH, 0), STRING},
    // Keyed digest (method, text, key, output form).
    {"create_hmac", exactly(4), typed(TypeCheck::eachExpect, {integer, str, str, integer}), emit(OP_GENHASH, 1),
     STRING},
    // The machine has no operation behind these selectors of GENHASH: a compiled call would answer with
    // whatever lay on the stack (a signature check would pass that never ran), so they are refused.
    refusedCall("create_key", "create_key is not yet implemented"),
    refusedCall("create_iv", "create_iv is not yet implemented"),
    refusedCall("sign_rsa", "sign_rsa is not yet implemented"),
    refusedCall("verify_rsa", "verify_rsa is not yet implemented"),
    // AES encryption and decryption (cipher, text, key, output or input form).
    {"encrypt", exactly(4), typed(TypeCheck::eachExpect, {integer, str, str, integer}), emit(OP_ENCRYPT, 0), STRING},
    {"decrypt", exactly(4), typed(TypeCheck::eachExpect, {integer, str, str, integer}), emit(OP_DECRYPT, 0), STRING},
    // Signs data with a certificate (key text, certificate text or container, options).
    {"signwithcert", countRange(2, 4),
     firstTwoArguments(str, "First argument of signWithCert must be a string", str | typeBit(CONTAINER),
                       "Second argument of signWithCert must be a string or a container"),
     emit(OP_SIGNDATA, 1, n), STRING},
    // Signs data with a secret.
    {"signwithsecret", countRange(2, 3),
     firstTwoArguments(str, "First argument of signWithSecret must be a string", str,
                       "Second argument of signWithSecret must be a string"),
     emit(OP_SIGNDATA, 2, n), STRING},
    // The certificate chain of a PKCS#12 bundle, as base64 texts (bundle, password).
    {"extractcertchainbase64", countRange(2, 2),
     firstTwoArguments(str | typeBit(CONTAINER), "First argument of ExtractCertChainBase64 must be a string or a container",
                       str, "Second argument of ExtractCertChainBase64 (password) must be a string"),
     emit(OP_SIGNDATA, 3, n), ARRAY},
    refusedCall("pem_from_p12", "pem_from_p12 is not yet implemented"),
    // Base64 of a text, optionally without line breaks.
    {"base64_encode", countRange(1, 2), typed(TypeCheck::eachExpect, {str, integer}), emit(OP_BASE64_ENCODE, n),
     STRING},
    {"base64_decode", exactly(1), typed(TypeCheck::eachExpect, {str}), emit(OP_BASE64_DECODE), STRING},
    // Base32 (RFC 4648) of a text, and back.
    {"base32_encode", exactly(1), typed(TypeCheck::eachExpect, {str}), emit(OP_BASE32_ENCODE), STRING},
    {"base32_decode", exactly(1), typed(TypeCheck::eachExpect, {str}), emit(OP_BASE32_DECODE), STRING},
    // A new random secret for one-time passwords, in base32.
    {"generate_otp_secret", exactly(0), untested(), emit(OP_GENOTPSECRET), STRING},
    // The current one-time password of a secret (optional digits and period).
    {"get_otp_code", countRange(1, 3), typed(TypeCheck::eachExpect, {str, integer, integer}),
     emit(OP_GET_OTP_CODE, n), STRING},
    // Whether a one-time password is valid for a secret (optional window).
    {"check_otp_code", countRange(2, 3), typed(TypeCheck::eachExpect, {str, str, integer}),
     emit(OP_VERIFY_OTP_CODE, n), BOOL},
};

}  // namespace

std::span<const BuiltinCallRow> cryptoBuiltinCalls() { return rows; }
