// Where a UTF-8 text is cut to a number of bytes (package names, quoted replies, file names on disk).
#include <gtest/gtest.h>

#include <string>

#include "common/utf8_check.h"

namespace {

// A cut never splits a character: it backs off to where the character at the limit begins.
TEST(Utf8Prefix, CutsOnlyWhereACharacterBegins) {
    struct Case {
        std::string text;
        size_t limit;
        std::string prefix;
    } cases[] = {
        {"abc", 5, "abc"},
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"a\xC3\xA9z", 2, "a"},                      // inside a two-byte sequence
        {"a\xC3\xA9z", 3, "a\xC3\xA9"},              // right after it
        {"a\xE2\x82\xAC", 3, "a"},                   // inside a three-byte sequence, at its last byte
        {"\xF0\x9F\x98\x80x", 4, "\xF0\x9F\x98\x80"},  // a four-byte sequence whole
        {"\xF0\x9F\x98\x80x", 3, ""},
        {"\xE2\x82\xAC", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8Prefix(c.text, c.limit), c.prefix) << c.text << " " << c.limit;
}

}  // namespace
