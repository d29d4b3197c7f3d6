#pragma once
// What the run loop needs for the cases of the encoding and cryptography built-ins (crypto_cases.inc).
#include "vm/crypto_builtins.h"

// The opcodes whose cases stand in crypto_cases.inc.
#define ZEV_CRYPTO_OPCODES(X)                                                                                  \
    X(BASE64_ENCODE) X(BASE64_DECODE) X(BASE32_ENCODE) X(BASE32_DECODE) X(ENCRYPT) X(DECRYPT) X(GENHASH)       \
    X(GENOTPSECRET) X(GET_OTP_CODE) X(VERIFY_OTP_CODE) X(SIGNDATA)
