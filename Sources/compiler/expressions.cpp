// Expressions: precedence climbing over the priority table, and the operator typing that picks each
// operator's typed opcode (or a short sequence of conversions) from the compile-time types.
#include <stdexcept>

#include "compiler/code_emitter.h"
#include "compiler/compiler.h"
#include "core/opcodes.h"

namespace {

// Goes by the text alone, so a string literal holding ")" matches too; a caller that may meet one
// has to check the token's kind as well.
bool isExpressionTerminator(std::string_view text)
{
    return text == ")" || text == "}" || text == "]" || text == ";" || text == "," || text == ":";
}

void emit0(int32_t opcode) { emitInstruction(opcode, 0); }

void emitCommented(int32_t opcode, int32_t count, int32_t operand, const char* comment)
{
    emitInstruction(opcode, count, operand);
    listingComment(comment);
}

std::string typePair(var_types left, var_types right) { return typeName(left) + ", " + typeName(right); }

// Adds a number of seconds (INTEGER, LONG or DOUBLE on top) to the LONG below it.
void emitAddSecondsTo(var_types seconds, int32_t familyBase)
{
    // A DOUBLE on top makes the sum a DOUBLE, so the second opcode brings it back to LONG for the
    // callers. With OP_SUB_II as the family the seconds are subtracted instead.
    emit0(typedArithmeticOpcode(familyBase, LONG, seconds));
    if (seconds == DOUBLE) emit0(OP_F2L);
}

// Converts the value under the top in place: POP 1, the conversion, PUSH 1.
void convertBelowTop(int32_t opcode, const char* popComment = nullptr, const char* pushComment = nullptr)
{
    // Relies on POP leaving the upper value where it is: the conversion then works on the lower
    // value as the top, and PUSH uncovers the untouched one. Only a conversion that turns one
    // value into one value fits in between.
    emitInstruction(OP_POP, 1, 1);
    if (popComment) listingComment(popComment);
    if (opcode) emit0(opcode);
    emitInstruction(OP_PUSH, 1, 1);
    if (pushComment) listingComment(pushComment);
}

// Gives 0 for a STRING as well as for types without a text conversion such as BOOL, so callers
// sort out STRING before they treat 0 as an error.
int32_t toTextConversion(var_types type)
{
    switch (type) {
    case INTEGER: return OP_I2A;
    case LONG: return OP_L2A;
    case DOUBLE: return OP_F2A;
    case DATE: return OP_D2A;
    case TIME: return OP_T2A;
    default: return 0;
    }
}

// Both types are already popped, so each branch pushes exactly one, the error branches included,
// to keep the type stack in step with the values. The STRING cases come first; a text plus a DATE
// is therefore a concatenation.
void compileAddition(const Token& op, var_types left, var_types right)
{
    const bool rightNumeric = isNumericType(right);
    if (left == STRING) {
        if (right == STRING || toTextConversion(right)) {
            if (right != STRING) emit0(toTextConversion(right));
            emit0(OP_CONC);
        } else {
            reportCompileError(op, "Cannot concatenate string with this type, do explicit typing: ", 0);
        }
        pushType(STRING);
    } else if (right == STRING) {
        if (toTextConversion(left)) {
            convertBelowTop(toTextConversion(left));
            emit0(OP_CONC);
            pushType(STRING);
        } else {
            reportCompileError(op, "Cannot concatenate string with this type, do explicit typing: ", 0);
            pushType(left);
        }
    } else if (left == DATE && rightNumeric) {
        emit0(OP_ADDD);
        pushType(DATE);
    } else if (left == DATE && right == TIME) {
        emit0(OP_T2L);
        emit0(OP_ADD_LL);
        pushType(TIMESTAMP);
    } else if (left == TIME && rightNumeric) {
        convertBelowTop(OP_TIMS, "POP to convert time to seconds", "Move SP back to second parameter");
        emitAddSecondsTo(right, OP_ADD_II);
        emit0(OP_SECT);
        listingComment("Convert back to time");
        pushType(TIME);
    } else if (left == TIME && right == DATE) {
        convertBelowTop(OP_T2L);
        emit0(OP_ADD_LL);
        pushType(TIMESTAMP);
    } else if (left == TIME && right == TIME) {
        convertBelowTop(OP_TIMS, "POP to convert time to seconds", "Move SP back to second parameter");
        emit0(OP_TIMS);
        emit0(OP_ADD_LL);
        emit0(OP_SECT);
        listingComment("Convert back to time");
        pushType(TIME);
    } else if (left == TIMESTAMP && rightNumeric) {
        emitAddSecondsTo(right, OP_ADD_II);
        pushType(TIMESTAMP);
    } else {
        reportCompileError(op, "Cannot add or concatenate theese types " + typePair(left, right), 0);
        pushType(left);
    }
}

void compileSubtraction(const Token& op, var_types left, var_types right)
{
    const bool rightNumeric = isNumericType(right);
    if (left == DATE && rightNumeric) {
        // Subtracts by adding the negated number: for date - 3, the 3 is multiplied by -1 and
        // OP_ADDD adds -3. The constant is the upper operand, so right comes first in the opcode
        // choice; a LONG selects OP_MUL_II + 3.
        emitInstruction(OP_LDINT, 1, -1);
        emit0(typedArithmeticOpcode(OP_MUL_II, right, INTEGER));
        emit0(OP_ADDD);
        pushType(DATE);
    } else if (left == DATE && right == DATE) {
        convertBelowTop(OP_DATED);
        emit0(OP_DATED);
        emit0(OP_SUB_LL);
        pushType(LONG);
    } else if (left == TIME && right == TIME) {
        convertBelowTop(OP_TIMS);
        emit0(OP_TIMS);
        emit0(OP_SUB_LL);
        pushType(LONG);
    } else if (left == TIME && rightNumeric) {
        convertBelowTop(OP_TIMS, "POP to convert time to seconds", "Move SP back to second parameter");
        emitAddSecondsTo(right, OP_SUB_II);
        emit0(OP_SECT);
        listingComment("Convert back to time");
        pushType(TIME);
    } else {
        reportCompileError(op, "Cannot subtract theese types " + typePair(left, right), 0);
        pushType(left);
    }
}

// Note that ">" maps to OP_CMP_GE and ">=" to OP_CMP_GEQ, and the less-than pair likewise. The
// caller takes 0 to mean that the text is no comparison.
int32_t comparisonOpcode(std::string_view text)
{
    if (text == "==") return OP_CMP_EQ;
    if (text == "!=" || text == "≠") return OP_CMP_NEQ;
    if (text == ">") return OP_CMP_GE;
    if (text == "<") return OP_CMP_LE;
    if (text == ">=") return OP_CMP_GEQ;
    if (text == "<=") return OP_CMP_LEQ;
    return 0;
}

// Types of one class compare without conversion: a BOOL against an INTEGER, or a DATE against a
// LONG, makes promoteOperands emit nothing.
var_types comparisonClass(var_types type)
{
    switch (type) {
    case NOT_DEFINED:
    case INTEGER:
    case BOOL: return INTEGER;
    case LONG:
    case DATE:
    case TIME:
    case TIMESTAMP: return LONG;
    case CONTAINER: return NOT_DEFINED;
    default: return isValidVarType(type) ? type : NOT_DEFINED;
    }
}

// Keeps recursion through parenthesised sub-expressions bounded.
struct ExpressionDepthGuard {
    ExpressionDepthGuard()
    {
        if (++compilerState.expressionDepth > maxExpressionDepth) {
            // The destructor does not run for an object whose constructor throws, so the count is
            // put back here; otherwise it would stay one too high.
            --compilerState.expressionDepth;
            throw std::runtime_error("Expression nested too deeply (more than " + std::to_string(maxExpressionDepth) +
                                     " levels)");
        }
    }
    ~ExpressionDepthGuard() { --compilerState.expressionDepth; }
    ExpressionDepthGuard(const ExpressionDepthGuard&) = delete;
    ExpressionDepthGuard& operator=(const ExpressionDepthGuard&) = delete;
};

}  // namespace

