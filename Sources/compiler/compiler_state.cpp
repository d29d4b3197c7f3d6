/*
 * Holds the single compilation state and the services the compile stages share: the token cursor,
 * the compile-time type stack, diagnostics and error recovery. Stages look ahead with peekToken
 * and advance with nextToken, which also echoes source lines and tracks the parenthesis depth.
 * pushType and popType follow the types of the values that the emitted code handles. The
 * standalone flag and the TM format choose where the log and the diagnostics go, so they should be
 * set before compiling starts. Errors are counted until a bound is reached, then an exception ends
 * the compilation.
 */
#include "compiler/compiler_state.h"

#include <array>
#include <charconv>
#include <iostream>
#include <stdexcept>

#include "common/console_output.h"

CompilerState compilerState;

namespace {
bool standaloneCompiler = false;
}

void setStandaloneCompiler(bool standalone) { standaloneCompiler = standalone; }
bool isStandaloneCompiler() { return standaloneCompiler; }

std::ostream& compileLog()
{
    if (standaloneCompiler) return std::cout;
    return consoleOutput;
}

namespace {
const Token endToken = makeEofToken();
std::string echoBuffer;  // the source lines one nextToken echoes

// Each token sits at the index equal to its kind, so noToken can return a lasting reference
// without building a token.
std::array<Token, TOK_DATELITERAL + 1> makeEmptyTokens()
{
    std::array<Token, TOK_DATELITERAL + 1> tokens;
    for (int32_t kind = 0; kind <= TOK_DATELITERAL; ++kind) tokens[static_cast<size_t>(kind)].kind = kind;
    return tokens;
}
const std::array<Token, TOK_DATELITERAL + 1> emptyTokens = makeEmptyTokens();
}

const Token& endOfTokens() { return endToken; }

const Token& noToken(int32_t kind)
{
    // Shared by all out-of-range kinds: a later call with another such kind changes the token that
    // an earlier reference sees.
    static Token other;  // a kind outside the lexer's (never made by it)
    if (kind < 0 || kind > TOK_DATELITERAL) {
        other.kind = kind;
        return other;
    }
    return emptyTokens[static_cast<size_t>(kind)];
}

// The token stream answers "EOF" itself outside its tokens.
const Token& currentToken() { return compilerState.tokens[compilerState.cursor]; }

// Leaves the cursor, the echo and the parenthesis depth untouched, so looking ahead has no side
// effects.
const Token& peekToken() { return compilerState.tokens[compilerState.cursor + 1]; }

const Token& nextToken()
{
    CompilerState& s = compilerState;
    if (s.cursor < s.tokenCount) s.cursor += 1;  // never runs away past the end
    const Token* next = s.tokens.find(s.cursor);
    // At the end the same token is returned on each call, without echo or depth change, so loops
    // over tokens must test for it.
    if (!next) return endToken;
    const Token& token = *next;
    if (!s.echoSuppressed) {
        if (s.debugLevel > 2 && !s.rangeErrorReported) std::cout << "(" << token.text << ")";  // stops with the listing
        if (!(standaloneCompiler && s.tmFormat) && s.lastEchoedLine < token.line) {
            // The lines are put together first and written to the log in one piece.
            std::string& echo = echoBuffer;
            echo.clear();
            while (s.lastEchoedLine < token.line && static_cast<size_t>(s.lastEchoedLine) < sourceLines.size()) {
                char number[16];
                const auto written = std::to_chars(number, number + sizeof number, s.lastEchoedLine + 1);
                echo += "\n// ";
                echo.append(number, written.ptr);
                echo += ": ";
                echo += sourceLines[static_cast<size_t>(s.lastEchoedLine)];
                s.lastEchoedLine += 1;
            }
            if (!echo.empty()) compileLog().write(echo.data(), static_cast<std::streamsize>(echo.size()));
        }
    }
    // parenDepth includes the token just made current. Literals are left out, so the string "("
    // does not open a level.
    if (token.kind != TOK_LITERAL) {
        if (token.text == ")") s.parenDepth -= 1;
        else if (token.text == "(") s.parenDepth += 1;
    }
    return token;
}

// typeSp is the index of the top entry and is negative when the stack is empty. The bound is
// tested before anything changes, so a throw leaves the stack as it was.
void pushType(var_types type)
{
    CompilerState& s = compilerState;
    if (s.typeSp >= typeStackCapacity - 1) throw std::invalid_argument("stack overflow");
    s.typeSp += 1;
    s.typeStack[s.typeSp] = type;
    // The slot may still carry the mark of a value popped earlier.
    s.intLiteral[s.typeSp] = false;
}

