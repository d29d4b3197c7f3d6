/*
 * Builds the code vector word by word and keeps the number and string literals in pools that
 * instructions refer to by position. An instruction is one opcode word followed by its operand
 * words, and pc is set to the code size after each one. Operands and patched values pass through
 * one range check, which reports the first violation and only counts later ones. The two lookup
 * indexes live here while the pools live in compilerState, so the pools have to be filled and
 * emptied through these functions or the two drift apart.
 */
#include "compiler/code_emitter.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "common/console_output.h"
#include "compiler/compiler_state.h"
#include "core/opcodes.h"

namespace {

// The upper bound also limits code positions and pool positions, since both are used as operands.
constexpr int32_t maxOperandValue = 32767;
constexpr int32_t minOperandValue = -32768;

// A first-match index beside a pool, so that a literal-heavy source stays linear. It holds positions in the
// pool (open addressing), never copies of the texts: an entry costs no allocation. The pool itself keeps the
// order of first use.
class PoolIndex {
public:
    // The position of the first entry equal to text, or -1.
    int64_t find(const std::vector<std::string>& pool, std::string_view text) const
    {
        // Without slots the mask below would be size() - 1 of zero, which wraps around.
        if (slots_.empty()) return -1;
        // The table size is a power of two, so the mask acts as a modulo: with 64 slots, hash 200
        // starts at slot 8. The probe wraps from the last slot to 0 and ends because add keeps at
        // least half of the slots empty.
        for (size_t slot = hashText(text) & (slots_.size() - 1);; slot = (slot + 1) & (slots_.size() - 1)) {
            const uint32_t entry = slots_[slot];
            if (entry == 0) return -1;
            if (pool[entry - 1] == text) return entry - 1;
        }
    }

    // Records the pool's entry at position unless an equal entry came before it.
    void add(const std::vector<std::string>& pool, uint32_t position)
    {
        // Grows before the table is more than half full: 64 slots take 32 entries, and the next
        // add doubles them to 128.
        if ((count_ + 1) * 2 > slots_.size()) grow(pool);
        const std::string& text = pool[position];
        for (size_t slot = hashText(text) & (slots_.size() - 1);; slot = (slot + 1) & (slots_.size() - 1)) {
            const uint32_t entry = slots_[slot];
            if (entry == 0) {
                slots_[slot] = position + 1;
                ++count_;
                return;
            }
            if (pool[entry - 1] == text) return;
        }
    }

    // Has to go together with emptying the pool, because leftover slots would point at positions
    // that no longer exist.
    void clear()
    {
        std::fill(slots_.begin(), slots_.end(), 0u);
        count_ = 0;
    }

private:
    std::vector<uint32_t> slots_;  // pool position + 1; 0 is an empty slot
    size_t count_ = 0;

    static size_t hashText(std::string_view text) { return std::hash<std::string_view>{}(text); }

    void grow(const std::vector<std::string>& pool)
    {
        std::vector<uint32_t> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, 0u);
        // Slots depend on the mask, so each entry is placed anew, and add counts it again from
        // zero. The doubled table has room for them, so add does not call grow again.
        count_ = 0;
        for (uint32_t entry : old)
            if (entry != 0) add(pool, entry - 1);
    }
};

PoolIndex numberPoolIndex;
PoolIndex stringPoolIndex;

void reportRangeError(const std::string& message)
{
    CompilerState& s = compilerState;
    if (s.rangeErrorReported) {
        // Still counted, reported once: the reporter stops the compilation at the next error once the count
        // has reached its bound.
        if (s.errorCount < std::numeric_limits<int32_t>::max()) s.errorCount += 1;
        return;
    }
    // Written before the flag is set, since the flag ends the listing.
    if (listingLevel() != 0) compileLog() << "\nThe listing stops here: the package is too large\n";
    s.rangeErrorReported = true;  // and with it the listing
    reportCompileError(currentToken(), message, 0);
}

