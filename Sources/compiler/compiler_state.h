#pragma once
// The compiler's single global state and the small services every compile stage calls on it: the token
// cursor with the source echo, the compile-time type stack, the diagnostics reporter, the debug level and
// diagnostics format, the error-recovery skips and the display names of the value types.
#include <cstdint>
#include <deque>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/lexer.h"
#include "compiler/token_stream.h"
#include "core/package_records.h"
#include "core/package_writer.h"
#include "core/runtime_value.h"

constexpr int typeStackCapacity = 300;

struct MacroDefinition {
    std::string name;    // lower case, the lookup key
    std::string nameCS;  // as written, used in messages
    // The token after the name, then the body up to the end marker: kept by the token stream, which reads
    // them from there at every use.
    std::span<const Token> body;
    int64_t bodyBytes = 0;  // the texts of the body's tokens together, what a use reads in beside its tokens
    std::vector<int32_t> parameterTypes;
    std::vector<std::string> parameterNames;
    std::vector<std::string> parameterNamesCS;
};

// Jump operands waiting for the end of the loop or case they leave.
struct BreakTarget {
    std::vector<int32_t> pendingJumps;
    int32_t tryLevel = 0;  // insideTry when the construct began
};

struct CompilerState {
    int32_t errorCount = 0;
    int32_t debugLevel = 0;  // kept across compilations
    int32_t lastEchoedLine = 0;
    int32_t pc = 0;
    var_types typeStack[typeStackCapacity] = {};
    // Per slot: a LONG pushed by a whole-number literal that fits in 32 bits (see markIntLiteral).
    bool intLiteral[typeStackCapacity] = {};
    int32_t typeSp = -1;
    int32_t forDepth = 0;
    int32_t loopDepth = 0;
    int32_t parenDepth = 0;
    bool echoSuppressed = false;
    bool tmFormat = false;  // never cleared
    int32_t insideTry = 0;
    int32_t insideCatch = 0;
    int32_t forLoopFloor = -1;
    int64_t cursor = 0;
    int64_t tokenCount = 0;
    std::deque<MacroDefinition> macros;  // a use holds its macro while it compiles its arguments
    std::vector<linktable> links;
    // Breaks outside every loop and case of the current function; reported when the function ends.
    std::vector<int32_t> breakList;
    // The loops and cases being compiled, innermost last; each owns the breaks that leave it.
    std::vector<BreakTarget> breakTargets;
    TokenStream tokens;
    std::vector<std::string> stringLiterals;
    std::vector<int16_t> code;
    std::vector<std::string> numberLiterals;
    std::vector<std::string> usedPackages;  // each name once
    std::vector<std::string> usedPackagesOwnNames;  // per used name: the package's own name when it was accepted
    std::vector<bool> declaredLocals;
    std::vector<variable> locals;  // slot = index; array_type holds an array's element type
    std::vector<label> labels;
    std::vector<LocalDebugRecord> localDebugRecords;
    std::vector<variable> globals;
    std::string packageName = "STD";
    std::string packageDescription = "Nameless package";
    std::string currentFunctionName;
    std::string formatText;
    std::string sourceFileName;  // standalone compiler: the file named in TM diagnostics

    // Nesting guards (expressions, statement blocks, macro expansions), so that a hostile source gets an
    // error instead of a native stack overflow or an endless expansion.
    int32_t expressionDepth = 0;
    int32_t blockDepth = 0;
    // The expansions being compiled, innermost last: the token index where each ends, and its macro.
    std::vector<std::pair<int64_t, std::string>> openMacroExpansions;
    int64_t macroTokensInserted = 0;  // by the use outside every expansion that is being read, nested uses included
    int64_t macroTokensRead = 0;      // by every use of the compilation
    int64_t macroBytesRead = 0;       // the texts of those tokens
    bool macroBudgetReported = false;
    int64_t macroUsesTraced = 0;      // uses that wrote their trace lines; past maxTracedMacroUses only counted
    int64_t macroUsesNotTraced = 0;
    bool rangeErrorReported = false;
    // Warnings past maxShownWarnings are counted, not written; the first of them gives the closing line's place.
    int32_t warningsShown = 0;
    int64_t warningsLeftOut = 0;
    int32_t firstLeftOutLine = 0;
    int32_t firstLeftOutPosition = 0;