int32_t typedArithmeticOpcode(int32_t familyBase, var_types left, var_types right)
{
    // Each family is laid out left type major, right type minor: II IL IF LI LL LF FI FL FF.
    auto index = [](var_types type) { return type == INTEGER ? 0 : type == LONG ? 1 : 2; };
    // LONG with DOUBLE gives 3 * 1 + 2 = 5, the sixth opcode of the family, so the nine opcodes
    // must stay consecutive. Anything but INTEGER and LONG counts as DOUBLE; the operands must be
    // known to be numeric beforehand.
    return familyBase + 3 * index(left) + index(right);
}

var_types arithmeticResultType(var_types left, var_types right)
{
    if (left == DOUBLE || right == DOUBLE) return DOUBLE;
    if (left == LONG || right == LONG) return LONG;
    return INTEGER;
}

int32_t operatorPriority(const Token& token)
{
    if (token.kind == TOK_NONE) return 0;
    const TokenText& t = token.text;
    if (token.kind != TOK_LITERAL) {
        if (t == "^" || t == "%^") return 6;
        if (t == "*" || t == "/") return 5;
        if (t == "+" || t == "-") return 4;
        if (t == "<" || t == ">" || t == "<=" || t == ">=" || t == "==" || t == "!=" || t == "≠") return 3;
        if (t == "&&") return 2;
        if (t == "||" || t == ";") return 1;
        // These end an expression or belong to the caller's syntax, so they get 0 silently; other
        // text, and a literal in operator position, is reported below.
        if (t.empty() || t == ")" || t == "}" || t == "]" || t == "," || t == "=" || t == "?" || t == ":") return 0;
    }
    reportCompileError(token, "Error evaluating expression", 0);
    return 0;
}

