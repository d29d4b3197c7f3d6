#pragma once
// Time-based one-time passwords (RFC 6238: HMAC-SHA1, 30-second steps from the Unix epoch, six digits,
// RFC 4226's dynamic truncation) on base32 secrets. The legacy exchange calls totpCode(secret, 0, 0).
#include <cstdint>
#include <string>

// The six-digit code (leading zeros kept) of step T + offset, T being the counter when it is not 0, else
// the current Unix time / 30. The key is the base32 secret read as people write it: letters of either case,
// spaces, "-" and "=" passed over (as oathtool reads "jbsw y3dp ehpk 3pxp"); any other character throws
// std::invalid_argument "Invalid base32 secret: character '1' at position 16" (a byte outside printable ASCII
// as "byte 0xC3"), so no code is made of a cut key; so does a count of letters no base32 text has (1, 3 or 6
// past a multiple of 8): "Invalid base32 secret: its length (14 letters) is no base32 length".
std::string totpCode(const std::string& secret, int32_t offset, int64_t counter);
// base32 of `length` random bytes; length <= 0 throws std::invalid_argument "length must be > 0".
std::string generateOtpSecret(int32_t length);
// Each step of a window costs an HMAC on FileMaker's thread: a wider window is refused.
constexpr int32_t maximumOtpWindow = 10000;
// True when the code equals totpCode(secret, k, 0) exactly for some k in -window .. window, the search
// ending at the first match, the secret read as totpCode reads it. A secret that decodes to no key bytes is
// refused: anyone can compute its codes.
// A window above maximumOtpWindow throws std::invalid_argument; a negative one matches nothing.
bool checkOtpCode(const std::string& secret, const std::string& code, int32_t window);
// The same around a given step instead of the current one.
bool checkOtpCodeAtStep(const std::string& secret, const std::string& code, int32_t window, int64_t step);
