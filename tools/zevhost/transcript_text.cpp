/*
 * Escapes a text byte by byte so that its line breaks and control bytes stay visible on one line.
 */
#include "transcript_text.h"

#include <cstdio>

std::string cEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the < 0x20 test
    // below.
    unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          // Byte 0x1B gives \x1B, four characters plus the terminator.
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
          out += buffer;
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}
