// Macros: a named piece of source kept as tokens and read in where it is invoked, after its arguments were
// stored into its parameters (locals of the enclosing function). The token stream reads the body from the
// definition: a use copies no token and moves none of those after it.
#include <algorithm>

#include "common/console_output.h"
#include "compiler/code_emitter.h"
#include "compiler/compiler.h"
#include "core/opcodes.h"

namespace {

std::string displayName(const Token& token) { return token.textCS.empty() ? token.text : token.textCS; }

bool isMacroEnd(const Token& token)
{
    return token.kind == TOK_NONE || (token.kind != TOK_LITERAL && (token.text == "endmacro" || token.text == "end"));
}

// False (after an error) when the expansion would never end (the macro is already being expanded: nothing
// stops an expansion at compile time), nests too deeply, or grows too large: a use outside every expansion
// may read in at most maxMacroExpansionTokens tokens, those of the uses inside it included, so that a few
// nested uses cannot multiply into an endless compile. All the uses of one compilation, one after the other
// as well, read in at most maxMacroTokensPerCompilation tokens together, with texts of at most
// maxMacroBytesPerCompilation bytes.
bool reserveExpansion(const MacroDefinition& macro)
{
    CompilerState& s = compilerState;
    auto& open = s.openMacroExpansions;
    while (!open.empty() && open.back().first <= s.cursor) open.pop_back();
    if (open.empty()) s.macroTokensInserted = 0;
    const int64_t size = static_cast<int64_t>(macro.body.size());
    bool recursive = false;
    for (const auto& expansion : open) recursive = recursive || expansion.second == macro.name;
    if (recursive || static_cast<int>(open.size()) >= maxMacroExpansionDepth) {
        reportCompileError(currentToken(), "Macro expansion nested too deeply: " + macro.nameCS, 0);
        return false;
    }
    if (s.macroTokensInserted + size > maxMacroExpansionTokens) {
        reportCompileError(currentToken(), "Macro expansion too large: " + macro.nameCS + " (more than " +
                                               std::to_string(maxMacroExpansionTokens) + " tokens)",
                           0);
        return false;
    }
    // Told once: the uses after it are not read in either, and the compilation has failed already.
    const bool tooManyTokens = s.macroTokensRead + size > maxMacroTokensPerCompilation;
    if (tooManyTokens || s.macroBytesRead + macro.bodyBytes > maxMacroBytesPerCompilation) {
        if (!s.macroBudgetReported)
            reportCompileError(currentToken(),
                               "Macro expansion too large: " + macro.nameCS + " (more than " +
                                   (tooManyTokens ? std::to_string(maxMacroTokensPerCompilation) + " tokens"
                                                  : std::to_string(maxMacroBytesPerCompilation) + " bytes") +
                                   " in this compilation)",
                               0);
        s.macroBudgetReported = true;
        return false;
    }
    for (auto& expansion : open) expansion.first += size;
    open.emplace_back(s.cursor + size, macro.name);
    s.macroTokensInserted += size;
    s.macroTokensRead += size;
    s.macroBytesRead += macro.bodyBytes;
    return true;
}

// The trace lines of a use are written for the first maxTracedMacroUses uses of a compilation.
bool tracesUse()
{
    CompilerState& s = compilerState;
    if (s.macroUsesTraced < maxTracedMacroUses) {
        s.macroUsesTraced += 1;
        return true;
    }
    s.macroUsesNotTraced += 1;
    return false;
}

}  // namespace

