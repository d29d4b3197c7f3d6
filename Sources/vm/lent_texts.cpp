#include "vm/lent_texts.h"

#include <array>

#include "core/opcodes.h"

namespace {

// What an instruction does to the stack as the read ahead follows it: how many values it takes and leaves,
// whether it may stand between the load and the reader (it only loads or computes), and which of the values
// it takes (bit 0 the deepest) it reads as texts in place.
struct StackEffect {
    int8_t takes = -1;  // -1: the read ahead stops here
    int8_t leaves = 0;
    bool between = false;
    uint8_t readsInPlace = 0;
};

constexpr std::array<StackEffect, lastOpcode + 1> stackEffects = [] {
    std::array<StackEffect, lastOpcode + 1> table{};
    const auto set = [&table](int opcode, int takes, int leaves, bool between, int readsInPlace) {
        table[static_cast<size_t>(opcode)] = {static_cast<int8_t>(takes), static_cast<int8_t>(leaves), between,
                                              static_cast<uint8_t>(readsInPlace)};
    };
    for (int opcode : {OP_LDVARL, OP_LDVARG, OP_LDINT, OP_LDSTR, OP_LDNUM}) set(opcode, 0, 1, true, 0);
    for (int opcode = OP_ADD_II; opcode <= OP_ADD_FF; ++opcode) set(opcode, 2, 1, true, 0);
    for (int opcode = OP_SUB_II; opcode <= OP_DIV_FF; ++opcode) set(opcode, 2, 1, true, 0);
    set(OP_MOD, 2, 1, true, 0);
    for (int opcode : {OP_I2F, OP_F2I, OP_I2L, OP_L2I, OP_L2F, OP_F2L, OP_FLOOR, OP_ABS, OP_I2A, OP_L2A})
        set(opcode, 1, 1, true, 0);
    // The readers: the text built-ins and the comparisons.
    set(OP_LENGTH, 1, 1, true, 1);
    set(OP_VALUECOUNT, 1, 1, true, 1);
    set(OP_LOWER, 1, 1, true, 1);
    set(OP_UPPER, 1, 1, true, 1);
    set(OP_LEFT, 2, 1, true, 1);
    set(OP_RIGHT, 2, 1, true, 1);
    set(OP_SUBSTR2, 2, 1, true, 1);
    set(OP_GETVALUE, 2, 1, true, 1);
    set(OP_POS, 2, 1, true, 3);
    set(OP_CONC, 2, 1, true, 3);
    set(OP_MID, 3, 1, true, 1);
    set(OP_SUBSTR, 3, 1, true, 1);
    set(OP_BETWEEN, 3, 1, true, 7);
    set(OP_SUBSTITUTE, 3, 1, true, 7);
    for (int opcode = OP_CMP_GE; opcode <= OP_CMP_LEQ; ++opcode) set(opcode, 2, 1, true, 3);
    // A skip reads its two values, then goes on elsewhere: a reader, never in between.
    for (int opcode = OP_SKP_GE; opcode <= OP_SKP_LEQ; ++opcode) set(opcode, 2, 0, false, 3);
    return table;
}();

// How far the read ahead looks: the arguments after a text of the commonest calls.
constexpr int longestReadAhead = 8;

}  // namespace

bool loadedTextIsLent(const int16_t* code, int32_t codeSize, int32_t at) {
    int above = 0;  // values pushed over the loaded one
    for (int read = 0; read < longestReadAhead && at >= 0 && at < codeSize; ++read) {
        const int16_t word = code[at];
        const int opcode = instructionOpcode(word);
        if (opcode < 0 || opcode > lastOpcode) return false;
        const StackEffect& effect = stackEffects[static_cast<size_t>(opcode)];
        if (effect.takes < 0) return false;
        if (above < effect.takes) {  // it takes the loaded value: the value's place among those it takes
            const int place = effect.takes - 1 - above;
            return (effect.readsInPlace >> place & 1) != 0;
        }
        if (!effect.between) return false;
        above += effect.leaves - effect.takes;
        at += 1 + instructionOperandCount(word);
        if (at > codeSize) return false;
    }
    return false;
}
