/*
 * Runs source strings through tokenize and compares the resulting tokens with expected ones. The
 * table-driven cases flatten each token to one string of text, kind, line and position, so a whole
 * token list is checked with one comparison. The separate tests cover what that string leaves out:
 * the case-preserving textCS, texts that outlive their source, the stored source lines and the
 * small token helpers. sourceLines is state shared between calls: each tokenize replaces it, so it
 * has to be checked before the next call.
 */
#include <gtest/gtest.h>

#include "compiler/lexer.h"

namespace {

// "text/kind/line/position" of every token, one string per token.
std::vector<std::string> describe(const std::vector<Token>& tokens)
{
    std::vector<std::string> out;
    // Only four fields are flattened; textCS is not among them, so a change there goes unnoticed
    // by the table. An empty text leaves the string starting with the slash, as in
    // "/TOK_LITERAL/1/0".
    for (const Token& t : tokens)
        out.push_back(t.text + "/" + tokenKindName(t.kind) + "/" + std::to_string(t.line) + "/" +
                      std::to_string(t.position));
    return out;
}

// source is a std::string, not a char pointer, so that a row can hold a NUL byte with an explicit
// length.
struct LexCase {
    const char* name;
    std::string source;
    std::vector<std::string> tokens;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the row's name in its
// output; without it the struct would be printed as raw bytes.
void PrintTo(const LexCase& c, std::ostream* os) { *os << c.name; }

class LexerCases : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexerCases, Tokens)
{
    const LexCase& c = GetParam();
    EXPECT_EQ(describe(tokenize(c.source)), c.tokens) << c.name;
}

// Lines count from 1 and positions are byte offsets from 0, so the three-byte not-equal sign at 2
// puts b at 6. A token spanning lines carries the line it ends on, and its position is its start
// relative to that line's start: in "@@a\nb@@ c" the second line begins at byte 4, giving 0 - 4 =
// -4. Joined words take the first word's position. Literals are split after some hex escapes
// because a following b or c would be read as another hex digit.
const LexCase lexCases[] = {
    {"assignment", "x=1;", {"x/TOK_IDENTIFIER/1/0", "=/TOK_OPERATOR/1/1", "1/TOK_NUMBER/1/2", ";/TOK_EOSTM/1/3"}},
    {"end if joins", "End If", {"endif/TOK_RESERVEDWORD/1/0"}},
    {"end and while across lines", "end\nwhile", {"endwhile/TOK_RESERVEDWORD/1/0"}},
    {"semicolon prevents join", "end;while",
     {"end/TOK_RESERVEDWORD/1/0", ";/TOK_EOSTM/1/3", "while/TOK_RESERVEDWORD/1/4"}},
    {"comment does not prevent join", "end /* x */ if", {"endif/TOK_RESERVEDWORD/1/0"}},
    {"try again", "try again", {"tryagain/TOK_RESERVEDWORD/1/0"}},
    {"array int", "array  int", {"arrayint/TOK_TYPEDEF/1/0"}},
    {"array double stays two", "array double", {"array/TOK_TYPEDEF/1/0", "double/TOK_TYPEDEF/1/6"}},
    {"literal end joins", "\"end\" if", {"endif/TOK_LITERAL/1/0"}},
    {"field reference", "Table::Field", {"table::field/TOK_FILEMAKER/1/0"}},
    {"dollar variable", "$$total", {"$$total/TOK_FILEMAKER/1/0"}},
    {"single colon", "a:b", {"a/TOK_IDENTIFIER/1/0", ":/TOK_OPERATOR/1/1", "b/TOK_IDENTIFIER/1/2"}},
    {"not equal sign", "a \xE2\x89\xA0 b", {"a/TOK_IDENTIFIER/1/0", "\xE2\x89\xA0/TOK_OPERATOR/1/2", "b/TOK_IDENTIFIER/1/6"}},
    {"less greater are two", "a<>b",
     {"a/TOK_IDENTIFIER/1/0", "</TOK_OPERATOR/1/1", ">/TOK_OPERATOR/1/2", "b/TOK_IDENTIFIER/1/3"}},
    {"minus number", "-5", {"-/TOK_OPERATOR/1/0", "5/TOK_NUMBER/1/1"}},
    {"decrement", "a--", {"a/TOK_IDENTIFIER/1/0", "--/TOK_OPERATOR/1/1"}},
    {"percent power", "a %^ b", {"a/TOK_IDENTIFIER/1/0", "%^/TOK_OPERATOR/1/2", "b/TOK_IDENTIFIER/1/5"}},
    {"lone percent skipped", "a % b", {"a/TOK_IDENTIFIER/1/0", "b/TOK_IDENTIFIER/1/4"}},
    {"empty literal", "''", {"/TOK_LITERAL/1/0"}},
    {"unknown escape kept", "\"a\\qb\"", {"a\\qb/TOK_LITERAL/1/0"}},
    {"escapes", "'a\\'b\\n\\t\\\\'", {"a'b\n\t\\/TOK_LITERAL/1/0"}},
    {"other quote inside", "\"it's\"", {"it's/TOK_LITERAL/1/0"}},
    {"at reference with blank", "@Get ( FileName )@", {"Get ( FileName )/TOK_FILEMAKER/1/0"}},
    {"one-line at reference", "@abc\nx",
     {"abc/TOK_FILEMAKER/1/0", ";/TOK_EOSTM/1/0", "x/TOK_IDENTIFIER/2/0"}},
    {"empty at reference dropped", "@\nx", {"x/TOK_IDENTIFIER/2/0"}},
    {"multi-line at reference", "@@a\nb@@ c", {"a\nb/TOK_FILEMAKER/2/-4", "c/TOK_IDENTIFIER/2/4"}},
    {"date literal", "!2024-02-29!", {"!2024-02-29!/TOK_DATELITERAL/1/0"}},
    {"timestamp literal", "!2024-02-29T23:59:59!", {"!2024-02-29T23:59:59!/TOK_DATELITERAL/1/0"}},
    {"blank ends a date literal", "!2024-02 -29!",
     {"!2024-02/TOK_DATELITERAL/1/0", "-/TOK_OPERATOR/1/9", "29/TOK_NUMBER/1/10", "!/TOK_OPERATOR/1/12"}},
    {"lone point and a.b", ". a.b",
     {"./TOK_NUMBER/1/0", "a/TOK_IDENTIFIER/1/2", "./TOK_NUMBER/1/3", "b/TOK_IDENTIFIER/1/4"}},
    {"number forms", "1.2.3 1e+5 2E", {"1.2.3/TOK_NUMBER/1/0", "1e+5/TOK_NUMBER/1/6", "2E/TOK_NUMBER/1/11"}},
    {"CR LF is one line end", "a\r\nb", {"a/TOK_IDENTIFIER/1/0", "b/TOK_IDENTIFIER/2/0"}},
    {"lone CR ends a line", "a\rb", {"a/TOK_IDENTIFIER/1/0", "b/TOK_IDENTIFIER/2/0"}},
    {"literal over two lines", "x\n123456789 \"ab\ncd\"",
     {"x/TOK_IDENTIFIER/1/0", "123456789/TOK_NUMBER/2/0", "ab\ncd/TOK_LITERAL/3/-4"}},
    {"pilcrow and no-break space separate", "a\xC2\xB6" "b\xC2\xA0" "c",
     {"a/TOK_IDENTIFIER/1/0", "b/TOK_IDENTIFIER/1/3", "c/TOK_IDENTIFIER/1/6"}},
    {"A0 inside a literal is content", "'\xC3\xA0'", {"\xC3\xA0/TOK_LITERAL/1/0"}},
    {"line comment", "a // b\nc", {"a/TOK_IDENTIFIER/1/0", "c/TOK_IDENTIFIER/2/0"}},
    {"slash star slash is complete", "/*/ a", {"a/TOK_IDENTIFIER/1/4"}},
    {"unterminated block comment", "a /* b\nc", {"a/TOK_IDENTIFIER/1/0"}},
    {"unterminated literal", "'abc", {"abc/TOK_LITERAL/1/0"}},
    {"keyword kinds", "IF sqrt Int c2f PI UKgal2l",
     {"if/TOK_RESERVEDWORD/1/0", "sqrt/TOK_STDFUNCTION/1/3", "int/TOK_TYPEDEF/1/8", "c2f/TOK_CONVERTER/1/12",
      "pi/TOK_CONSTANT/1/16", "ukgal2l/TOK_CONVERTER/1/19"}},
    {"xmlattributes is reserved", "xmlattributes", {"xmlattributes/TOK_RESERVEDWORD/1/0"}},
    {"two-byte operators", "++ += -= >= <= != == || &&",
     {"++/TOK_OPERATOR/1/0", "+=/TOK_OPERATOR/1/3", "-=/TOK_OPERATOR/1/6", ">=/TOK_OPERATOR/1/9",
      "<=/TOK_OPERATOR/1/12", "!=/TOK_OPERATOR/1/15", "==/TOK_OPERATOR/1/18", "||/TOK_OPERATOR/1/21",
      "&&/TOK_OPERATOR/1/24"}},
    {"first NUL ends the source", std::string("a\0b", 3), {"a/TOK_IDENTIFIER/1/0"}},
};

// With no name generator the tests are numbered by row, so inserting a row shifts the numbers of
// those after it.
INSTANTIATE_TEST_SUITE_P(Lexer, LexerCases, ::testing::ValuesIn(lexCases));

TEST(Lexer, KeepsTheCaseOfWordsInTextCS)
{
    auto tokens = tokenize("End If Table::Field 'Lit'");
    // ASSERT, not EXPECT, since the lines below index the tokens.
    ASSERT_EQ(tokens.size(), 3u);
    // A joined token keeps only its first word here, although its text is "endif".
    EXPECT_EQ(tokens[0].textCS, "End");
    EXPECT_EQ(tokens[1].textCS, "Table::Field");
    EXPECT_EQ(tokens[2].textCS, "");
}

// Texts that differ from the source's bytes (lower-cased words, resolved escapes, joined words) are kept
// beside the lexer's copy of the source: here more of them than one block holds, and the caller's string gone.
TEST(Lexer, TextsOfALargeSourceOutliveTheCallersString)
{
    constexpr int rounds = 20000;
    std::vector<std::string> expected;
    std::vector<Token> tokens;
    {
        std::string source;
        for (int k = 0; k < rounds; ++k) {
            const std::string n = std::to_string(k);
            // One line per round, yielding five tokens because End If joins. Changed texts (Word,
            // the tab escape, End If) are mixed with ones equal to their source bytes (the second
            // word, plain).
            source += "Word" + n + " 'a\\tb" + n + "' End If word" + n + " \"plain" + n + "\"\n";
            expected.insert(expected.end(), {"word" + n, "a\tb" + n, "endif", "word" + n, "plain" + n});
        }
        tokens = tokenize(source);
    }
    std::vector<std::string> texts;
    for (const Token& token : tokens) texts.emplace_back(token.text);
    // Comparing inside EXPECT_TRUE keeps a failure from printing 100,000 strings; the message
    // shows just the first.
    EXPECT_TRUE(texts == expected) << "first token: " << (texts.empty() ? "" : texts.front());
    ASSERT_EQ(tokens.size(), expected.size());
    EXPECT_EQ(tokens[0].textCS, "Word0");
    EXPECT_EQ(tokens[2].textCS, "End");
    EXPECT_EQ(tokens.back().line, rounds);
}

TEST(Lexer, StoresEverySourceLine)
{
    tokenize("first  \n\n  third\r\nlast");
    // Blank lines and trailing blanks are kept, while CR LF is removed as one line end.
    EXPECT_EQ(sourceLines, (std::vector<std::string_view>{"first  ", "", "  third", "last"}));
    tokenize("");
    EXPECT_EQ(sourceLines, (std::vector<std::string_view>{""}));
    // Lines inside a block comment are trimmed.
    tokenize("/* a  \n  b */x");
    EXPECT_EQ(sourceLines, (std::vector<std::string_view>{"/* a", "  b */x"}));
}

TEST(Lexer, TrimSourceLine)
{
    struct Case {
        // Leading blanks survive when trailing ones were removed ("  ab  " gives "  ab") and are
        // dropped otherwise ("  ab" gives "ab").
        std::string in, out;
    } cases[] = {{"  ab  ", "  ab"}, {"  ab", "ab"}, {"\t\t", ""}, {"ab", "ab"}};
    for (auto& c : cases) {
        EXPECT_EQ(trimmedSourceLine(c.in), c.out) << c.in;
    }
}

TEST(Lexer, TokenIsWordIgnoresLiterals)
{
    // Both tokens have the text "package", so only the kind can tell them apart.
    auto tokens = tokenize("package 'package'");
    EXPECT_TRUE(tokenIsWord(tokens[0], "package"));
    EXPECT_FALSE(tokenIsWord(tokens[1], "package"));
    EXPECT_EQ(makeEofToken().text, "EOF");
    EXPECT_EQ(makeEofToken().kind, TOK_NONE);
}

}  // namespace