// Has to follow the push of the literal directly, as it marks whatever is on top. A type other
// than LONG gets no mark.
void markIntLiteral()
{
    CompilerState& s = compilerState;
    if (s.typeSp >= 0 && s.typeSp < typeStackCapacity) s.intLiteral[s.typeSp] = s.typeStack[s.typeSp] == LONG;
}

// Reads slots above the top, which popType leaves intact until the next push. After two pops, k =
// 1 is the value popped last and k = 2 the one popped first.
bool poppedIntLiteral(int32_t k)
{
    const CompilerState& s = compilerState;
    const int32_t slot = s.typeSp + k;
    return k > 0 && slot >= 0 && slot < typeStackCapacity && s.typeStack[slot] == LONG && s.intLiteral[slot];
}

var_types popType()
{
    CompilerState& s = compilerState;
    if (s.typeSp < 0) throw std::invalid_argument("stack underflow");
    if (s.typeSp >= typeStackCapacity) throw std::invalid_argument("stack overflow");
    var_types type = s.typeStack[s.typeSp];
    s.typeSp -= 1;
    // Only a message: the error count stays as it is and the pop still takes effect.
    if (s.typeSp < s.forLoopFloor)
        consoleOutput << "Error: Pops stack below for-loop level !!! pc:" << s.pc << "\n";
    return type;
}

// Keeps the start and the end of a long text around "...". With a limit of 400 that is 300 bytes,
// the dots and the last 97 bytes. The limit must be at least 12, or the unsigned limit / 4 - 3
// wraps.
std::string boundedReportText(std::string_view text, size_t limit)
{
    if (text.size() <= limit) return std::string(text);
    // UTF-8 continuation bytes have the form 10xxxxxx. The head's cut moves back and the tail's
    // cut moves forward past them, so no character is split and the result does not outgrow the
    // limit.
    const auto continuation = [&](size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    size_t headEnd = limit * 3 / 4;
    while (headEnd > 0 && continuation(headEnd)) --headEnd;
    size_t tailStart = text.size() - (limit / 4 - 3);
    while (tailStart < text.size() && continuation(tailStart)) ++tailStart;
    return std::string(text.substr(0, headEnd)) + "..." + std::string(text.substr(tailStart));
}

// Line breaks become the two characters of their escape, and other bytes pass unchanged.
std::string diagnosticLineText(std::string_view text)
{
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        if (c == '\n') line += "\\n";
        else if (c == '\r') line += "\\r";
        else line += c;
    }
    return line;
}

namespace {

// One diagnostic in the form that the deliverable and the TM flag select; the TM form is one line per
// diagnostic, whatever the token texts in the message hold.
void writeReport(int32_t line, int32_t position, const std::string& message, bool warning)
{
    // Only the TM form goes to the error stream and names the source file. The plain standalone
    // form has no mark that tells a warning from an error.
    const CompilerState& s = compilerState;
    if (!standaloneCompiler) {
        consoleOutput << (warning ? "\n\nWARNING: " : "\n\nFATAL ERROR: ") << message << "\n>At Line number " << line
                      << " Position: " << position << "\n";
    } else if (!s.tmFormat) {
        std::cout << message << "\n>At Line number " << line << " Position: " << position << "\n";
    } else {
        std::cerr << s.sourceFileName << ":" << line << ":" << position << ":" << (warning ? " warning: " : " error: ")
                  << diagnosticLineText(message) << "\n";
    }
}

}  // namespace

