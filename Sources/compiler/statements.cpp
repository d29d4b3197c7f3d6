// The statement loop: declarations, assignments (=, +=, -=, ++, --) to locals, globals, array elements and
// document paths, assignments to FileMaker fields and variables, and calls written as statements.
#include <stdexcept>

#include "common/console_output.h"
#include "compiler/builtin_calls.h"
#include "compiler/code_emitter.h"
#include "compiler/compiler.h"
#include "core/opcodes.h"

namespace {

// Compiles the statements of a block until its end word, choosing a handler by the kind of each
// statement's first token. Handlers look ahead to tell assignment, increment and call apart, let
// compileExpression emit the values and then emit the store. They share compilerState: the token
// cursor, the variable tables and a type stack that mirrors the values the code will leave at run
// time. A statement should leave that stack as deep as it found it, which compileStatements checks
// after each one. Nested blocks come back through compileStatements, and the guard here limits how
// deep that recursion goes.
struct BlockDepthGuard {
    BlockDepthGuard()
    {
        // Exactly maxBlockDepth nested blocks are accepted and the next one throws. The count is
        // taken back before the throw because the destructor does not run for an object whose
        // constructor failed.
        if (++compilerState.blockDepth > maxBlockDepth) {
            --compilerState.blockDepth;
            throw std::runtime_error("Statement blocks nested too deeply (more than " + std::to_string(maxBlockDepth) +
                                     " levels)");
        }
    }
    ~BlockDepthGuard() { --compilerState.blockDepth; }
    // A copy would lower blockDepth a second time when it is destroyed.
    BlockDepthGuard(const BlockDepthGuard&) = delete;
    BlockDepthGuard& operator=(const BlockDepthGuard&) = delete;
};

// A variable a statement stores into.
struct StoreTarget {
    // Stays -1 when the name is neither a local nor a global; callers test this before they use
    // the record.
    int32_t index = -1;
    bool isLocal = false;
    // A copy of the table entry, so it remains usable while further code is compiled.
    variable record;
};

// Locals are searched first, so a local hides a global of the same name. isLocal later chooses
// between the local and global opcodes.
StoreTarget findStoreTarget(const std::string& name)
{
    CompilerState& s = compilerState;
    StoreTarget target;
    if (int32_t local = findLocal(name); local >= 0) {
        target.index = local;
        target.isLocal = true;
        target.record = s.locals[static_cast<size_t>(local)];
    } else if (int32_t global = findGlobal(name); global >= 0) {
        target.index = global;
        target.record = s.globals[static_cast<size_t>(global)];
    }
    return target;
}

// The warning for each of the count values on top of the type stack (the last on top) that is neither of the
// array's element type nor an array; whole numbers widen to a float.
void checkArrayListTypes(var_types arrayType, int32_t count)
{
    const CompilerState& s = compilerState;
    for (int32_t element = count; element >= 1; --element) {
        // With count 3 and typeSp 7, elements 3, 2 and 1 are read from entries 7, 6 and 5. The
        // types must therefore still be on the stack when this is called; callers pop them
        // afterwards.
        const var_types type = s.typeStack[s.typeSp - (count - element)];
        const bool widening = arrayType == DOUBLE && (type == INTEGER || type == LONG);
        if (type != arrayType && type != ARRAY && !widening)
            reportCompileError(currentToken(), "Array initializers for array of type " + typeName(arrayType) +
                                                   " must conform to that type. Element #" + std::to_string(element),
                               1);
    }
}

// An inline if after the value of an assignment: the condition must be BOOL, one branch type is dropped.
void compileValueInlineIf()
{
    CompilerState& s = compilerState;
    Token question = currentToken();
    // Does nothing unless the value was followed by the operator "?", so callers can run it after
    // any value. A string literal "?" does not count.
    if (question.text != "?" || question.kind == TOK_LITERAL) return;
    // typeSp is the index of the top entry and is negative when the stack is empty, so it is
    // tested before the entry is read.
    if (s.typeSp < 0 || s.typeStack[s.typeSp] != BOOL)
        reportCompileError(question, "Type of conditional expression must be BOOL", 0);
    compileInlineIf();
    popType();
}

// Called with "=" as the next token. targetForm is 0 for the whole variable, 1 for name[] and 2
// for name[index], where the index type is already on the type stack. An append is renumbered for
// checkArrayAssignment: 4 for a single value, 6 for a list.
void compileAssignment(const Token& statement, int32_t targetForm)
{
    CompilerState& s = compilerState;
    // Taken after a possible index was compiled, so the index type lies below this mark and is not
    // counted as a value.
    const int32_t remembered = s.typeSp;
    nextToken();  // "="
    var_types valueType = NOT_DEFINED;
    int32_t listCount = -1;
    if (peekToken().text == "{") {
        nextToken();
        const int32_t listBase = s.typeSp;
        for (;;) {
            // Tested before each element, so a list without "}" ends with an error at the end of
            // the source instead of looping on.
            if (peekToken().kind == TOK_NONE) {
                reportCompileError(currentToken(), "Array list not closed with '}' before the end of the source", 0);
                break;
            }
            compileExpression();
            Token at = currentToken();
            if (at.text == "}") break;
            // The comma is already the current token, so the next round starts directly with the
            // following value.
            if (at.text == ",") continue;
            reportCompileError(at, "Invalid separator in array list calculation", 0);
            break;
        }
        // Each value left one type on the stack. For {1, 2, 3} started at typeSp 4 the stack ends
        // at 7, which gives 3.
        const int32_t count = s.typeSp - listBase;
        if (targetForm == 1) {
            targetForm = 6;
            listCount = count;  // the append stores every value of the list
        } else if (targetForm == 2 && count > 1)
            reportCompileError(currentToken(), "Cannot assign multiple values into one location in the array", 0);
        // The first value's type stands for the whole list; it sits one above the mark taken
        // before the list.
        if (count > 0) valueType = s.typeStack[listBase + 1];
        // A list with a single value skips this branch and is stored as a plain value of its own
        // type. From two values on, an array target takes the list as a whole, with valueType set
        // to ARRAY.
        if (targetForm == 0 && count > 1) {
            // A whole array takes every value of the list, as its initializer does.
            const StoreTarget target = findStoreTarget(statement.text);
            if (target.index >= 0 && target.record._type == ARRAY) {
                checkArrayListTypes(target.record.array_type, count);
                listCount = count;
                valueType = ARRAY;
            }
        }
        // The types go only after checkArrayListTypes has read them. The values themselves stay on
        // the machine's stack for the store.
        for (int32_t k = 0; k < count; ++k) popType();
    } else {
        compileExpression();
        compileValueInlineIf();
        if (targetForm == 1) targetForm = 4;
        valueType = popType();
    }
    // A list that is stored whole passes its length. Otherwise this is what the value left above
    // the mark, which is 0 when the types balance.
    const int32_t extraCount = listCount >= 0 ? listCount : s.typeSp - remembered;
    const Token at = currentToken();
    StoreTarget target = findStoreTarget(statement.text);
    // The right side has been compiled by now, so its own errors were reported as well. The index
    // type is still dropped to keep the stack level for the next statement.
    if (target.index < 0) {
        reportCompileError(at, "Auto declaring feature has been removed", 0);
        if (targetForm == 2) popType();
        return;
    }
    if (target.isLocal) {
        if (targetForm == 2) popType();
        checkDeclaredBeforeUse(target.index, statement.text, at);
        // checkArrayAssignment is given both store opcodes, one for the whole variable and one for
        // an element; the global branch differs in passing the global pair.
        checkArrayAssignment(target.index, target.record._type, target.record.array_type, targetForm, statement.text,
                             OP_STOREL, OP_STARRVAL, valueType, extraCount, at);
    } else {
        checkArrayAssignment(target.index, target.record._type, target.record.array_type, targetForm, statement.text,
                             OP_STOREG, OP_STARRVAG, valueType, extraCount, at);
        if (targetForm == 2) popType();
    }
}

// Compiles name++ and name-- as load, add or subtract 1, and store: x++ on local slot 2 gives
// OP_LDVARL 2, OP_ADDC 1, OP_STOREL 2. The type pushed for the load is popped before the store, so
// the statement leaves nothing behind.
void compileIncrement(const Token& statement)
{
    const bool increment = peekToken().text == "++";
    const TokenText name = increment ? statement.text : currentToken().text;
    const Token nameToken = increment ? statement : currentToken();
    const Token op = nextToken();
    StoreTarget target = findStoreTarget(statement.text);
    if (target.index < 0) {
        reportCompileError(nameToken, "Undeclared identifier used in increment expression: " + name, 0);
        return;
    }
    if (!isNumericType(target.record._type))
        reportCompileError(op, increment ? "Increment can only be used on numeric types"
                                         : "Decrement can only be used on numeric types",
                           0);
    if (target.isLocal) checkDeclaredBeforeUse(target.index, name, op);
    pushType(target.record._type);
    emitInstruction(target.isLocal ? OP_LDVARL : OP_LDVARG, 1, target.index);
    listingComment(name);
    emitInstruction(increment ? OP_ADDC : OP_SUBC, 1, 1);
    listingComment(increment ? "++" : "--");
    popType();
    emitInstruction(target.isLocal ? OP_STOREL : OP_STOREG, 1, target.index);
    listingComment(name);
}

// Compiles name += value and name -= value with a single load and a single store of the variable.
// It is entered with the operator as the next token, for whole variables only.
void compileCompoundAssignment(const Token& statement)
{
    const Token nameToken = currentToken();
    const TokenText name = nameToken.text;
    const bool add = peekToken().text == "+=";
    StoreTarget target = findStoreTarget(statement.text);
    if (target.index < 0) {
        reportCompileError(nameToken, (add ? "Undeclared identifier used in += expression: "
                                           : "Undeclared identifier used in -= expression: ") + name, 0);
        // The operator and the value are consumed even though there is nowhere to store, so the
        // statement loop does not trip over the rest of the line.
        nextToken();
        compileExpression();  // for its own messages
        popType();
        return;
    }
    if (target.isLocal) checkDeclaredBeforeUse(target.index, name, nameToken);
    // The old value is loaded before the right side is compiled, so it lies beneath it on the
    // stack. Subtraction depends on this: x -= 3 has to compute x - 3 and not 3 - x.
    pushType(target.record._type);
    emitInstruction(target.isLocal ? OP_LDVARL : OP_LDVARG, 1, target.index);
    listingComment(name);
    nextToken();  // the operator
    compileExpression();
    // The right side was pushed last and so comes off first; swapping these two lines would swap
    // the operand types.
    const var_types right = popType();
    const var_types left = popType();
    // The opcode family is narrowed by both operand types, and the type of the result is pushed in
    // place of the two that were popped.
    auto typedOperation = [&](int32_t family) {
        emitInstruction(typedArithmeticOpcode(family, left, right), 0);
        pushType(arithmeticResultType(left, right));
    };
    if (add) {
        convertForAssignment(right, left);
        // A STRING target means concatenation, and two numeric types mean addition. Each branch,
        // the error ones included, pushes exactly one type, which the popType before the store
        // removes.
        if (left == STRING) {
            pushType(STRING);
            emitInstruction(OP_CONC, 0);
        } else if (isNumericType(left) && isNumericType(right)) {
            typedOperation(OP_ADD_II);
        } else {
            // Without an addition the value would be stored in place of the sum.
            reportCompileError(nameToken, "Only numeric types can be used in assignment '+=': " + name, 0);
            pushType(left);
        }
    } else if (!isNumericType(right) || !isNumericType(left)) {
        reportCompileError(nameToken, "Only numeric types can be used in assignment '-=': " + name, 0);
        pushType(left);
    } else {
        typedOperation(OP_SUB_II);
    }
    popType();
    emitInstruction(target.isLocal ? OP_STOREL : OP_STOREG, 1, target.index);
    listingComment(name);
}

// Reached when a name is followed by "(". A function is preferred over a macro of the same name,
// and the 0 passed to compileLocalCall sets the statement apart from a call inside an expression.
void compileCallStatement(const Token& statement)
{
    CompilerState& s = compilerState;
    if (int32_t function = findLabel(statement.text); function >= 0) {
        label callee = s.labels[static_cast<size_t>(function)];
        compileLocalCall(statement, callee, 0);
        return;
    }
    if (int32_t macro = findMacro(statement.text); macro >= 0) {
        expandMacro(statement, s.macros[static_cast<size_t>(macro)]);
        return;
    }
    Token open = peekToken();
    reportCompileError(open, "Not a valid expression – expected '=' or macro/function call: " + open.text, 0);
}

// Reads an optional [] or [index] first and then decides by the operator that follows. The
// operator is only peeked at, because the handlers expect to consume it themselves.
void compileIdentifierStatement(const Token& statement)
{
    CompilerState& s = compilerState;
    int32_t targetForm = 0;
    if (peekToken().text == "[") {
        nextToken();
        // Empty brackets mean append. They have to be recognised before compileExpression, which
        // needs an operand to start with.
        if (peekToken().text == "]") {
            nextToken();
            targetForm = 1;
        } else {
            // The index value and its type stay on their stacks. From here on the type belongs to
            // the handler: compileAssignment pops it, as does the error branch below.
            compileExpression();
            if (currentToken().text != "]")
                reportCompileError(currentToken(), "Invalid termination of array index calculation", 0);
            targetForm = 2;
        }
    }
    const Token next = peekToken();
    const TokenText& op = next.text;
    if (op == "=") {
        compileAssignment(statement, targetForm);
        return;
    }
    if (targetForm != 0 && (op == "++" || op == "--" || op == "+=" || op == "-=")) {
        // Elements cannot be incremented in place: the index would stay behind on the machine's stack.
        reportCompileError(next, "Increment and compound assignment work on whole variables only: " + statement.text, 0);
        if (targetForm == 2 && s.typeSp >= 0) popType();
        nextToken();
        return;
    }
    if (op == "++" || op == "--") compileIncrement(statement);
    else if (op == "+=" || op == "-=") compileCompoundAssignment(statement);
    else if (op == "(") compileCallStatement(statement);
    else reportCompileError(next, "Not a valid expression – expected '=' or macro/function call: " + op, 0);
}

// Assigns to a FileMaker field or variable. The value is compiled first and the reference text
// loaded on top of it, so the machine finds both on its stack when OP_EVAL runs.
void compileFileMakerAssignment(const Token& statement)
{
    Token next = peekToken();
    if (next.text != "=") {
        reportCompileError(next, "Not a valid expression - must have '=' here: " + next.text, 0);
        return;
    }
    nextToken();
    compileExpression();
    // A reference between @ signs has no case-preserved text; its text is the name as written.
    const TokenText& reference = statement.textCS.empty() ? statement.text : statement.textCS;
    emitInstruction(OP_LDSTR, 1, static_cast<int32_t>(stringLiteralIndex(reference)));
    // Mirrors the loaded reference text. The two pops that follow account for the reference and
    // the value, which leaves the type stack as it was before the statement.
    pushType(STRING);
    popType();
    popType();
    // The operand sets this apart from the plain OP_EVAL in compileFactor, which takes only a
    // reference and yields its value.
    emitInstruction(OP_EVAL, 1, 2);
}

// Takes either a list in braces or a single expression and stores the result into the whole local.
// It returns with the token after the initializer as the current one, where compileDeclaration
// looks for the terminator.
void compileArrayInitializer(const variable& local, const std::string& name)
{
    CompilerState& s = compilerState;
    const int32_t base = s.typeSp;
    if (peekToken().text == "{") {
        nextToken();
        for (;;) {
            if (peekToken().kind == TOK_NONE) {
                reportCompileError(currentToken(), "Array initializer not closed with '}' before the end of the source",
                                   0);
                break;
            }
            compileExpression();
            Token at = currentToken();
            if (at.text == "}") {
                // Steps past "}" to the declaration's terminator. A single expression already
                // stops there by itself.
                nextToken();
                break;
            }
            if (at.text == ",") continue;
            reportCompileError(at, "Invalid separator in array initializers: " + at.text, 0);
            // Other wrong separators are reported and the list goes on, so several mistakes in one
            // initializer show up together.
            if (at.kind == TOK_EOSTM) break;  // the statement ends here; the list was never closed
        }
    } else {
        compileExpression();
        // A single value that is not an array is converted to the element type, and its stack
        // entry is rewritten so that the check below sees the converted type. An array value is
        // left as it is.
        if (s.typeSp > base && s.typeStack[s.typeSp] != ARRAY)
            s.typeStack[s.typeSp] = convertForAssignment(s.typeStack[s.typeSp], local.array_type);
    }
    const int32_t count = s.typeSp - base;
    checkArrayListTypes(local.array_type, count);
    for (int32_t element = count; element >= 1; --element) popType();
    // The second operand is the number of values to take from the stack, 3 for {1, 2, 3}. A scalar
    // store uses the same opcode without it.
    emitInstruction(OP_STOREL, 2, local.index, count);
    listingComment(name);
}

// Handles the names after a type keyword, one per round, separated by commas. The locals are
// looked up here and not created; the declaration marks them as declared and emits their initial
// values.
void compileDeclaration()
{
    CompilerState& s = compilerState;
    for (;;) {
        Token nameToken = peekToken();
        if (nameToken.kind != TOK_IDENTIFIER) {
            reportCompileError(nameToken, "Not a valid variable declaration: " + nameToken.text, 0);
            nextToken();
            return;
        }
        const TokenText& name = nameToken.text;
        const int32_t index = findLocal(name);
        // The name is compared with the newest label. On a match nothing is stored; the name is
        // passed over and the token after it is treated as the terminator.
        const bool isFunctionName = !s.labels.empty() && name == s.labels.back().name;
        if (index < 0 && !isFunctionName) reportCompileError(nameToken, "Did not find declaration for: " + name, 1);
        if (index >= 0 && static_cast<size_t>(index) < s.declaredLocals.size())
            s.declaredLocals[static_cast<size_t>(index)] = true;
        if (isFunctionName) {
            nextToken();
            nextToken();
        } else if (index < 0) {
            // Nothing to store into: an initializer is compiled for its messages and dropped.
            nextToken();
            if (peekToken().text == "=") {
                nextToken();
                compileExpression();
                popType();
                // popType removes only the compile-time entry; this instruction removes the value
                // itself at run time.
                emitInstruction(OP_POP, 1, 1);
            } else {
                nextToken();
            }
        } else {
            const variable local = s.locals[static_cast<size_t>(index)];
            nextToken();
            // Inside a loop the same declaration runs on each pass, so the variable is cleared
            // first; otherwise it would start with what the previous pass left in it.
            if (s.loopDepth != 0) {
                emitInstruction(OP_CLEARVARIABLE, 1, local.index);
                if (listingLevel() != 0) listingComment("Clear variable " + name);
            }
            if (peekToken().text == "=") {
                nextToken();
                if (local._type == ARRAY) {
                    compileArrayInitializer(local, name);
                } else {
                    compileExpression();
                    compileValueInlineIf();
                    // Works on the type on top of the stack and has to come before popType. With
                    // an empty stack NOT_DEFINED is passed instead of reading below the first
                    // entry.
                    convertForAssignment(s.typeSp >= 0 ? s.typeStack[s.typeSp] : NOT_DEFINED, local._type);
                    popType();
                    emitInstruction(OP_STOREL, 1, local.index);
                    listingComment(name);
                }
            } else {
                // Tests forDepth and not loopDepth: with forDepth at 0, a name without an
                // initializer gets no more than the clearing above.
                if (s.forDepth != 0) {
                    emitInstruction(OP_STOZL, 1, local.index);
                    listingComment(name);
                }
                nextToken();
            }
        }
        // The branches above all aim to leave the token after the name or its initializer as the
        // current one; a new branch must do the same or the comma test fails.
        Token terminator = currentToken();
        if (terminator.kind == TOK_EOSTM) return;
        // The kind test keeps a string literal "," from being read as the separator between two
        // names.
        if (terminator.text == "," && terminator.kind != TOK_LITERAL) continue;
        reportCompileError(terminator, "Invalid termination of declaration: " + terminator.text, 0);
        return;
    }
}

}  // namespace

