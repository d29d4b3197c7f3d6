#include "compiler/code_emitter.h"

#include <string_view>
#include <unordered_map>

#include "common/console_output.h"
#include "compiler/compiler_state.h"
#include "core/opcodes.h"

namespace {

constexpr int32_t maxOperandValue = 32767;
constexpr int32_t minOperandValue = -32768;

// First-match indexes beside each pool, so a literal-heavy source stays linear. The pools themselves keep
// the order of first use.
std::unordered_map<std::string, uint32_t> numberPoolIndex;
std::unordered_map<std::string, uint32_t> stringPoolIndex;

void reportRangeError(const std::string& message)
{
    CompilerState& s = compilerState;
    if (s.rangeErrorReported) {
        s.errorCount += 1;  // still counted, reported once
        return;
    }
    s.rangeErrorReported = true;
    reportCompileError(currentToken(), message, 0);
}

int16_t operandWord(int32_t value)
{
    if (value > maxOperandValue || value < minOperandValue)
        reportRangeError("Package too large: operand " + std::to_string(value) +
                         " does not fit a 16-bit instruction operand");
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF));
}

uint32_t poolIndex(std::vector<std::string>& pool, std::unordered_map<std::string, uint32_t>& index,
                   const std::string& text)
{
    auto found = index.find(text);
    if (found != index.end()) return found->second;
    uint32_t position = static_cast<uint32_t>(pool.size());
    pool.push_back(text);
    index.emplace(text, position);
    if (position > static_cast<uint32_t>(maxOperandValue))
        reportRangeError("Package too large: more than 32768 literals in one pool");
    return position;
}

}  // namespace

void emitInstruction(int32_t opcode, int32_t operandCount, int32_t op1, int32_t op2, int32_t op3)
{
    CompilerState& s = compilerState;
    s.code.push_back(makeInstructionWord(opcode, operandCount & 3));
    listInstruction(opcode);
    const int32_t operands[3] = {op1, op2, op3};
    std::ostream& log = compileLog();
    for (int32_t k = 0; k < (operandCount & 3); ++k) {
        s.code.push_back(operandWord(operands[k]));
        if (s.debugLevel != 0) log << operands[k] << " ";
    }
    if (s.code.size() > static_cast<size_t>(maxOperandValue) + 1)
        reportRangeError("Package too large: the code passes word 32767");
    s.pc = static_cast<int32_t>(s.code.size());
}

void listInstruction(int32_t opcode)
{
    CompilerState& s = compilerState;
    if (s.debugLevel == 0) return;
    compileLog() << "\n(SP:" << s.typeSp << ") " << (s.code.size() - 1) << ":         " << opcodeName(opcode) << " ";
}

void listingComment(const std::string& text)
{
    if (compilerState.debugLevel != 0) compileLog() << "         // " << text;
}

void patchCodeWord(int32_t index, int32_t value)
{
    CompilerState& s = compilerState;
    if (index < 0 || static_cast<size_t>(index) >= s.code.size()) return;
    s.code[static_cast<size_t>(index)] = operandWord(value);
    if (s.debugLevel > 0 && !(isStandaloneCompiler() && s.tmFormat))
        compileLog() << "\nPATCHED " << index << " to " << value;
}

void writeJumpTarget(int32_t index, int32_t value)
{
    CompilerState& s = compilerState;
    if (index < 0 || static_cast<size_t>(index) >= s.code.size()) return;
    s.code[static_cast<size_t>(index)] = operandWord(value);
}

void tracePatch(int32_t index, int32_t value)
{
    if (compilerState.debugLevel != 0) compileLog() << "\nPATCH: " << index << " = " << value << "\n";
}

uint32_t numberLiteralIndex(const std::string& text)
{
    return poolIndex(compilerState.numberLiterals, numberPoolIndex, text);
}

uint32_t stringLiteralIndex(const std::string& text)
{
    return poolIndex(compilerState.stringLiterals, stringPoolIndex, text);
}

uint32_t appendStringLiteral(const std::string& text)
{
    CompilerState& s = compilerState;
    uint32_t position = static_cast<uint32_t>(s.stringLiterals.size());
    s.stringLiterals.push_back(text);
    stringPoolIndex.emplace(text, position);  // an earlier equal entry keeps the first match
    if (position > static_cast<uint32_t>(maxOperandValue))
        reportRangeError("Package too large: more than 32768 literals in one pool");
    return position;
}

void loadNumberConstant(std::string text)
{
    if (text.find('.') == std::string::npos) text += ".0";
    uint32_t index = numberLiteralIndex(text);
    pushType(DOUBLE);
    emitInstruction(OP_LDNUM, 1, static_cast<int32_t>(index));
    listingComment(text);
}

void clearLiteralPools()
{
    compilerState.numberLiterals.clear();
    compilerState.stringLiterals.clear();
    numberPoolIndex.clear();
    stringPoolIndex.clear();
}

int32_t lastOperandPosition() { return compilerState.pc - 1; }