// Returns normally for warnings and for errors below the bound, so callers must leave the type
// stack and the tokens usable after a report. Warnings neither raise errorCount nor stop the
// compilation.
void reportCompileError(Token token, std::string message, int warning)
{
    CompilerState& s = compilerState;
    if (warning != 0 && s.warningsShown >= maxShownWarnings) {
        // Only counted: reportLeftOutWarnings says how many, at the first of them.
        if (s.warningsLeftOut == 0) {
            s.firstLeftOutLine = token.line;
            s.firstLeftOutPosition = token.position;
        }
        s.warningsLeftOut += 1;
        return;
    }
    if (warning != 0) s.warningsShown += 1;
    // A source can repeat one long name without end (a macro invoked again and again): each report quotes a
    // bounded piece of it, and the number of errors reported is bounded below.
    writeReport(token.line, token.position, boundedReportText(message), warning != 0);
    if (warning != 0) return;
    // Counted after the report, so the error that reaches the bound is still shown before the stop
    // message.
    s.errorCount += 1;
    // At or past the bound: errors can be counted without a report ("Package too large" counts every
    // instruction past the limit), so the count may have passed it since the last report.
    if (s.errorCount >= maxCompileErrors) {
        const std::string stop = "Compilation stopped after " + std::to_string(maxCompileErrors) + " errors.";
        if (!standaloneCompiler) consoleOutput << "\n\n" << stop << "\n";
        else if (!s.tmFormat) std::cout << stop << "\n";
        else  // a TM line of its own, at the place where compiling stopped (not counted)
            std::cerr << s.sourceFileName << ":" << token.line << ":" << token.position << ": error: " << stop << "\n";
        throw CompileErrorLimit{};
    }
}

// Goes straight to writeReport, because reportCompileError would only count this warning as one
// more left out.
void reportLeftOutWarnings()
{
    const CompilerState& s = compilerState;
    if (s.warningsLeftOut == 0) return;
    writeReport(s.firstLeftOutLine, s.firstLeftOutPosition,
                "Only the first " + std::to_string(maxShownWarnings) +
                    " warnings are shown; left out from here on: " + std::to_string(s.warningsLeftOut),
                true);
}

void setDebugLevel(int32_t level) { compilerState.debugLevel = level; }

void setFormat(const std::string& format)
{
    compilerState.formatText = format;
    if (format == "TM") compilerState.tmFormat = true;
}

void setSourceFileName(const std::string& fileName) { compilerState.sourceFileName = fileName; }

// Ends with the statement terminator as the current token and does not move if it is there
// already. The TOK_NONE test ends the loop when the source stops without a terminator.
void skipStatement()
{
    Token token = currentToken();
    while (token.kind != TOK_EOSTM && token.kind != TOK_NONE) token = nextToken();
}

// Stops before the token that ends the block, so the caller still finds it with peekToken. From
// the start of "a(b, c), d" outside any parentheses, it passes the inner comma and stops before
// the second one.
void skipBracketedBlock()
{
    int parens = 0, braces = 0, brackets = 0;
    for (;;) {
        Token next = peekToken();
        bool literal = next.kind == TOK_LITERAL;
        // An "end" stops the skip at any depth, so an unclosed bracket cannot swallow the rest of
        // the function.
        if (next.kind == TOK_NONE || (!literal && next.text == "end")) return;
        if (parens == 0 && braces == 0 && brackets == 0) {
            // Inside an enclosing parenthesis a comma is passed over, and the skip runs on to the
            // closing ")".
            if (!literal && next.text == "," && compilerState.parenDepth == 0) return;
            if (next.kind == TOK_EOSTM) return;
            if (!literal && next.text == ")") return;
        }
        if (!literal) {
            // A closer without an opener leaves its count at zero, since a negative count would
            // keep the depth test above from succeeding.
            if (next.text == "(") ++parens;
            else if (next.text == ")" && parens > 0) --parens;
            else if (next.text == "{") ++braces;
            else if (next.text == "}" && braces > 0) --braces;
            else if (next.text == "[") ++brackets;
            else if (next.text == "]" && brackets > 0) --brackets;
        }
        nextToken();
    }
}

// "else" and "endcase" stand for a group of enders: with terminator "else", the text "endif" also
// matches. Only texts are compared, so the caller has to rule out literals.
bool matchesBlockEnd(std::string_view text, std::string_view terminator)
{
    if (terminator == "else") return text == "elseif" || text == "else" || text == "endif";
    if (terminator == "endcase") return text == ":" || text == "default" || text == "endcase";
    return text == terminator;
}

std::string typeName(int32_t type)
{
    static const char* const names[] = {"NOT DEFINED", "INTEGER", "LONG", "STRING",  "BOOL",
                                        "DOUBLE",      "DATE",    "TIME", "TIMESTAMP", "ARRAY",
                                        "XML",         "JSON",    "JSONref", "XMLref", "CONTAINER"};
    // The type is the index into the table, so the order of the names matters and this bound has
    // to grow with the table. Other values give an empty name.
    if (type < 0 || type > 14) return "";
    return names[type];
}

std::string toLowerCopy(const std::string& text)
{
    std::string lower(text);
    // Only A to Z change, independent of the locale, so the bytes of UTF-8 characters stay intact.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}