// Compiles statements until the end word for terminator, a token "EOF" or the end of the tokens.
// The ending token stays current, so the caller can see which of them stopped the block; a missing
// end word is not reported here.
void compileStatements(std::string_view terminator)
{
    // Lives as long as the call, so the depth is lowered again on each return and also when an
    // exception passes through.
    BlockDepthGuard guard;
    CompilerState& s = compilerState;
    const int32_t typeSpAtEntry = s.typeSp;
    Token statement = nextToken();
    if (listingLevel() >= 2) compileLog() << "\n --------------- ENTER PARCE CODE -------- " << terminator << " -------- \n";
    for (;;) {
        if (matchesBlockEnd(statement.text, terminator) || statement.text == "EOF" || statement.kind == TOK_NONE) {
            if (listingLevel() >= 2)
                compileLog() << "\n --------------- EXIT PARCE CODE -------- " << terminator << " -------- \n";
            return;
        }
        const Token& next = peekToken();
        // The declaration is reported and then compiled as usual, so later uses of its names do
        // not bring further errors.
        if (statement.kind == TOK_TYPEDEF && s.insideTry != 0)
            reportCompileError(next, "Declarations inside TRY/CATCH/ENDTRY not allowed: " + next.text, 0);
        switch (statement.kind) {
        case TOK_IDENTIFIER: compileIdentifierStatement(statement); break;
        case TOK_FILEMAKER: compileFileMakerAssignment(statement); break;
        // Covers empty statements and the terminator left over after a statement such as x++,
        // whose handler stops at the operator.
        case TOK_EOSTM: break;
        case TOK_RESERVEDWORD:
            // While a try body waits for "catch", meeting "endtry" means the catch part is absent.
            // Returning at once keeps this block from reading on into the code after the endtry.
            if (terminator == "catch" && statement.text == "endtry") {
                reportCompileError(statement, "Missing CATCH inside TRY/ENDTRY block", 0);
                return;
            }
            compileKeywordStatement(terminator);
            break;
        case TOK_STDFUNCTION: compileBuiltinStatement(statement); break;
        case TOK_TYPEDEF: compileDeclaration(); break;
        default: reportCompileError(statement, "Unexpected token: " + statement.text, 0); break;
        }
        // A diagnostic for the compiler itself, written to the console and not counted as a
        // compile error. The stack is not reset, so the message repeats after later statements
        // until the depth matches again.
        if (s.typeSp != typeSpAtEntry)
            consoleOutput << "\nLast statement left something on the stack: " << typeSpAtEntry << ":" << s.typeSp
                          << "\n";
        statement = nextToken();
    }
}
