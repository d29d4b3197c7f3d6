#pragma once
// A source file's bytes as the compiler reads them. Editors on Windows save "Unicode" as UTF-16 (or UTF-32)
// with a byte-order mark; the lexer works on UTF-8 bytes and would stop at the first zero byte, so such a file
// is decoded first. Both compilers of files (ZEVcompiler and ZEV_CompileFile) read their source through here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/lexer.h"

struct SourceFileText {
    std::string text;      // UTF-8; a UTF-8 file is passed on as it is, its mark included
    std::string encoding;  // the encoding the file was decoded from, empty for UTF-8
    // Set when the file cannot be compiled: the message for its one "<file>:1:1: error: " line.
    std::string refusal;
};

// UTF-16 and UTF-32, little or big endian, are recognised by their mark, or without one by their first
// characters (up to four, at least two, up to the first one with a high byte): no NUL, zero high bytes, the
// first one ASCII. Their mark becomes the UTF-8 mark, so that positions on the first line are those of the same
// text saved as UTF-8. A text that is not valid in its encoding is refused, and so is a UTF-8 mark followed by a
// wide mark or wide text.
SourceFileText decodeSourceFile(std::string bytes);

// A source read for compiling: its tokens, or the reason it is not compiled. The compilers of files read them
// with readSourceFile, ZEV_Compile its text with readSourceText; both refuse a source with a NUL byte that more
// text follows (the lexer stops at a NUL: the rest would be left out without a word), and a file decoded from
// wide text that holds no program (a wide mark before UTF-8 text or wide text of the other byte order: pairs of
// ASCII bytes decode to characters the lexer passes over).
inline constexpr const char* nulByteRefusal =
    "The source holds a NUL byte with more text after it; remove the NUL byte";

struct SourceReading {
    std::vector<Token> tokens;  // valid until the next tokenize
    std::string encoding;       // as SourceFileText's
    std::string refusal;        // set when the source is not compiled: the message of its one error line
    int32_t line = 1;           // where that line points (the NUL byte's place, as the tokens count places)
    int32_t position = 1;
};
SourceReading readSourceFile(std::string bytes);
SourceReading readSourceText(std::string_view text);
