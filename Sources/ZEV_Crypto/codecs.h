#pragma once
// Text codecs of the built-in library: base64 in its line layouts, base64url, base32 and hex. All texts are
// byte strings; encoders take arbitrary bytes. Shared by the encoding built-ins, HTTP authorization, mail
// bodies, one-time-password secrets, AES messages, signatures, sheet protection and the legacy exchange.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The characters of a line of wrapped base64.
constexpr size_t base64WrappedLineLength = 72;
// Standard base64 with "=" padding and a line feed after every 72 characters (never at the end).
std::string base64EncodeWrapped(const std::string& bytes);
// Standard base64 with "=" padding on one line.
std::string base64EncodeLine(const std::string& bytes);
// Base64 made by OpenSSL's base64 filter: lines of 64 characters each ended by a line feed, or one line
// without any line feed when noNewline is set.
std::string base64EncodeBio(const std::string& bytes, bool noNewline);
// "+" becomes "-", "/" becomes "_", the text is cut before its first "="; line feeds stay.
std::string toBase64Url(std::string base64);
// The encoder of the base64 built-in: 0 wrapped, 1 one line, 2 wrapped base64url, 3 one-line base64url;
// another option throws std::runtime_error "Invalid option in 'Base64_Encode' function".
std::string Base64_Encode(const std::string& bytes, int32_t option);
// The length of Base64_Encode's text of byteCount bytes under an option of 0 to 3, its line feeds and padding
// counted, known before anything is encoded.
uint64_t base64EncodedSize(uint64_t byteCount, int32_t option);
// The one base64 decoder of the system (the package loader's): up to two trailing "=" dropped, white space
// before each character skipped, "=" inside counts as 0. Bad input throws boost's dataflow_exception
// "attempt to decode a value not in base64 char set".
std::string base64DecodeText(std::string_view text);

// RFC 4648 base32 with "=" padding to a multiple of eight characters.
std::string base32Encode(const std::string& bytes);
// Skips "=", stops at the first character outside the upper-case alphabet; never fails.
std::string base32Decode(const std::string& text);

// Two hex digits of either case per byte; an odd count or a non-hex character throws std::invalid_argument
// "Invalid hex input".
std::string hexToBytes(const std::string& hex);
// Two hex digits per byte, upper or lower case, no separators.
std::string bytesToHex(const std::string& bytes, bool upperCase);
