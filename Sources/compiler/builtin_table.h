#pragma once
// The built-ins as rows. A built-in call inside an expression is one BuiltinCallRow, a built-in written as a
// statement one BuiltinStatementRow; applyBuiltinCallRow and compileBuiltinStatementRow are the one piece of
// code that reads them. Each family keeps its rows in its own source file and hands them out through the
// functions at the end of this header, which the mechanism calls directly, so that no family's rows can be
// dropped by the linker.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/builtin_calls.h"
#include "core/opcodes.h"
#include "core/runtime_value.h"

// ---------------------------------------------------------------------------------------------------------
// Sets of value types

using TypeSet = uint32_t;
constexpr TypeSet typeBit(var_types type) { return TypeSet{1} << static_cast<uint32_t>(type); }
constexpr TypeSet numericTypes = typeBit(INTEGER) | typeBit(LONG) | typeBit(DOUBLE);
constexpr TypeSet anyType = ~TypeSet{0};  // the argument is not tested
// In a call row only: the argument must have the type of the first argument.
constexpr TypeSet sameAsFirst = 0;
constexpr bool typeInSet(var_types type, TypeSet set)
{
    return type >= NOT_DEFINED && type <= CONTAINER && (set & typeBit(type)) != 0;
}

// Operand words that are known only when the call is compiled.
constexpr int16_t operandArgumentCount = -32768;  // the number of arguments compiled
constexpr int16_t operandArgumentType = -32767;   // statements: the compile-time type of the marked argument

struct InstructionSpec {
    int16_t opcode = 0;
    uint8_t operandCount = 0;
    std::array<int16_t, 3> operands{};
};

constexpr InstructionSpec emit(int opcode) { return {static_cast<int16_t>(opcode), 0, {}}; }
constexpr InstructionSpec emit(int opcode, int16_t a) { return {static_cast<int16_t>(opcode), 1, {a, 0, 0}}; }
constexpr InstructionSpec emit(int opcode, int16_t a, int16_t b)
{
    return {static_cast<int16_t>(opcode), 2, {a, b, 0}};
}
constexpr InstructionSpec emit(int opcode, int16_t a, int16_t b, int16_t c)
{
    return {static_cast<int16_t>(opcode), 3, {a, b, c}};
}

// ---------------------------------------------------------------------------------------------------------
// Built-in calls inside expressions

enum class CountCheck : uint8_t {
    none,   // any number of arguments
    exact,  // checkArgumentCount(minimum)
    range,  // checkArgumentCountRange(minimum, maximum)
};

struct ArgumentCount {
    CountCheck check = CountCheck::none;
    int16_t minimum = 0;
    int16_t maximum = 0;
};
constexpr ArgumentCount anyCount() { return {CountCheck::none, 0, 0}; }
constexpr ArgumentCount exactly(int16_t count) { return {CountCheck::exact, count, count}; }
constexpr ArgumentCount countRange(int16_t minimum, int16_t maximum) { return {CountCheck::range, minimum, maximum}; }

// How the popped argument types are tested and what a failure reports. "Each" forms give one message per
// failing argument, last argument first; "all" forms one message that names every argument type in source
// order.
enum class TypeCheck : uint8_t {
    untested,
    eachForm1,          // "'name' with wrong datatype, TYPE"
    eachForm2,          // "'name' with wrong datatype: TYPE"
    eachForm5,          // "'name' with wrong datatype, should be JSON: TYPE"
    eachForm6,          // "'name' with wrong datatype, shoild be int or float: TYPE"
    eachExpect,         // expectType / expectEitherType with the one or two types of the position
    form1FirstType,     // one form 1 message naming the first argument's type, whichever failed
    allForm3,           // "'name' with wrong datatypes: T1, T2, ..."
    allForm4,           // "'name' with wrong datatypes, T1, T2, ..."
    firstArgument,      // every type popped, only the first tested: firstMessage unless there is one and it fits
    firstTwoArguments,  // the first, then the second, each with its own message; later ones untested
};

constexpr size_t maxTypedPositions = 5;

struct ArgumentTypes {
    TypeCheck check = TypeCheck::untested;
    std::array<TypeSet, maxTypedPositions> accepts{anyType, anyType, anyType, anyType, anyType};
    const char* firstMessage = nullptr;
    const char* secondMessage = nullptr;
};

constexpr ArgumentTypes untested() { return {}; }
// The types by position; a position past the list takes the last one given.
constexpr ArgumentTypes typed(TypeCheck check, std::initializer_list<TypeSet> accepts)
{
    ArgumentTypes types;
    types.check = check;
    size_t k = 0;
    TypeSet last = anyType;
    for (TypeSet set : accepts)
        if (k < maxTypedPositions) types.accepts[k++] = last = set;
    for (; k < maxTypedPositions; ++k) types.accepts[k] = last;
    return types;
}
constexpr ArgumentTypes firstArgument(TypeSet accepts, const char* message)
{
    ArgumentTypes types = typed(TypeCheck::firstArgument, {accepts, anyType});
    types.firstMessage = message;
    return types;
}
constexpr ArgumentTypes firstTwoArguments(TypeSet first, const char* firstMessage, TypeSet second,
                                          const char* secondMessage)
{
    ArgumentTypes types = typed(TypeCheck::firstTwoArguments, {first, second, anyType});
    types.firstMessage = firstMessage;
    types.secondMessage = secondMessage;
    return types;
}

// A result type beside the var_types values: the type of the (first) argument.
constexpr int8_t resultOfArgument = -1;
// The first argument's type when it is a number, else INTEGER.
constexpr int8_t resultOfNumberArgument = -2;

