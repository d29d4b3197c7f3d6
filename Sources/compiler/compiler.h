#pragma once
// The compile stages. One compilation: tokenize, then compilePackage; the results are errorCount in
// compilerState, the log in consoleOutput (or standard output in the standalone compiler) and, through the
// package writer, the output file or lastOutput.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compiler_state.h"

// --- package and functions
void compilePackage(std::vector<Token> tokens, std::string outputPath);
// Called by compilePackage once the source is compiled (and, without errors, the debug records are in the
// string pool), before the tables are saved and emptied. For tools and tests that read the tables.
extern void (*compilationInspector)();
void compileFunction();

struct ParameterList {
    std::vector<std::string> names;    // lower case
    std::vector<std::string> namesCS;  // as written
    std::vector<var_types> types;      // ARRAY for every array parameter
};
ParameterList parseParameterList(std::string ownerName, bool isMacro);
void prescanLocals();
int32_t findGlobal(std::string_view name);
int32_t findLabel(std::string_view name);
int32_t findLocal(std::string_view name);
// The first macro of the name among those of the function being compiled, or -1.
int32_t findMacro(std::string_view name);
// How many parameters and locals of the function being compiled bear the name.
int32_t countLocals(std::string_view name);

// --- expressions
void compileExpression();
// Compiles operators and their right operands from op on; returns the token that ended the chain.
const Token& compileOperatorChain(const Token& op);
int32_t operatorPriority(const Token& token);
void compileBinaryOperator(const Token& op);
// The operator as if written in the source; its messages stand at place.
void emitOperatorByName(const std::string& op, const Token& place);
void promoteOperands(var_types left, var_types right);
// The typed opcode of one of the four arithmetic families (familyBase is OP_ADD_II, OP_SUB_II, OP_MUL_II or
// OP_DIV_II) for two numeric operand types, and the type + - * leave.
int32_t typedArithmeticOpcode(int32_t familyBase, var_types left, var_types right);
var_types arithmeticResultType(var_types left, var_types right);
void emitConversion(var_types from, var_types to);
void compileInlineIf();
bool compileFactor();
// Reads a number token's text into its class and value (what a number's use compiles to).
void readNumberToken(Token& token);

// --- calls
void compileLocalCall(const Token& name, const label& callee, int valueRequired);
bool resolveExternalCall(const Token& name, int valueRequired);
void compileExternalCall(const Token& name, int32_t linkIndex, int valueRequired);

// --- assignments
var_types convertForAssignment(var_types valueType, var_types targetType);
void checkArrayAssignment(int32_t index, var_types type, var_types arrayType, int32_t targetForm,
                          const std::string& name, int32_t plainStore, int32_t elementStore, var_types valueType,
                          int32_t extraCount, const Token& token);
void checkDeclaredBeforeUse(int32_t index, std::string_view name, const Token& token);
bool isXmlJsonType(const variable& var);

// --- statements
void compileStatements(std::string_view terminator);
void compileKeywordStatement(std::string_view terminator);

// --- control flow
void compileIf();
void compileFor();
void compileWhile();
void compileRepeat();
void compileCase();
void compileTry();

// --- macros
void defineMacro();
void expandMacro(Token name, const MacroDefinition& macro);
// Called when a compilation ends: one line with the number of macro uses past the traced ones, if any.
void reportUntracedMacroUses();

// --- converters
void compileUnitConverter(Token name);
void compileTypeConverter(Token name);

// --- argument checks
struct ArgumentContext {
    Token& current;
    int32_t& argumentCount;
};
void compileCheckedArgument(ArgumentContext context, const std::string& functionName, const std::string& ordinal,
                            var_types expected, const std::string& parameterName, bool optional);
void expectType(Token token, var_types actual, var_types expected);
// Where an int is asked and a long is not: a LONG just popped that is a literal marked by markIntLiteral (the
// k-th slot above the type stack's top) is converted on the machine's stack, depth values below its top, and
// becomes an INTEGER; anything else stays as it is.
bool takeIntLiteral(var_types& type, int32_t slotAbove, int32_t depth);
void expectEitherType(Token token, var_types actual, var_types first, var_types second);
void checkArgumentCount(Token token, const std::string& functionName, int32_t required, int32_t given);
void checkArgumentCountRange(Token token, const std::string& functionName, int32_t minimum, int32_t maximum,
                             int32_t given);
