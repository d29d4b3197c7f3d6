// Statements that begin with a reserved word, and the dispatch to the control constructs and macros.
#include <nlohmann/json.hpp>

#include "compiler/code_emitter.h"
#include "compiler/compiler.h"
#include "core/opcodes.h"
#include "core/numeric_text.h"

namespace {

// A local by its slot, a global by the ones' complement of its position; found tells whether it exists.
struct VariableReference {
    int32_t reference = 0;
    var_types type = NOT_DEFINED;
    // The reference is 0 when nothing was found, which is also the first local's slot, so callers
    // must test this flag.
    bool found = false;
};

VariableReference lookupVariable(const Token& nameToken)
{
    CompilerState& s = compilerState;
    VariableReference result;
    // Locals are searched first, so a local hides a global of the same name; only locals are
    // checked here for use before their declaration.
    if (int32_t local = findLocal(nameToken.text); local >= 0) {
        checkDeclaredBeforeUse(local, nameToken.text, nameToken);
        result = {local, s.locals[static_cast<size_t>(local)]._type, true};
    } else if (int32_t global = findGlobal(nameToken.text); global >= 0) {
        // The complement maps position 0 to -1 and position 5 to -6, so globals are negative and
        // cannot be confused with a local slot, which starts at 0.
        result = {~global, s.globals[static_cast<size_t>(global)]._type, true};
    }
    return result;
}

void compileBreak()
{
    CompilerState& s = compilerState;
    // The innermost open target collects the jump; with none open, it goes to breakList instead.
    // Either way the operand is emitted as -1 and its position recorded, so that the real address
    // can be patched in.
    if (!s.breakTargets.empty()) {
        BreakTarget& target = s.breakTargets.back();
        // Leaving a try block: close its frame as its normal end would.
        if (s.insideTry > target.tryLevel) emitInstruction(OP_ENDTRY, 0);
        emitInstruction(OP_JMP, 1, -1);
        listingComment("JMP Break");
        target.pendingJumps.push_back(lastOperandPosition());
        return;
    }
    emitInstruction(OP_JMP, 1, -1);
    listingComment("JMP Break");
    s.breakList.push_back(lastOperandPosition());
}

void compileTryAgain(const Token& keyword)
{
    CompilerState& s = compilerState;
    if (s.insideCatch == 0) reportCompileError(keyword, "TRY AGAIN cannot be used outside CATCH block", 0);
    // The parenthesis is only peeked at, so that compileExpression reads it as part of the
    // expression. The instruction's operand is 1 when a value was left on the stack and 0 when
    // not.
    if (peekToken().text == "(") {
        compileExpression();
        if (popType() != INTEGER) reportCompileError(keyword, "Parameter to TRY AGAIN should be integer type", 0);
        emitInstruction(OP_TRYAGAIN, 1, 1);
    } else {
        emitInstruction(OP_TRYAGAIN, 1, 0);
    }
}

// set_..., throw and print: one expression, its type unchecked, then the instruction.
void compileValueStatement(int32_t opcode, int32_t operandCount, int32_t operand, const char* comment)
{
    compileExpression();
    // The value stays on the stack for the instruction; only its compile-time type is dropped, as
    // no later operator will consume it.
    popType();
    emitInstruction(opcode, operandCount, operand);
    if (comment) listingComment(comment);
}

void compileClear()
{
    Token open = nextToken();
    if (open.text != "(") reportCompileError(open, "Clear statement should have parameter enclosed in parenthesis", 0);
    Token nameToken = nextToken();
    Token close = nextToken();
    if (close.text != ")") reportCompileError(close, "Clear invalid char terminating, should be ')'", 0);
    VariableReference variable = lookupVariable(nameToken);
    if (!variable.found) {
        reportCompileError(nameToken, "Identifier not declared", 0);
        return;
    }
    emitInstruction(OP_CLEARVARIABLE, 1, variable.reference);
}

void compileSortArray()
{
    Token open = nextToken();
    if (open.text != "(")
        reportCompileError(open, "sort_array statement should have parameter enclosed in parenthesis", 0);
    nlohmann::json columns = nlohmann::json::array();
    nlohmann::json directions = nlohmann::json::array();
    bool anySign = false;
    // Each turn reads an optional sign, an array name and a separator. A name adds one entry to
    // both lists, even after an error, so they stay parallel. For (>a, b) with a in local slot 2
    // and b at global position 0 the lists become [2, -1] and [-1, 0].
    for (;;) {
        Token token = nextToken();
        // Without this exit an unclosed list would keep the loop running at the end of the source.
        if (token.kind == TOK_NONE) {
            reportCompileError(token, "sort_array parameter list not closed with ')' before the end of the source", 0);
            break;
        }
        int direction = 0;
        if (token.text == "<" || token.text == ">") {
            direction = token.text == "<" ? 1 : -1;
            anySign = true;
            token = nextToken();
        }
        // Lets through an empty list, which is reported after the loop, and a comma before the
        // closing parenthesis. The kind is tested because a string literal can hold ")" too.
        if (token.text == ")" && token.kind != TOK_LITERAL) break;
        if (token.kind == TOK_IDENTIFIER) {
            VariableReference variable = lookupVariable(token);
            if (!variable.found) reportCompileError(token, "Identifier not declared", 0);
            else if (variable.type != ARRAY) reportCompileError(token, "identifier must be of array type", 0);
            columns.push_back(variable.reference);
            directions.push_back(direction);
        } else {
            reportCompileError(token, "Unrecognized token, should be 'an array type identifier'", 0);
        }
        Token separator = nextToken();
        if (separator.text == ")" && separator.kind != TOK_LITERAL) break;
        if (separator.kind == TOK_NONE) {
            reportCompileError(separator, "sort_array parameter list not closed with ')' before the end of the source", 0);
            break;
        }
        if (separator.text != ",") reportCompileError(separator, "a comma must be used as parameter separators", 0);
    }
    if (columns.empty()) {
        Token empty;
        reportCompileError(empty, "At least one array must be specified in sort_array !", 0);
    } else if (!anySign) {
        // With no sign given, the first array alone gets direction 1 and the others keep 0: (a, b)
        // yields [1, 0]. The empty list is ruled out first, as it has no element 0 to set.
        directions[0] = 1;
    }
    nlohmann::json parameters = nlohmann::json::object();
    parameters["sortColumns"] = columns;
    parameters["sortDirections"] = directions;
    const std::string text = parameters.dump();  // keys in this order: "sortColumns" sorts first
    const int32_t index = static_cast<int32_t>(stringLiteralIndex(text));
    emitInstruction(OP_LDSTR, 1, index);
    if (listingLevel() != 0) listingComment("array sort parlist: " + text);
    emitInstruction(OP_SORTARRAYS, 1, index);
    listingComment("Sort the arrays");
}

void compileSetXmlAttributes()
{
    Token open = nextToken();
    if (open.text != "(")
        reportCompileError(open, "XMLattributes statement should have parameters enclosed in parenthesis", 0);
    Token nameToken = nextToken();
    VariableReference variable = lookupVariable(nameToken);
    if (!variable.found) {
        reportCompileError(nameToken, "Identifier not declared", 0);
        reportCompileError(nameToken, "First parameter should be an XML variable", 0);
    } else if (variable.type != XML && variable.type != XMLref) {
        reportCompileError(nameToken, "First parameter should be an XML variable", 0);
    }
    // Equals the number of expressions compiled below, and so of types to pop; it also tells the
    // instruction whether a path lies on the stack.
    int32_t flag = 1;
    if (peekToken().text == "[") {
        compileExpression();  // "[path]" as one bracketed operand, ending on the comma
        flag = 2;
    } else {
        // With a path, its expression has already consumed the comma as terminator; here it must
        // be skipped by hand.
        nextToken();  // the comma
    }
    compileExpression();
    for (int32_t k = 0; k < flag; ++k) popType();
    emitInstruction(OP_SETXMLATTR, 2, variable.reference, flag);
    listingComment("Set XML attributes");
}

void compileReturn(const Token& keyword)
{
    CompilerState& s = compilerState;
    // The loop values must go before the return value is computed, or that value would lie on top
    // of them. forDepth itself stays as it is, since the code after this return still compiles
    // inside the loops.
    if (s.forDepth != 0) {
        emitInstruction(OP_POP, 1, s.forDepth);
        listingComment("POP The loop step counts");
    }
    label& function = s.labels.back();
    // Only a semicolon right after the keyword makes this a return without a value; it is an error
    // once an earlier return has set a type.
    if (peekToken().kind == TOK_EOSTM) {
        Token semicolon = nextToken();
        emitInstruction(OP_RETURN, 0);
        if (function.return_type != NOT_DEFINED)
            reportCompileError(semicolon,
                               "This function has previously defined return type of " + typeName(function.return_type), 0);
        function.has_return_value = false;
        return;
    }
    const Token first = peekToken();
    compileExpression();
    const var_types type = popType();
    emitInstruction(OP_RETURN, 1, 1);
    label& current = s.labels.back();
    // The first return with a value sets the function's type and later ones are compared with it;
    // after a mismatch the new type replaces the old one.
    if (current.return_type != NOT_DEFINED && current.return_type != type)
        reportCompileError(keyword, "Redefining return type of " + first.text + " From " + typeName(current.return_type) +
                                        " to " + typeName(type),
                           1);
    current.return_type = type;
    current.has_return_value = true;
}

void compileFunctionId(const Token& keyword)
{
    CompilerState& s = compilerState;
    Token number = peekToken();
    int64_t value = 0;
    // A number token may also read 1e3 or 100.0, so the digits are checked before parsing. The
    // upper limit of 32767 keeps the cast to int16_t lossless.
    bool valid = number.kind == TOK_NUMBER && number.text.find_first_not_of("0123456789") == std::string::npos &&
                 parseIntegerText(number.text, value) && value >= 100 && value <= 32767;
    if (valid) s.labels.back().FunctionID = static_cast<int16_t>(value);
    else reportCompileError(keyword, "FunctionID must be a unique number between 100 and 32767", 0);
    // Consumed even when invalid, so that compilation goes on behind it.
    nextToken();
}

}  // namespace

