/*
 * Builds the table from opcode number to mnemonic out of the opcode list and looks names up in it,
 * with an empty name for numbers outside the table.
 */
#include "core/opcodes.h"

namespace {
constexpr std::array<std::string_view, lastOpcode + 1> buildOpcodeNames() {
    std::array<std::string_view, lastOpcode + 1> names{};
#define ZEV_OPCODE_NAME(number, mnemonic) names[number] = #mnemonic;
    ZEV_OPCODE_LIST(ZEV_OPCODE_NAME)
#undef ZEV_OPCODE_NAME
    return names;
}
}  // namespace

const std::array<std::string_view, lastOpcode + 1> opcodeNames = buildOpcodeNames();

std::string_view opcodeName(int opcode) {
    if (opcode < 0 || opcode > lastOpcode) return {};
    return opcodeNames[opcode];
}
