#pragma once
// Compiles a piece of ZEV source with the real compiler and hands back what it produced: the code decoded
// into instructions, the literal pools, the function table, the messages with their lines and positions and
// the error count. Tests are then tables of source against code and messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "common/console_output.h"
#include "common/gcc_false_positives.h"
#include "compiler/compiler.h"
#include "compiler/lexer.h"
#include "core/opcodes.h"
#include "core/package_writer.h"

namespace zevtest {

struct Instruction {
    int32_t position = 0;  // word index of the instruction word
    std::string mnemonic;
    std::vector<int32_t> operands;

    // GCC 12's -Wrestrict is a false positive on these std::string concatenations (GCC bugs 105329, 105651).
    ZEV_RESTRICT_FALSE_POSITIVE_BEGIN
    // "MNEMONIC op op": the form the tables compare.
    std::string text() const
    {
        std::string out = mnemonic;
        for (int32_t operand : operands) out += " " + std::to_string(operand);
        return out;
    }
    ZEV_RESTRICT_FALSE_POSITIVE_END
};

struct Message {
    bool warning = false;
    std::string text;
    int32_t line = 0;
    int32_t position = 0;
};

struct CompiledSnippet {
    std::vector<int16_t> words;
    std::vector<Instruction> code;  // the whole code vector, from word 0
    std::vector<std::string> stringLiterals;
    std::vector<std::string> numberLiterals;
    std::vector<label> labels;
    std::vector<variable> globals;
    std::vector<linktable> links;
    std::string packageName;
    std::string packageDescription;
    std::vector<Message> messages;
    int32_t errorCount = 0;
    std::string log;          // consoleOutput after the compilation
    std::string packageText;  // the saved package text (empty when an error stopped the save)

    // The instructions of one function, from its ENTER up to the next function.
    std::vector<Instruction> function(const std::string& name) const
    {
        std::vector<Instruction> out;
        for (size_t k = 0; k < labels.size(); ++k) {
            if (labels[k].name != name) continue;
            int32_t begin = labels[k].entry_point;
            int32_t end = k + 1 < labels.size() ? labels[k + 1].entry_point : static_cast<int32_t>(words.size());
            for (const Instruction& instruction : code)
                if (instruction.position >= begin && instruction.position < end) out.push_back(instruction);
            break;
        }
        return out;
    }

    // The body of a function: without ENTER, the parameter and local frame, and the closing RETURN.
    std::vector<Instruction> bodyInstructions(const std::string& name = "f") const
    {
        std::vector<Instruction> all = function(name);
        size_t first = all.empty() ? 0 : 1;
        while (first < all.size() &&
               (all[first].mnemonic == "DECL" || all[first].mnemonic == "DECLP" || all[first].mnemonic == "LDPARX" ||
                all[first].mnemonic == "STOZL"))
            ++first;
        size_t last = all.size();
        if (last > first && all[last - 1].text() == "RETURN") --last;
        return std::vector<Instruction>(all.begin() + static_cast<std::ptrdiff_t>(first),
                                        all.begin() + static_cast<std::ptrdiff_t>(last));
    }

    std::vector<std::string> body(const std::string& name = "f") const
    {
        std::vector<std::string> out;
        for (const Instruction& instruction : bodyInstructions(name)) out.push_back(instruction.text());
        return out;
    }

    // GCC 12's -Wrestrict is a false positive on these std::string concatenations (GCC bugs 105329, 105651).
    ZEV_RESTRICT_FALSE_POSITIVE_BEGIN
    // The body with the targets of JMP and TRY written as "@n", n being the index in this list of the
    // instruction jumped to (the closing RETURN of the function is index size()).
    std::vector<std::string> shape(const std::string& name = "f") const
    {
        std::vector<Instruction> body = bodyInstructions(name);
        std::vector<Instruction> all = function(name);
        auto label = [&](int32_t target) {
            for (size_t k = 0; k < body.size(); ++k)
                if (body[k].position == target) return "@" + std::to_string(k);
            if (!all.empty() && all.back().position == target) return "@" + std::to_string(body.size());
            return std::string("@?") + std::to_string(target);
        };
        std::vector<std::string> out;
        for (const Instruction& instruction : body) {
            std::string text = instruction.mnemonic;
            bool jump = instruction.mnemonic == "JMP" || instruction.mnemonic == "TRY";
            for (int32_t operand : instruction.operands) text += " " + (jump ? label(operand) : std::to_string(operand));
            out.push_back(text);
        }
        return out;
    }
    ZEV_RESTRICT_FALSE_POSITIVE_END