    // How much work a compilation did, for the tests of how it grows with the source: tokens copied or moved
    // for macros (definitions and uses), number texts read, and names compared to find functions, globals,
    // locals and macros.
    int64_t macroTokensCopied = 0;
    int64_t numberTextsRead = 0;  // number tokens whose text was read for their class and value
    int64_t nameComparisons = 0;
    int64_t mostTokenPiecesHeld = 0;  // by the token stream, just after a use was read in
};

extern CompilerState compilerState;

// The debug level the compile log follows. The listing and the rest of the debug output stop at the range
// error ("Package too large"): nothing past it can be part of a package, and a large source would list
// without bound.
inline int32_t listingLevel() { return compilerState.rangeErrorReported ? 0 : compilerState.debugLevel; }

constexpr int maxExpressionDepth = 200;
constexpr int maxBlockDepth = 100;
constexpr int maxMacroExpansionDepth = 32;
constexpr int64_t maxMacroExpansionTokens = 100000;
// What all uses of one compilation may read in together: far beyond what a package's 32768 code words can
// hold, and a bound on the time and memory a few lines of nested or repeated uses can take.
constexpr int64_t maxMacroTokensPerCompilation = 2000000;
// The same for the bytes of those tokens' texts: a token is listed, echoed and read by its length at every use,
// so a few long literals, names or numbers in a body used again and again would multiply into a listing and a
// compile without bound.
constexpr int64_t maxMacroBytesPerCompilation = 4000000;
// The uses whose trace lines ("Invocation of Macro: ", "Next token after insert: ") are written; the others are
// counted, and one closing line says how many there were.
constexpr int64_t maxTracedMacroUses = 10000;
// At debug level 3 the token dump lists the source's tokens and at most this many more read in through macros.
constexpr int64_t maxDumpedMacroTokens = 100000;

// The standalone compiler shows its compile log on standard output and its diagnostics in its own forms;
// the plug-in writes everything to consoleOutput. Set once by the standalone compiler at start-up.
void setStandaloneCompiler(bool standalone);
bool isStandaloneCompiler();
// Where the compile log goes: consoleOutput in the plug-in, standard output in the standalone compiler.
std::ostream& compileLog();

// The cursor's tokens, by reference into the token stream (or the end token "EOF"). A reference stays valid
// for the whole compilation: a macro use reads its body from where the definition keeps it.
const Token& currentToken();
const Token& peekToken();
const Token& nextToken();
// The end token "EOF", and a token of the kind with an empty text (line and position 0).
const Token& endOfTokens();
const Token& noToken(int32_t kind);
void pushType(var_types type);
var_types popType();
// A whole-number literal too large for LDINT that fits in 32 bits is a LONG marked on the type stack, so that
// it is taken where an int is asked. markIntLiteral marks the top; poppedIntLiteral(k) tells whether the k-th
// slot above the top (1: the one popped last) holds such a literal.
void markIntLiteral();
bool poppedIntLiteral(int32_t k);
// warning 0 reports an error (counted), any other value a warning. A report is cut to reportTextLimit bytes
// (a name of any length is quoted by its start and end). An error reported once maxCompileErrors errors are
// counted ends the compilation by throwing CompileErrorLimit, which the compile driver catches. Warnings
// after the first maxShownWarnings are only counted; reportLeftOutWarnings, called when the compilation ends,
// writes one closing warning with their number, at the first of them.
constexpr size_t reportTextLimit = 400;
constexpr int32_t maxCompileErrors = 100;
constexpr int32_t maxShownWarnings = 100;
struct CompileErrorLimit {};  // no std::exception, so that no handler inside a compile stage takes it
void reportCompileError(Token token, std::string message, int warning);
void reportLeftOutWarnings();
// A text on one "file:line:col:" line, for editors that read such lines: LF written as \n, CR as \r.
std::string diagnosticLineText(std::string_view text);
// A text for a report: as it is up to limit bytes, else its start, "..." and its end, cut on UTF-8 boundaries.
std::string boundedReportText(std::string_view text, size_t limit = reportTextLimit);
void setDebugLevel(int32_t level);
void setFormat(const std::string& format);
void setSourceFileName(const std::string& fileName);
void skipStatement();
void skipBracketedBlock();
bool matchesBlockEnd(std::string_view text, std::string_view terminator);
std::string typeName(int32_t type);
std::string toLowerCopy(const std::string& text);