void compileExpression()
{
    ExpressionDepthGuard guard;
    CompilerState& s = compilerState;
    // Tokens are held by address: an expression never changes the token vector (only a macro call
    // statement does).
    const Token* t = &noToken(TOK_NONE);
    // Without an operand, t stays a TOK_NONE token of priority 0, which compileOperatorChain hands
    // straight back, and the loop ends with no operator emitted.
    if (compileFactor()) {
        t = &nextToken();
        if (t->kind == TOK_NONE || (isExpressionTerminator(t->text) && t->kind != TOK_LITERAL)) return;
    }
    for (;;) {
        // A chain stops at an operator weaker than its own, and its value becomes the left operand
        // of the next chain: for a * b + c the first call returns "+", and the second call adds c.
        t = &compileOperatorChain(*t);
        if (t->kind != TOK_NONE && !t->text.empty() && !isExpressionTerminator(t->text)) {
            if (t->kind == TOK_RESERVEDWORD) {
                s.cursor -= 1;
                return;
            }
            continue;
        }
        if (t->kind == TOK_RESERVEDWORD) s.cursor -= 1;
        return;
    }
}

// Expects the left operand on the stack and its operator in first. An operator is emitted only
// when the token after its right operand binds no tighter: in a + b * c the "+" waits while the
// recursion emits the "*".
const Token& compileOperatorChain(const Token& first)
{
    const Token* op = &first;
    for (;;) {
        // ";" has the priority of "||" only to end a chain; it never takes a right operand.
        if (op->kind == TOK_EOSTM) return *op;
        const int32_t priority = operatorPriority(*op);
        // The kind is passed on because compileExpression still has to recognise a reserved word
        // and step back before it.
        if (priority == 0) return noToken(op->kind);
        if (!compileFactor()) return endOfTokens();
        const Token* result = &nextToken();
        int32_t last = operatorPriority(*result);
        // A loop, since the recursion can return an operator that still binds tighter than this
        // one: in a || b * c > d the "*" chain returns ">", which must also be emitted before
        // "||".
        while (last > priority) {
            result = &compileOperatorChain(*result);
            last = operatorPriority(*result);
        }
        compileBinaryOperator(*op);
        // Equal priority goes round again with the result as left operand, so operators group from
        // the left: a ^ b ^ c is (a ^ b) ^ c.
        if (last != priority) return *result;
        op = result;
    }
}