void compileKeywordStatement(std::string_view terminator)
{
    const Token keyword = currentToken();
    const TokenText& word = keyword.text;
    if (word == "for") compileFor();
    else if (word == "if") compileIf();
    else if (word == "case") compileCase();
    else if (word == "while") compileWhile();
    else if (word == "repeat") compileRepeat();
    else if (word == "try") {
        // Reported but still compiled, so the rest of the block is parsed as usual. compileBreak
        // fits this rule: it closes at most one try frame.
        if (compilerState.insideTry != 0) reportCompileError(keyword, "Nested TRY/CATCH/END CATCH NOT ALLOWED", 0);
        compileTry();
    } else if (word == "macro") {
        // The terminator names what closes the enclosing block, and only "end" counts as the top
        // level of a function here.
        if (terminator == "end") defineMacro();
        else
            reportCompileError(keyword,
                               "Macro definitions must appear at the top level of a function, not inside a conditional "
                               "or loop structure. Found: '" + peekToken().text + "'",
                               0);
    } else if (word == "break") compileBreak();
    else if (word == "tryagain") compileTryAgain(keyword);
    else if (word == "set_markdown_css_path") compileValueStatement(OP_SETOPTION, 1, 0, "Set Markdown CSS Path");
    else if (word == "set_markdown_html_root") compileValueStatement(OP_SETOPTION, 1, 1, "Set Markdown HTML Path");
    else if (word == "set_locale") compileValueStatement(OP_SETOPTION, 1, 2, "Set Locale");
    else if (word == "clear") compileClear();
    else if (word == "sort_array") compileSortArray();
    else if (word == "xmlattributes") compileSetXmlAttributes();
    else if (word == "return") compileReturn(keyword);
    else if (word == "throw") compileValueStatement(OP_THROW, 0, 0, "Raise an exception");
    else if (word == "print") compileValueStatement(OP_PRINT, 0, 0, "Print to consolle or debug var....");
    else if (word == "print_debugg") emitInstruction(OP_PRINT_DEBUGG, 0);
    else if (word == "functionid") compileFunctionId(keyword);
    else reportCompileError(keyword, "This command is not allowed here " + word + ", expected: " + std::string(terminator), 0);
}
