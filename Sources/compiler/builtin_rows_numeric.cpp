// The numeric built-ins: smallest and largest value, roots, logarithms, trigonometry, factorial, remainder,
// rounding.
#include "compiler/builtin_table.h"
#include "compiler/compiler.h"

namespace {

constexpr int16_t n = operandArgumentCount;
constexpr TypeSet num = numericTypes;

// The result of min_ and max_ is the widest type among the arguments: INTEGER while all are INTEGER, LONG
// when a LONG, DATE, TIME or TIMESTAMP takes part, DOUBLE as soon as any other type does.
void minMaxRule(CallRuleState& state)
{
    var_types result = INTEGER;
    for (var_types type : state.popTypes(state.count())) {
        if (type == INTEGER) continue;
        if (type == LONG || type == DATE || type == TIME || type == TIMESTAMP) {
            if (result == INTEGER) result = LONG;
        } else {
            result = DOUBLE;
        }
    }
    state.result = result;
    state.instruction.operands[1] = static_cast<int16_t>(result);
    state.comment += std::to_string(state.count()) + " -> " + typeName(result);
}

const BuiltinCallRow rows[] = {
    // The smallest of any number of values.
    {"min_", anyCount(), untested(), emit(OP_MIN, n, INTEGER), INTEGER, "MIN n=", minMaxRule},
    // The largest of any number of values.
    {"max_", anyCount(), untested(), emit(OP_MAX, n, INTEGER), INTEGER, "MAX n=", minMaxRule},
    // Square root.
    {"sqrt", exactly(1), typed(TypeCheck::eachForm1, {num}), emit(OP_SQRT), DOUBLE, "SQRT"},
    // Absolute value, of the argument's own type.
    {"abs", exactly(1), typed(TypeCheck::eachForm1, {num}), emit(OP_ABS), resultOfArgument, "ABS"},
    // Logarithm to base 10.
    {"log10", exactly(1), typed(TypeCheck::eachForm1, {num}), emit(OP_LOG), DOUBLE, "LOG10", nullptr, emitBeforePop},
    // Natural logarithm.
    {"logln", exactly(1), typed(TypeCheck::eachForm1, {num}), emit(OP_LN), DOUBLE, "logLN", nullptr, emitBeforePop},
    // Sine of an angle in radians.
    {"sin", exactly(1), typed(TypeCheck::eachForm1, {num}), emit(OP_SIN), DOUBLE, "SIN", nullptr, emitBeforePop},
    // Cosine.
    {"cos", exactly(1), typed(TypeCheck::eachForm1, {num}), emit(OP_COS), DOUBLE, "COS"},
    // Tangent.
    {"tan", exactly(1), typed(TypeCheck::eachForm1, {num}), emit(OP_TAN), DOUBLE, "TAN"},
    // Arc sine.
    {"asin", exactly(1), typed(TypeCheck::eachForm1, {num}), emit(OP_aSin), DOUBLE, "aSIN", nullptr, emitBeforePop},
    // Arc cosine.
    {"acos", exactly(1), typed(TypeCheck::eachForm1, {num}), emit(OP_aCos), DOUBLE, "aCOS"},
    // Arc tangent.
    {"atan", exactly(1), typed(TypeCheck::eachForm1, {num}), emit(OP_aTan), DOUBLE, "aTAN"},
    // Arc tangent of y / x, in the right quadrant.
    {"atan2", exactly(2), typed(TypeCheck::eachForm1, {num, num}), emit(OP_ATAN2), DOUBLE, "aTan2"},
    // Factorial.
    {"fact", exactly(1), typed(TypeCheck::eachForm1, {num}), emit(OP_FACT), LONG, "FACT"},
    // Remainder of a division, of the dividend's type.
    {"mod", exactly(2), typed(TypeCheck::form1FirstType, {num, num}), emit(OP_MOD), resultOfNumberArgument, "MOD"},
    // A number rounded to a number of decimals.
    {"round", exactly(2), typed(TypeCheck::form1FirstType, {num, num}), emit(OP_ROUND), DOUBLE, "ROUND p2 p1"},
    // The largest whole number not above the argument, of the argument's type.
    {"floor", exactly(1), typed(TypeCheck::eachForm1, {num}), emit(OP_FLOOR), resultOfArgument, "FLOOR"},
};

}  // namespace

std::span<const BuiltinCallRow> numericBuiltinCalls() { return rows; }