void compileBinaryOperator(const Token& op)
{
    const var_types right = popType();
    const var_types left = popType();
    const TokenText& text = op.text;
    const bool bothNumeric = isNumericType(left) && isNumericType(right);

    if (text == "+" || text == "-" || text == "*" || text == "/") {
        if (bothNumeric) {
            int32_t family = text == "+" ? OP_ADD_II : text == "-" ? OP_SUB_II : text == "*" ? OP_MUL_II : OP_DIV_II;
            emit0(typedArithmeticOpcode(family, left, right));
            pushType(text == "/" ? DOUBLE : arithmeticResultType(left, right));
        } else if (text == "+") {
            compileAddition(op, left, right);
        } else if (text == "-") {
            compileSubtraction(op, left, right);
        } else if (text == "*") {
            if (left == STRING && isNumericType(right)) {
                emit0(OP_REPEAT_STR);
                listingComment("Repeat string");
                pushType(STRING);
            } else {
                reportCompileError(op, "Cannot multiply theese types " + typePair(left, right), 0);
                pushType(left);
            }
        } else {
            reportCompileError(op, "Cannot divide theese types " + typePair(left, right), 0);
            pushType(DOUBLE);
        }
        return;
    }
    if (text == "^" || text == "%^") {
        if (bothNumeric) {
            if (text == "%^") {
                // The exponent is a percentage: divide it by 100 first.
                loadNumberConstant("100.0");
                // Drops the type that came with the constant; both operand types are already off
                // the stack, and only the final DOUBLE may remain. An exponent of 50 becomes 0.5.
                popType();
                emit0(typedArithmeticOpcode(OP_DIV_II, right, DOUBLE));
            }
            emit0(OP_XupY);
        } else {
            reportCompileError(op, "Cannot power theese types " + typePair(left, right), 0);
        }
        pushType(DOUBLE);
        return;
    }
    if (int32_t opcode = comparisonOpcode(text)) {
        pushType(BOOL);
        promoteOperands(left, right);
        emit0(opcode);
        return;
    }
    if (text == "&&" || text == "||") {
        // The code for both operands has already been emitted here, so neither operator skips its
        // right side at run time.
        if (!(left == BOOL && right == left))
            reportCompileError(op, text == "&&" ? "AND operator only works on boolean arguments"
                                                : "OR operator only works on boolean arguments",
                               0);
        pushType(BOOL);
        emit0(text == "&&" ? OP_AND : OP_OR);
        return;
    }
    reportCompileError(op, "Function not yet implemented '" + text + "'", 0);
    pushType(left);
}

// Gives code that has no operator token the same typing. Both operand values and their types must
// already be on their stacks; place only supplies the position for error messages.
void emitOperatorByName(const std::string& op, const Token& place)
{
    Token token;
    token.text = std::string_view(op);
    token.kind = TOK_OPERATOR;
    token.line = place.line;
    token.position = place.position;
    compileBinaryOperator(token);
}

// The common class is STRING before DOUBLE before LONG. An INTEGER to the left of a DOUBLE is
// converted with OP_I2F below the top; to the right of it, it is the top value and is converted
// directly.
void promoteOperands(var_types left, var_types right)
{
    const var_types leftClass = comparisonClass(left);
    const var_types rightClass = comparisonClass(right);
    if (leftClass == rightClass) return;
    var_types common = INTEGER;
    if (leftClass == STRING || rightClass == STRING) common = STRING;
    else if (leftClass == DOUBLE || rightClass == DOUBLE) common = DOUBLE;
    else if (leftClass == LONG || rightClass == LONG) common = LONG;
    if (leftClass != common) {
        emitInstruction(OP_POP, 1, 1);
        emitConversion(leftClass, common);
        emitInstruction(OP_PUSH, 1, 1);
    }
    if (rightClass != common) emitConversion(rightClass, common);
}

// A pair without an opcode, such as DOUBLE to LONG or two equal types, emits nothing and reports
// nothing.
void emitConversion(var_types from, var_types to)
{
    int32_t opcode = 0;
    if (to == LONG) opcode = from == INTEGER ? OP_I2L : from == STRING ? OP_A2L : 0;
    else if (to == STRING) opcode = from == INTEGER ? OP_I2A : from == LONG ? OP_L2A : from == DOUBLE ? OP_F2A : 0;
    else if (to == DOUBLE) opcode = from == INTEGER ? OP_I2F : from == LONG ? OP_L2F : from == STRING ? OP_A2F : 0;
    if (opcode) emit0(opcode);
}

void compileInlineIf()
{
    const Token question = currentToken();
    if (popType() != BOOL) reportCompileError(question, "Inline IF (?) requre a boolean expression", 0);
    emit0(OP_SKP_One);
    listingComment("Inline; Into True section");
    emitCommented(OP_JMP, 1, -1, "Inline: JMP to ELSE block");
    // Has to be taken before the true branch is compiled, because that branch emits instructions
    // of its own.
    const int32_t elseJump = lastOperandPosition();
    compileExpression();
    const Token separator = currentToken();
    if (separator.text != ":") reportCompileError(separator, "Inline IF require ':' as Else separator", 0);
    emitCommented(OP_JMP, 1, -1, "Inline JMP to End (;) block");
    // The else branch starts behind the jump that closes the true branch, so the target is known
    // only after that jump is emitted.
    patchCodeWord(elseJump, compilerState.pc);
    const int32_t endJump = lastOperandPosition();
    compileExpression();
    patchCodeWord(endJump, compilerState.pc);
}
