#pragma once
// Applies one built-in call's row to argument types placed on the type stack, as compileBuiltinCall does
// after the argument list, and hands back what the row produced: the instructions, the type stack after it
// and the messages. So a case is a call with argument types against code, result type and messages.
#include <stdexcept>
#include <string>
#include <vector>

#include "../compiler/compile_snippet.h"
#include "common/console_output.h"
#include "common/gcc_false_positives.h"
#include "compiler/builtin_table.h"

namespace builtintest {

using Texts = std::vector<std::string>;
using Types = std::vector<var_types>;

// Instructions as "MNEMONIC op op"; an opcode without mnemonic as "#number".
inline Texts instructionTexts(const std::vector<int16_t>& words)
{
    Texts out;
    for (const zevtest::Instruction& instruction : zevtest::decodeCode(words)) {
        std::string text = instruction.text();
        // GCC 12's -Wrestrict is a false positive on this std::string concatenation (GCC bugs 105329, 105651).
        ZEV_RESTRICT_FALSE_POSITIVE_BEGIN
        if (instruction.mnemonic.empty())
            text = "#" + std::to_string(instructionOpcode(words[static_cast<size_t>(instruction.position)])) + text;
        ZEV_RESTRICT_FALSE_POSITIVE_END
        out.push_back(text);
    }
    return out;
}

struct RuleOutcome {
    Texts code;
    Types stack;  // the type stack after the call, bottom first
    Texts errors;
    std::string log;
};

constexpr int32_t countOfArguments = -1;

// `below` lies on the type stack under the arguments (what an enclosing expression left there).
inline RuleOutcome applyRule(const std::string& name, const Types& arguments, int32_t count = countOfArguments,
                             const Types& below = {}, int32_t debugLevel = 0)
{
    compilerState = CompilerState{};
    compilerState.debugLevel = debugLevel;
    setStandaloneCompiler(false);
    clearConsoleOutput();
    for (var_types type : below) pushType(type);
    BuiltinCall call;
    call.typeBase = compilerState.typeSp;  // as compileBuiltinCall notes it before the arguments
    for (var_types type : arguments) pushType(type);

    call.name = name;
    call.callToken.text = "(";
    call.callToken.kind = TOK_OPERATOR;
    call.callToken.line = 3;
    call.callToken.position = 7;
    call.argumentCount = count == countOfArguments ? static_cast<int32_t>(arguments.size()) : count;

    RuleOutcome outcome;
    const BuiltinCallRow* row = findBuiltinCallRow(name);
    if (!row) {
        outcome.errors.push_back("no row for " + name);
        return outcome;
    }
    try {
        applyBuiltinCallRow(*row, call);
    } catch (const std::invalid_argument& e) {
        consoleOutput << "\n\nFATAL ERROR: throws " << e.what() << "\n>At Line number 0 Position: 0\n";
    }
    outcome.code = instructionTexts(compilerState.code);
    for (int32_t k = 0; k <= compilerState.typeSp; ++k) outcome.stack.push_back(compilerState.typeStack[k]);
    outcome.log = consoleOutput.str();
    for (const zevtest::Message& message : zevtest::parseMessages(outcome.log)) outcome.errors.push_back(message.text);
    return outcome;
}

}  // namespace builtintest