// An unfitting value is reported and then cut to its low 16 bits so that compiling can go on:
// 40000 becomes -25536, with the error already counted.
int16_t operandWord(int32_t value)
{
    if (value > maxOperandValue || value < minOperandValue)
        reportRangeError("Package too large: operand " + std::to_string(value) +
                         " does not fit a 16-bit instruction operand");
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF));
}

uint32_t poolIndex(std::vector<std::string>& pool, PoolIndex& index, std::string_view text)
{
    if (int64_t found = index.find(pool, text); found >= 0) return static_cast<uint32_t>(found);
    uint32_t position = static_cast<uint32_t>(pool.size());
    pool.emplace_back(text);
    index.add(pool, position);
    // Position 32767 is the last that fits, so the 32769th literal is the first reported. Its
    // position is returned all the same.
    if (position > static_cast<uint32_t>(maxOperandValue))
        reportRangeError("Package too large: more than 32768 literals in one pool");
    return position;
}

}  // namespace

void emitInstruction(int32_t opcode, int32_t operandCount, int32_t op1, int32_t op2, int32_t op3)
{
    CompilerState& s = compilerState;
    s.code.push_back(makeInstructionWord(opcode, operandCount & 3));
    // Called between the opcode and its operands, because the listing takes the last word written
    // as the instruction's position.
    listInstruction(opcode);
    const int32_t operands[3] = {op1, op2, op3};
    for (int32_t k = 0; k < (operandCount & 3); ++k) {
        s.code.push_back(operandWord(operands[k]));
        if (listingLevel() != 0) compileLog() << operands[k] << " ";
    }
    if (s.code.size() > static_cast<size_t>(maxOperandValue) + 1)
        reportRangeError("Package too large: the code passes word 32767");
    // pc is the position of the next word: a two-operand instruction at word 10 fills 10 to 12 and
    // leaves pc at 13.
    s.pc = static_cast<int32_t>(s.code.size());
}

void listInstruction(int32_t opcode)
{
    CompilerState& s = compilerState;
    if (listingLevel() == 0) return;
    compileLog() << "\n(SP:" << s.typeSp << ") " << (s.code.size() - 1) << ":         " << opcodeName(opcode) << " ";
}

void listingComment(std::string_view text)
{
    if (listingLevel() != 0) compileLog() << "         // " << text;
}

void patchCodeWord(int32_t index, int32_t value)
{
    CompilerState& s = compilerState;
    // A position outside the code is ignored without a report.
    if (index < 0 || static_cast<size_t>(index) >= s.code.size()) return;
    s.code[static_cast<size_t>(index)] = operandWord(value);
    if (listingLevel() > 0 && !(isStandaloneCompiler() && s.tmFormat))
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
    if (listingLevel() != 0) compileLog() << "\nPATCH: " << index << " = " << value << "\n";
}

uint32_t numberLiteralIndex(std::string_view text)
{
    return poolIndex(compilerState.numberLiterals, numberPoolIndex, text);
}

uint32_t stringLiteralIndex(std::string_view text)
{
    return poolIndex(compilerState.stringLiterals, stringPoolIndex, text);
}

// Returns the new position even if the text is already there. With "abc" at 3 and appended again
// at 7, this returns 7 while stringLiteralIndex still answers 3.
uint32_t appendStringLiteral(std::string text)
{
    CompilerState& s = compilerState;
    uint32_t position = static_cast<uint32_t>(s.stringLiterals.size());
    s.stringLiterals.push_back(std::move(text));
    stringPoolIndex.add(s.stringLiterals, position);  // an earlier equal entry keeps the first match
    if (position > static_cast<uint32_t>(maxOperandValue))
        reportRangeError("Package too large: more than 32768 literals in one pool");
    return position;
}

void loadNumberConstant(std::string text)
{
    if (text.find('.') == std::string::npos) text += ".0";
    uint32_t index = numberLiteralIndex(text);
    // Pushed before the instruction is emitted, so the SP in the listing line already includes the
    // constant.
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

// Meaningful only directly after an instruction with an operand: a jump at words 20 and 21 leaves
// pc 22, and this gives 21.
int32_t lastOperandPosition() { return compilerState.pc - 1; }