void defineMacro()
{
    CompilerState& s = compilerState;
    const Token nameToken = nextToken();
    MacroDefinition macro;
    macro.name = nameToken.text;
    macro.nameCS = displayName(nameToken);
    if (findMacro(macro.name) >= 0)
        reportCompileError(nameToken, "Macro '" + macro.nameCS + "' is already defined", 0);
    const Token held = peekToken();
    if (held.text != "(")
        reportCompileError(held, "Macro definition '" + macro.nameCS +
                                     "' is missing a parameter list. Use '()' if no parameters are needed.",
                           0);
    ParameterList parameters = parseParameterList(s.currentFunctionName, true);
    if (currentToken().kind == TOK_NONE)
        reportCompileError(currentToken(), "Macro header of '" + macro.nameCS + "' not closed before the end of the source",
                           0);
    for (size_t k = 0; k < parameters.names.size(); ++k) {
        macro.parameterTypes.push_back(parameters.types[k]);
        macro.parameterNames.push_back(parameters.names[k]);
        macro.parameterNamesCS.push_back(parameters.namesCS[k]);
    }
    std::vector<Token> body;
    Token candidate = held;
    while (!isMacroEnd(candidate)) {
        // A number is read once here, not again at every use.
        if (candidate.kind == TOK_NUMBER) readNumberToken(candidate);
        macro.bodyBytes += static_cast<int64_t>(candidate.text.size());
        body.push_back(candidate);
        candidate = nextToken();
    }
    if (!tokenIsWord(candidate, "endmacro")) {
        reportCompileError(candidate, "Missing 'endmacro' for macro: " + macro.nameCS, 0);
        // Leave the function's "end" to the statement loop, so the function still ends there.
        if (tokenIsWord(candidate, "end")) s.cursor -= 1;
    }
    s.macroTokensCopied += static_cast<int64_t>(body.size());
    macro.body = s.tokens.keepBody(std::move(body));
    s.macros.push_back(std::move(macro));
}

void expandMacro(Token name, const MacroDefinition& macro)
{
    CompilerState& s = compilerState;
    const Token open = nextToken();
    if (open.text != "(") reportCompileError(open, "Expected '(' after macro name", 0);
    const bool traced = tracesUse();
    if (traced && listingLevel() != 0) compileLog() << "Invocation of Macro: " << boundedReportText(macro.nameCS) << "\n";

    const int32_t parameterCount = static_cast<int32_t>(macro.parameterNames.size());
    int32_t bound = 0;
    if (peekToken().text != ")") {
        for (;;) {
            if (peekToken().kind == TOK_NONE) break;
            compileExpression();
            if (bound >= parameterCount) {
                reportCompileError(name, "Too many parameters in macro call to '" + macro.nameCS + "'", 0);
                popType();
                return;
            }
            const std::string& parameter = macro.parameterNames[static_cast<size_t>(bound)];
            const int32_t slot = findLocal(parameter);
            if (slot < 0) {
                reportCompileError(name, "Macro parameter variable not found: " + parameter, 0);
                popType();
                return;
            }
            checkDeclaredBeforeUse(slot, parameter, name);
            convertForAssignment(popType(), s.locals[static_cast<size_t>(slot)]._type);
            emitInstruction(OP_STOREL, 1, slot);
            listingComment(parameter);
            ++bound;
            const Token at = currentToken();
            if (at.text == ")") break;
            if (at.text == ",") {
                if (peekToken().text == ")") break;
                continue;
            }
            reportCompileError(at, "Expected ',' or ')' in macro call to '" + macro.nameCS + "'", 0);
            return;
        }
    }
    if (bound != parameterCount)
        reportCompileError(name, "Wrong number of arguments in macro call to '" + macro.nameCS + "'. Got " +
                                     std::to_string(bound) + ", expected " + std::to_string(parameterCount),
                           0);
    if (currentToken().text == "(" && peekToken().text == ")") nextToken();
    if (currentToken().text != ")")
        reportCompileError(currentToken(), "Expected closing ')' in macro call to '" + macro.nameCS + "'", 0);
    nextToken();
    if (!reserveExpansion(macro)) return;
    const int64_t at = std::min(s.cursor, s.tokenCount);
    // The cursor never goes back more than one token (onto the use's ")").
    s.tokens.forgetBefore(at - 1);
    s.tokens.insert(at, macro.body);
    s.tokenCount = s.tokens.size();
    s.mostTokenPiecesHeld = std::max(s.mostTokenPiecesHeld, static_cast<int64_t>(s.tokens.pieceCount()));
    s.cursor = at;
    if (traced) consoleOutput << "Next token after insert: " << boundedReportText(peekToken().text) << "\n";
}

void reportUntracedMacroUses()
{
    const CompilerState& s = compilerState;
    if (s.macroUsesNotTraced == 0) return;
    const std::string line = "Only the first " + std::to_string(maxTracedMacroUses) +
                             " macro uses are traced; left out from here on: " + std::to_string(s.macroUsesNotTraced) +
                             "\n";
    consoleOutput << line;
    if (isStandaloneCompiler() && listingLevel() != 0) compileLog() << line;
}
