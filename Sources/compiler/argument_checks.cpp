// The checks that built-in statements and calls use for their arguments; none converts anything.
#include "compiler/compiler.h"

void compileCheckedArgument(ArgumentContext context, const std::string& functionName, const std::string& ordinal,
                            var_types expected, const std::string& parameterName, bool optional)
{
    context.current = currentToken();
    if (context.current.kind == TOK_OPERATOR && context.current.text == ",") {
        const Token comma = context.current;
        compileExpression();
        const var_types type = popType();
        context.argumentCount += 1;
        if (type != expected)
            reportCompileError(comma, ordinal + " argument to " + functionName + " did not evaluate to the expected type (" +
                                          parameterName + ")",
                               0);
        context.current = currentToken();
        return;
    }
    if (!optional)
        reportCompileError(context.current, "Missing " + ordinal + " parameter (" + parameterName + ") in " + functionName,
                           0);
}

void expectType(Token token, var_types actual, var_types expected)
{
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
    if (given < minimum || given > maximum)
        reportCompileError(token, "'" + functionName + "' Wrong number of parameters: Required: " + std::to_string(minimum) +
                                      "-" + std::to_string(maximum) + " given: " + std::to_string(given),
                           0);
}
