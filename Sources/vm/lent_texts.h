#pragma once
// Text locals lent to the built-ins that only read them: a load of a text local pushes a TEXTref instead of a
// copy when the code after it, read ahead, hands the value to such a built-in before anything else can see
// it, so that mid(t, i, 1), length(t), pos(t, x) or t == x of a big local cost what they cost of a small one.
#include <cstdint>

// Whether the value pushed just before code[at] reaches, through loads and operations on the values above
// it only, a text operand of a built-in that reads its text where it lies (textAt). Any other instruction
// in between (a store, a jump, a call) or an instruction that is not whole inside the code gives false: the
// load copies.
bool loadedTextIsLent(const int16_t* code, int32_t codeSize, int32_t at);