    std::vector<std::string> texts(bool warnings) const
    {
        std::vector<std::string> out;
        for (const Message& message : messages)
            if (message.warning == warnings) out.push_back(message.text);
        return out;
    }
    std::vector<std::string> errors() const { return texts(false); }
    std::vector<std::string> warnings() const { return texts(true); }
};

inline std::vector<Instruction> decodeCode(const std::vector<int16_t>& words)
{
    std::vector<Instruction> out;
    size_t position = 0;
    while (position < words.size()) {
        Instruction instruction;
        instruction.position = static_cast<int32_t>(position);
        int16_t word = words[position];
        instruction.mnemonic = std::string(opcodeName(instructionOpcode(word)));
        int count = instructionOperandCount(word);
        for (int k = 1; k <= count && position + k < words.size(); ++k) instruction.operands.push_back(words[position + k]);
        out.push_back(instruction);
        position += 1 + count;
    }
    return out;
}

// Reads the plug-in's diagnostic blocks out of the log.
inline std::vector<Message> parseMessages(const std::string& log)
{
    std::vector<Message> out;
    size_t at = 0;
    for (;;) {
        size_t error = log.find("\n\nFATAL ERROR: ", at);
        size_t warning = log.find("\n\nWARNING: ", at);
        size_t start = std::min(error, warning);
        if (start == std::string::npos) break;
        Message message;
        message.warning = start == warning;
        size_t textStart = start + (message.warning ? 11 : 15);
        size_t where = log.find("\n>At Line number ", textStart);
        if (where == std::string::npos) break;
        message.text = log.substr(textStart, where - textStart);
        std::istringstream numbers(log.substr(where + 17));
        std::string positionWord;
        numbers >> message.line >> positionWord >> message.position;
        out.push_back(message);
        at = where;
    }
    return out;
}

namespace detail {
inline CompiledSnippet*& inspectorTarget()
{
    static CompiledSnippet* target = nullptr;
    return target;
}
inline void copyTables()
{
    CompiledSnippet* target = inspectorTarget();
    if (!target) return;
    const CompilerState& s = compilerState;
    target->words = s.code;
    target->stringLiterals = s.stringLiterals;
    target->numberLiterals = s.numberLiterals;
    target->labels = s.labels;
    target->globals = s.globals;
    target->links = s.links;
}
}  // namespace detail

// Compiles the source as the plug-in does (no output file: a saved package stays in lastOutput).
inline CompiledSnippet compileSnippet(const std::string& source, int32_t debugLevel = 0)
{
    CompiledSnippet result;
    setStandaloneCompiler(false);
    setDebugLevel(debugLevel);
    lastOutput.clear();
    detail::inspectorTarget() = &result;
    compilationInspector = &detail::copyTables;
    compilePackage(tokenize(source), "");
    compilationInspector = nullptr;
    detail::inspectorTarget() = nullptr;
    result.code = decodeCode(result.words);
    result.errorCount = compilerState.errorCount;
    result.packageName = compilerState.packageName;
    result.packageDescription = compilerState.packageDescription;
    result.log = consoleOutput.str();
    result.messages = parseMessages(result.log);
    result.packageText = lastOutput;
    return result;
}

// Wraps statements into "package t;" and a function f without parameters.
inline CompiledSnippet compileBody(const std::string& statements, int32_t debugLevel = 0)
{
    return compileSnippet("package t;\nfunction f()\n" + statements + "\nend\n", debugLevel);
}

// One typed-expression case: "return <expression>;", compiled after the case table's declarations, gives
// this code (then RETURN 1), this return type and these errors.
struct ReturnExpressionCase {
    const char* expression;
    std::vector<std::string> code;
    var_types type;
    std::vector<std::string> errors;
};

inline void PrintTo(const ReturnExpressionCase& c, std::ostream* os) { *os << c.expression; }

inline void expectReturnExpression(const char* declarations, const ReturnExpressionCase& c)
{
    auto result = compileBody(std::string(declarations) + "return " + c.expression + ";");
    std::vector<std::string> expected = c.code;
    expected.push_back("RETURN 1");
    EXPECT_EQ(result.body(), expected) << c.expression;
    EXPECT_EQ(result.errors(), c.errors) << c.expression;
    ASSERT_FALSE(result.labels.empty());
    EXPECT_EQ(result.labels[0].return_type, c.type) << c.expression;
}

}  // namespace zevtest