enum RowFlags : uint8_t {
    emitBeforePop = 1,    // the instruction and its comment come right after the count check
    stopOnFailure = 2,    // a failed test reports and then pushes and emits nothing
    popEveryArgument = 4, // as many types are popped as were compiled, whatever the count says
};

struct CallRuleState;
// A rule's own type step, for the few built-ins whose tests depend on the count or choose the code.
using CallRuleHook = void (*)(CallRuleState& state);

struct BuiltinCallRow {
    std::string_view name;
    ArgumentCount count;
    ArgumentTypes types;
    InstructionSpec instruction;
    int8_t result = NOT_DEFINED;
    const char* comment = nullptr;
    CallRuleHook hook = nullptr;  // replaces the type step when set
    uint8_t flags = 0;
    const char* noArgumentMessage = nullptr;  // reported first when the call has no argument
    const char* refusal = nullptr;            // the built-in is refused at compile time with this message
};

// A built-in that compiles to nothing but the message; the argument types stay on the type stack.
constexpr BuiltinCallRow refusedCall(std::string_view name, const char* message)
{
    BuiltinCallRow row{};
    row.name = name;
    row.refusal = message;
    return row;
}

// One application of a row: what the mechanism will push and emit, which a hook may change.
struct CallRuleState {
    const BuiltinCallRow& row;
    BuiltinCall& call;
    InstructionSpec instruction;  // argument counts already filled in
    int32_t result;
    std::string comment;
    var_types firstType = NOT_DEFINED;  // the first argument's type, once popped
    bool stop = false;

    int32_t count() const { return call.argumentCount; }
    void report(const std::string& message) const;
    // Pops howMany types, last argument first; the result is in source order.
    std::vector<var_types> popTypes(int32_t howMany);
    // Argument k of what popTypes gave, where its position asks an int: a literal that fits in 32 bits is
    // converted and becomes an INTEGER (takeIntLiteral).
    void takeIntLiteral(std::vector<var_types>& types, size_t k);
};

// "'name' with wrong datatype, TYPE" and the other message forms, by number (1 to 6).
std::string wrongTypeMessage(int form, const std::string& name, const std::vector<var_types>& types);

const BuiltinCallRow* findBuiltinCallRow(std::string_view name);
void applyBuiltinCallRow(const BuiltinCallRow& row, BuiltinCall& call);

// ---------------------------------------------------------------------------------------------------------
// Built-ins written as statements

// One further argument of a statement (the first is compiled before them). Described arguments have the
// messages built from their ordinal word and parameter name; the others carry their own texts.
struct ArgumentDescriptor {
    TypeSet accepts = 0;
    const char* ordinal = nullptr;  // "Second" ... "Tenth"
    const char* parameter = nullptr;
    bool optional = false;
    const char* typeMessage = nullptr;
    const char* missingMessage = nullptr;  // without it (and without an ordinal) the argument is optional
    bool typeOperand = false;              // its type is the instruction's operandArgumentType

    constexpr bool used() const { return accepts != 0; }
};

// A required or optional argument with the messages built from ordinal and parameter name.
constexpr ArgumentDescriptor described(const char* ordinal, TypeSet accepts, const char* parameter,
                                      bool optional = false)
{
    return {accepts, ordinal, parameter, optional, nullptr, nullptr, false};
}
constexpr ArgumentDescriptor checked(TypeSet accepts, const char* typeMessage, const char* missingMessage,
                                    bool typeOperand = false)
{
    return {accepts, nullptr, nullptr, missingMessage == nullptr, typeMessage, missingMessage, typeOperand};
}

enum class StatementForm : uint8_t {
    argumentList,  // ( first, further..., ) and the instruction
    handle,        // one expression right after the keyword, then skip to ";"
    refused,       // only the message, then skip to ";"
    custom,        // its own compile function
};

enum StatementFlags : uint8_t {
    parenOnlyWhenComplete = 1,  // a missing required argument replaces the end-parenthesis check
    typeOperandWhenWritten = 2, // the type operand is there only when its argument was written, 0 for a wrong type
};

constexpr size_t maxArgumentDescriptors = 9;

struct BuiltinStatementRow {
    std::string_view name;
    StatementForm form = StatementForm::argumentList;
    TypeSet firstAccepts = anyType;
    const char* firstMessage = nullptr;  // handle form: the message before the type name
    std::array<ArgumentDescriptor, maxArgumentDescriptors> arguments{};
    const char* missingEndMessage = nullptr;  // without it the closing parenthesis is not tested
    InstructionSpec instruction;
    bool dropResult = false;  // POP 1 after the instruction
    const char* comment = nullptr;
    uint8_t flags = 0;
    void (*compile)(const Token& statementToken) = nullptr;  // custom form
};

const BuiltinStatementRow* findBuiltinStatementRow(std::string_view name);
void compileBuiltinStatementRow(const BuiltinStatementRow& row, const Token& statementToken);

// ---------------------------------------------------------------------------------------------------------
// The families' tables

std::span<const BuiltinCallRow> numericBuiltinCalls();
std::span<const BuiltinCallRow> textBuiltinCalls();
std::span<const BuiltinCallRow> fileBuiltinCalls();
std::span<const BuiltinCallRow> networkBuiltinCalls();
std::span<const BuiltinCallRow> cryptoBuiltinCalls();
std::span<const BuiltinCallRow> spreadsheetBuiltinCalls();
std::span<const BuiltinCallRow> dialogBuiltinCalls();
std::span<const BuiltinStatementRow> builtinStatements();
