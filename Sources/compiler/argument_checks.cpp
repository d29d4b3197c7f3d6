// The checks that built-in statements and calls use for their arguments; none converts anything.
#include "compiler/code_emitter.h"
#include "compiler/compiler.h"
#include "core/opcodes.h"

// Compiles one argument that follows a comma and compares its type with the expected one. The
// current token must already be that comma: it is what tells a further argument from the end of
// the list, and errors of type are reported at it.
void compileCheckedArgument(ArgumentContext context, const std::string& functionName, const std::string& ordinal,
                            var_types expected, const std::string& parameterName, bool optional)
{
    context.current = currentToken();
    if (context.current.kind == TOK_OPERATOR && context.current.text == ",") {
        const Token comma = context.current;
        compileExpression();
        var_types type = popType();
        // Only an expected INTEGER gets this help. The type has just been popped, so the literal
        // is looked for one slot above the present top, and depth 0 says that its value is the
        // topmost one.
        if (expected == INTEGER) takeIntLiteral(type, 1, 0);
        context.argumentCount += 1;
        if (type != expected)
            reportCompileError(comma, ordinal + " argument to " + functionName + " did not evaluate to the expected type (" +
                                          parameterName + ")",
                               0);
        context.current = currentToken();
        return;
    }
    // An optional argument that is absent leaves without emitting code or touching the type stack.
    if (!optional)
        reportCompileError(context.current, "Missing " + ordinal + " parameter (" + parameterName + ") in " + functionName,
                           0);
}

// Turns a LONG that comes from an integer literal into an INTEGER and updates the caller's type to
// match. Any other value returns false with the type unchanged and no code emitted, so the
// caller's own type check still decides.
bool takeIntLiteral(var_types& type, int32_t slotAbove, int32_t depth)
{
    if (type != LONG || !poppedIntLiteral(slotAbove)) return false;
    // The conversion works on the top value, so the depth values above the literal are taken off
    // first and put back afterwards with the same count.
    if (depth > 0) emitInstruction(OP_POP, 1, depth);
    emitInstruction(OP_L2I, 0);
    listingComment("literal taken as int");
    if (depth > 0) emitInstruction(OP_PUSH, 1, depth);
    type = INTEGER;
    return true;
}

void expectType(Token token, var_types actual, var_types expected)
{
    // Types must match exactly: a LONG where INTEGER is expected is reported, since no conversion
    // is tried here.
    if (actual != expected)
        reportCompileError(token, "Expected parameter to be " + typeName(expected) + ", is: " + typeName(actual), 0);
}

void expectEitherType(Token token, var_types actual, var_types first, var_types second)
{
    if (actual != first && actual != second)
        reportCompileError(token,
                           "Expected parameter to be " + typeName(first) + " or " + typeName(second) + ", is: " +
                               typeName(actual),
                           0);
}

void checkArgumentCount(Token token, const std::string& functionName, int32_t required, int32_t given)
{
    if (required != given)
        reportCompileError(token, "'" + functionName + "' Wrong number of parameters: Required: " + std::to_string(required) +
                                      " given: " + std::to_string(given),
                           0);
}

void checkArgumentCountRange(Token token, const std::string& functionName, int32_t minimum, int32_t maximum,
                             int32_t given)
{
    // Both bounds are allowed: with 2 and 4, counts 2, 3 and 4 pass while 1 and 5 are reported.
    if (given < minimum || given > maximum)
        reportCompileError(token, "'" + functionName + "' Wrong number of parameters: Required: " + std::to_string(minimum) +
                                      "-" + std::to_string(maximum) + " given: " + std::to_string(given),
                           0);
}
