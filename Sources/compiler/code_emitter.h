#pragma once
// The only writers of the code vector, and the two literal pools. Forward jumps are emitted with a
// placeholder operand and patched through patchCodeWord once their target is known.
#include <cstdint>
#include <string>
#include <string_view>

// Operands beyond the count are passed as 0. An operand outside the signed 16-bit range, or code growing past
// word 32767, is a compile error (reported once per compilation), never silently cut.
void emitInstruction(int32_t opcode, int32_t operandCount, int32_t op1 = 0, int32_t op2 = 0, int32_t op3 = 0);
void patchCodeWord(int32_t index, int32_t value);
// The control constructs' own patches: written without the PATCHED line; tracePatch writes their
// "PATCH:" line where the construct wants it.
void writeJumpTarget(int32_t index, int32_t value);
void tracePatch(int32_t index, int32_t value);
void listInstruction(int32_t opcode);
void listingComment(std::string_view text);
// Index of the text in its pool, added when absent. An index above 32767 is reported as an error.
uint32_t numberLiteralIndex(std::string_view text);
uint32_t stringLiteralIndex(std::string_view text);
// Appends a string-pool entry without looking for an equal one (function names, debug records).
uint32_t appendStringLiteral(std::string text);
// Loads the number as a DOUBLE constant ("100" becomes "100.0").
void loadNumberConstant(std::string text);
// Empties both pools and their lookup indexes.
void clearLiteralPools();
// The position of the operand word of the jump just emitted (pc - 1).
int32_t lastOperandPosition();
