#pragma once
// The machine's side of the encoding and cryptography built-ins: each takes its arguments from the stack,
// calls Sources/ZEV_Crypto and leaves its result in the first argument's slot (GENOTPSECRET pushes).
#include <cstdint>

struct VirtualMachine;

// BASE64_ENCODE n: the option (top) only with two arguments; the slot becomes a text.
void base64EncodeBuiltin(VirtualMachine& machine, int32_t argumentCount);
// BASE64_DECODE, 204 (base32 encoding) and 205 (base32 decoding) on the top text; the tag stays.
void textCodecBuiltin(VirtualMachine& machine, int32_t opcode);
// ENCRYPT and DECRYPT: method, key, data, form.
void cipherBuiltin(VirtualMachine& machine, bool encrypt);
// GENHASH mode: 0 digest, 1 HMAC; 2 to 5 are refused as not yet implemented, taking nothing from the stack.
void genHashBuiltin(VirtualMachine& machine, int32_t mode);
void otpSecretBuiltin(VirtualMachine& machine);
// GET_OTP_CODE n: secret {, offset {, counter}}.
void otpCodeBuiltin(VirtualMachine& machine, int32_t argumentCount);
// VERIFY_OTP_CODE n: secret, code {, window}.
void verifyOtpBuiltin(VirtualMachine& machine, int32_t argumentCount);
// SIGNDATA mode, n: 1 signwithcert, 2 signwithsecret, 3 extractcertchainbase64.
void signDataBuiltin(VirtualMachine& machine, int32_t mode, int32_t argumentCount);
