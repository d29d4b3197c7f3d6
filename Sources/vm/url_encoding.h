#pragma once
// URL_ENCODE: letters, digits and - . _ ~ stay as they are, every other byte becomes %XX (upper-case hex).
#include <cstddef>
#include <cstdint>
#include <string>

// The size of the encoded text, computed first so that the text limit can refuse it before it is built.
uint64_t urlEncodedSize(const std::string& text);

std::string urlEncode(const std::string& text, size_t encodedSize);
