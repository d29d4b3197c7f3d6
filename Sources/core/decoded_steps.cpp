// Decoding of a package's code into the steps the run loop dispatches on (see decoded_steps.h).
#include "core/decoded_steps.h"

#include <algorithm>
#include <map>

namespace {

constexpr int16_t wordOf(int opcode, int operandCount) { return makeInstructionWord(opcode, operandCount); }

struct Shape {
    const std::vector<int16_t>& code;
    int64_t size;
    // The word at position at, or a word no shape names when at lies outside the code.
    int16_t at(int64_t position) const { return position >= 0 && position < size ? code[position] : int16_t{0}; }
    bool isSkip(int64_t position) const {
        const int16_t word = at(position);
        const int opcode = instructionOpcode(word);
        return opcode >= OP_SKP_GE && opcode <= OP_SKP_LEQ && instructionOperandCount(word) == 0;
    }
    bool isCompare(int64_t position) const {
        const int16_t word = at(position);
        const int opcode = instructionOpcode(word);
        return opcode >= OP_CMP_GE && opcode <= OP_CMP_LEQ && instructionOperandCount(word) == 0;
    }
    // Whether a jump to target lands inside the code: a joined jump goes there without the fetch's check.
    bool inside(int64_t target) const { return target >= 0 && target < size; }
    // Past the instruction at position (which lies in the code), its operands need not.
    int64_t past(int64_t position) const { return position + instructionOperandCount(code[position]) + 1; }
};

// A loop test that holds goes on past the skipped instruction and pushes the loop's step when it stands there.
void decodeSkip(const Shape& shape, int64_t skipped, const std::vector<RuntimeValue>& numbers, DecodedStep& step) {
    int64_t next = shape.past(skipped);
    step.after = static_cast<int32_t>(skipped);
    if (shape.at(next) == wordOf(OP_LDINT, 1) && next + 1 < shape.size) {
        step.push = PUSH_INTEGER;
        step.pushed = shape.at(next + 1);
        next += 2;
    } else if (shape.at(next) == wordOf(OP_LDNUM, 1) && next + 1 < shape.size &&
               static_cast<uint16_t>(shape.at(next + 1)) < numbers.size()) {
        const auto index = static_cast<uint16_t>(shape.at(next + 1));
        step.push = numbers[index].type == INTEGER ? PUSH_NUMBER_INTEGER : PUSH_NUMBER;
        step.pushed = numbers[index].type == INTEGER ? numbers[index].intValue : index;
        next += 2;
    }
    step.next = static_cast<int32_t>(next);
}

// The joined step that begins with LDVARL at p, or false.
bool decodeLocalShape(const Shape& shape, int64_t p, const std::vector<RuntimeValue>& numbers, DecodedStep& step) {
    const int16_t local = shape.at(p + 1);
    if (shape.at(p + 2) == wordOf(OP_LDVARL, 1) && shape.isSkip(p + 4) && p + 5 < shape.size) {
        step.kind = STEP_LOCALS_SKIP;
        step.b = shape.at(p + 3);
        step.relation = static_cast<uint8_t>(instructionOpcode(shape.at(p + 4)) + (OP_CMP_GE - OP_SKP_GE));
        decodeSkip(shape, p + 5, numbers, step);
    } else if (shape.at(p + 2) == wordOf(OP_LDVARL, 1) && shape.at(p + 4) == wordOf(OP_ADD_II, 0) &&
               shape.at(p + 5) == wordOf(OP_STOREL, 1) && shape.at(p + 6) == local && p + 6 < shape.size) {
        step.kind = STEP_LOCALS_ADD;
        step.b = shape.at(p + 3);
        step.next = static_cast<int32_t>(p + 7);
        step.loopLocal = local < 0 || step.b < 0 ? -1 : std::max(local, step.b);
    } else if (shape.at(p + 2) == wordOf(OP_LDINT, 1) && p + 4 < shape.size) {
        step.b = shape.at(p + 3);
        const int16_t following = shape.at(p + 4);
        if (following == wordOf(OP_ADD_II, 0) && shape.at(p + 5) == wordOf(OP_STOREL, 1) && shape.at(p + 6) == local &&
            p + 6 < shape.size) {
            step.kind = STEP_LOCAL_ADD_CONST;
            step.next = static_cast<int32_t>(p + 7);
        } else if (shape.isCompare(p + 4) && shape.at(p + 5) == wordOf(OP_SKP_One, 0) && p + 6 < shape.size) {
            step.kind = STEP_LOCAL_CONST_TEST;
            step.relation = static_cast<uint8_t>(instructionOpcode(following));
            step.after = static_cast<int32_t>(p + 6);
            step.next = static_cast<int32_t>(shape.past(p + 6));
            if (shape.at(p + 6) == wordOf(OP_JMP, 1) && p + 7 < shape.size &&
                shape.inside(shape.at(p + 7))) {  // the jump past the if's body
                step.push = 1;
                step.pushed = shape.at(p + 7);
            }
        } else if (shape.isSkip(p + 4) && p + 5 < shape.size) {
            step.kind = STEP_LOCAL_CONST_SKIP;
            step.relation = static_cast<uint8_t>(instructionOpcode(following) + (OP_CMP_GE - OP_SKP_GE));
            decodeSkip(shape, p + 5, numbers, step);
        } else if (following == wordOf(OP_ADD_II, 0) || following == wordOf(OP_SUB_II, 0)) {
            step.kind = STEP_LOCAL_CONST_ARITH;
            step.relation = static_cast<uint8_t>(instructionOpcode(following));
            step.next = static_cast<int32_t>(p + 5);
        } else {
            return false;
        }
    } else if (shape.at(p + 2) == wordOf(OP_ADD_II, 0) && shape.at(p + 3) == wordOf(OP_STOREL, 1) &&
               shape.at(p + 4) == local && p + 4 < shape.size) {
        step.kind = STEP_LOOP_STEP;
        step.next = static_cast<int32_t>(p + 5);
        if (shape.at(p + 5) == wordOf(OP_JMP, 1) && p + 6 < shape.size && shape.inside(shape.at(p + 6))) {
            step.push = 1;  // the jump back follows
            step.after = shape.at(p + 6);
        }
    } else {
        return false;
    }
    step.a = local;
    return true;
}

// A load STEP_OPERATION takes as an operand at position, with its form and value.
bool decodeOperand(const Shape& shape, int64_t position, const std::vector<RuntimeValue>& numbers, uint8_t& form,
                   int16_t& value) {
    if (position + 1 >= shape.size) return false;
    const int16_t word = shape.at(position);
    value = shape.at(position + 1);
    if (word == wordOf(OP_LDVARL, 1)) form = OPERAND_LOCAL;
    else if (word == wordOf(OP_LDINT, 1)) form = OPERAND_INTEGER;
    else if (word == wordOf(OP_LDNUM, 1) && value >= 0 && static_cast<size_t>(value) < numbers.size() &&
             (numbers[value].type == INTEGER || numbers[value].type == LONG || numbers[value].type == DOUBLE))
        form = OPERAND_NUMBER;
    else return false;
    return true;
}

bool isJoinedOperation(int16_t word) {
    if (instructionOperandCount(word) != 0) return false;
    const int opcode = instructionOpcode(word);
    return (opcode >= OP_CMP_GE && opcode <= OP_CMP_LEQ) || (opcode >= OP_ADD_II && opcode <= OP_ADD_FF) ||
           (opcode >= OP_SUB_II && opcode <= OP_DIV_FF) || opcode == OP_MOD;
}

// The STEP_OPERATION that begins at p, or false. Without a load it needs a store or a test behind it (the
// operation alone is the plain instruction).
bool decodeOperation(const Shape& shape, int64_t p, const std::vector<RuntimeValue>& numbers, DecodedStep& step) {
    uint8_t left = OPERAND_STACK;
    uint8_t right = OPERAND_STACK;
    int16_t leftValue = 0;
    int16_t rightValue = 0;
    int64_t q = p;
    if (decodeOperand(shape, q, numbers, right, rightValue)) {
        q += 2;
        uint8_t second = OPERAND_STACK;
        int16_t secondValue = 0;
        if (decodeOperand(shape, q, numbers, second, secondValue)) {
            left = right;
            leftValue = rightValue;
            right = second;
            rightValue = secondValue;
            q += 2;
        }
    }
    if (!isJoinedOperation(shape.at(q))) return false;
    const int opcode = instructionOpcode(shape.at(q));
    const bool comparison = opcode >= OP_CMP_GE && opcode <= OP_CMP_LEQ;
    const bool loads = q != p;
    ++q;
    step.pushed = 0;
    const int16_t converted = shape.at(q);
    if (!comparison && (converted == wordOf(OP_F2I, 0) || converted == wordOf(OP_I2F, 0) ||
                        converted == wordOf(OP_FLOOR, 0))) {
        step.pushed = instructionOpcode(converted);
        ++q;
    }
    step.loopLocal = FOLLOW_PUSH;
    if (shape.at(q) == wordOf(OP_STOREL, 1) && q + 1 < shape.size) {
        step.loopLocal = FOLLOW_STORE;
        step.loopBody = shape.at(q + 1);
        q += 2;
        if (shape.at(q) == wordOf(OP_JMP, 1) && q + 1 < shape.size && shape.inside(shape.at(q + 1))) {
            step.loopLocal = FOLLOW_STORE_JUMP;
            step.after = shape.at(q + 1);
        }
    } else if (comparison && step.pushed == 0 && shape.at(q) == wordOf(OP_SKP_One, 0) && q + 1 < shape.size) {
        step.loopLocal = FOLLOW_TEST;
        step.after = static_cast<int32_t>(q + 1);
        q = shape.past(q + 1);
        if (shape.at(step.after) == wordOf(OP_JMP, 1) && step.after + 1 < shape.size &&
            shape.inside(shape.at(step.after + 1))) {
            step.loopLocal = FOLLOW_TEST_JUMP;
            step.loopBody = shape.at(step.after + 1);
        }
    } else if (shape.at(q) == wordOf(OP_RETURN, 1) && shape.at(q + 1) == 1 && q + 1 < shape.size) {
        step.loopLocal = FOLLOW_RETURN;
    }
    if (!loads && step.loopLocal == FOLLOW_PUSH) return false;
    if (q >= shape.size) return false;  // next lies inside the code, so the run goes there unchecked
    // ADD_II / SUB_II before the return have a step of their own.
    if (!loads && step.loopLocal == FOLLOW_RETURN && (opcode == OP_ADD_II || opcode == OP_SUB_II)) return false;
    step.kind = STEP_OPERATION;
    step.relation = static_cast<uint8_t>(opcode);
    step.push = left;
    step.mask = right;
    step.loadCount = static_cast<uint8_t>((left != OPERAND_STACK) + (right != OPERAND_STACK));
    step.a = leftValue;
    step.b = rightValue;
    step.next = static_cast<int32_t>(q);
    const auto integerLoad = [](uint8_t form) { return form == OPERAND_LOCAL || form == OPERAND_INTEGER; };
    const bool integerOperation =
        step.pushed == 0 ? comparison || opcode == OP_ADD_II || opcode == OP_SUB_II || opcode == OP_MUL_II ||
                               opcode == OP_MOD
                         : opcode == OP_DIV_II && (step.pushed == OP_F2I || step.pushed == OP_FLOOR);
    if (integerOperation && (left == OPERAND_STACK || integerLoad(left)) && integerLoad(right) &&
        step.loopLocal != FOLLOW_RETURN)
        step.kind = STEP_INTEGER_OPERATION;
    // A constant operand has the type the double operation takes; a local's the run tests.
    const DoubleArithmetic arithmetic = doubleArithmeticOf(opcode);
    const auto takes = [&numbers](uint8_t form, int16_t value, var_types tag) {
        return form == OPERAND_STACK || form == OPERAND_LOCAL || (form == OPERAND_INTEGER && tag == INTEGER) ||
               (form == OPERAND_NUMBER && numbers[value].type == tag);
    };
    if (arithmetic.valid && step.pushed == 0 && step.loopLocal != FOLLOW_RETURN &&
        takes(left, leftValue, arithmetic.left) && takes(right, rightValue, arithmetic.right))
        step.kind = STEP_DOUBLE_OPERATION;
    return true;
}

// One to three loads in a row from p, up to the loads an operation takes, or false.
bool decodeLoads(const Shape& shape, int64_t p, const std::vector<RuntimeValue>& numbers, DecodedStep& step) {
    // x = x + text is the plain LDVARL's own.
    if (shape.at(p + 4) == wordOf(OP_CONC, 0)) return false;
    uint8_t forms[3] = {};
    int16_t values[3] = {};
    int count = 0;
    DecodedStep operation;
    while (count < 3 && decodeOperand(shape, p + 2 * count, numbers, forms[count], values[count])) {
        if (count > 0 && decodeOperation(shape, p + 2 * count, numbers, operation)) break;
        ++count;
    }
    if (count == 0 || p + 2 * count >= shape.size) return false;  // next lies inside the code
    step.kind = STEP_LOADS;
    step.relation = static_cast<uint8_t>(count);
    step.push = forms[0];
    step.a = values[0];
    step.mask = forms[1];
    step.b = values[1];
    step.pushed = forms[2];
    step.loopBody = values[2];
    step.next = static_cast<int32_t>(p + 2 * count);
    return true;
}

// How many parameter declarations of locals 0, 1, ... follow one another from position p (up to 255).
uint8_t parameterDeclarations(const std::vector<DecodedStep>& steps, int64_t p) {
    int count = 0;
    while (count < 255 && p >= 0 && p < static_cast<int64_t>(steps.size()) &&
           steps[p].kind == STEP_DECLARE_PARAMETER && steps[p].a == count) {
        p = steps[p].next;
        ++count;
    }
    return static_cast<uint8_t>(count);
}

// ADD, SUB, MUL or DIV of two typed operands.
bool isTypedArithmetic(int16_t word) {
    if (instructionOperandCount(word) != 0) return false;
    const int opcode = instructionOpcode(word);
    return (opcode >= OP_ADD_II && opcode <= OP_ADD_FF) || (opcode >= OP_SUB_II && opcode <= OP_DIV_FF);
}

// A callee's body from p on that is one expression of its first `parameters` locals (their tags in types, one a
// byte), LDINT values and number-pool numbers under the typed arithmetic, returned with RETURN 1: how deep its
// values stack above the arguments (1 to maxLeafDepth), else 0, with its records appended to expression. Nothing
// in such a body can fail. An INTEGER parameter plus or minus an LDINT is left out: the plain load runs that as
// one step that pushes the sum alone.
uint8_t leafBody(const Shape& shape, int64_t p, const std::vector<RuntimeValue>& numbers, int parameters,
                 uint32_t types, std::vector<ExpressionStep>& expression) {
    const int64_t first = p;
    int depth = 0;
    int deepest = 0;
    for (int instructions = 0; instructions < 4 * maxLeafDepth; ++instructions) {
        const int16_t word = shape.at(p);
        if (word == wordOf(OP_RETURN, 1)) {
            if (depth != 1 || p + 1 >= shape.size || shape.at(p + 1) != 1) return 0;
            expression.push_back({EXPRESSION_RETURN, static_cast<int32_t>(p - first)});
            return static_cast<uint8_t>(deepest);
        }
        if (isTypedArithmetic(word)) {
            if (depth < 2) return 0;
            expression.push_back({expressionArithmetic(instructionOpcode(word)), 0});
            --depth;
            ++p;
            continue;
        }
        if (p + 1 >= shape.size) return 0;
        const int16_t operand = shape.at(p + 1);
        if (word == wordOf(OP_LDVARL, 1)) {
            if (operand < 0 || operand >= parameters) return 0;
            const int16_t following = shape.at(p + 4);
            const uint32_t type = (types >> (8 * operand)) & 0xff;
            if (type != INTEGER && type != LONG && type != DOUBLE && type != BOOL) return 0;  // a text's
            if (type == INTEGER && shape.at(p + 2) == wordOf(OP_LDINT, 1) &&
                (following == wordOf(OP_ADD_II, 0) || following == wordOf(OP_SUB_II, 0)))
                return 0;
            const ExpressionCode code = type == DOUBLE ? EXPRESSION_LOCAL_DOUBLE
                                        : type == LONG ? EXPRESSION_LOCAL_LONG
                                                       : EXPRESSION_LOCAL_SCALAR;
            expression.push_back({code, static_cast<int32_t>(operand * sizeof(RuntimeValue))});
        } else if (word == wordOf(OP_LDNUM, 1)) {
            if (operand < 0 || static_cast<size_t>(operand) >= numbers.size()) return 0;
            const var_types type = numbers[operand].type;
            if (type != INTEGER && type != LONG && type != DOUBLE) return 0;
            expression.push_back({type == DOUBLE ? EXPRESSION_NUMBER_DOUBLE : EXPRESSION_NUMBER_SCALAR,
                                  static_cast<int32_t>(operand * sizeof(RuntimeValue))});
        } else if (word == wordOf(OP_LDINT, 1)) {
            expression.push_back({EXPRESSION_INTEGER, operand});
        } else {
            return 0;
        }
        if (++depth > maxLeafDepth) return 0;
        deepest = std::max(deepest, depth);
        p += 2;
    }
    return 0;
}

}  // namespace

std::atomic<bool> decodedCodeReadsRunClock{false};
std::atomic<bool> decodedCodeReadsPoppedSlots{false};

namespace {

// codeReadsPoppedSlots' marks of a word: an instruction start of the walk from word 0, a word a jump lands on.
constexpr uint8_t instructionStart = 1;
constexpr uint8_t jumpTarget = 2;

// The conversions the compiler runs on the value below the top, between its POP 1 and PUSH 1: they read and
// write that value alone.
bool convertsInPlace(int16_t word) {
    switch (word) {
    case wordOf(OP_I2A, 0): case wordOf(OP_L2A, 0): case wordOf(OP_F2A, 0): case wordOf(OP_D2A, 0):
    case wordOf(OP_T2A, 0): case wordOf(OP_TIMS, 0): case wordOf(OP_T2L, 0): case wordOf(OP_DATED, 0):
    case wordOf(OP_L2I, 0):
        return true;
    default:
        return false;
    }
}

// PUSH n at p as the compiler writes it right after POP n, or after POP n and one such conversion. Where marks
// are given (instruction starts, jump targets), the POP and the conversion must be instruction starts and no
// jump may land on the conversion or the PUSH, so that the PUSH raises the stack over its own POP alone.
bool raisesOverItsOwnPop(const std::vector<int16_t>& code, int64_t p, const std::vector<uint8_t>* marks) {
    if (code[p] != wordOf(OP_PUSH, 1) || p + 1 >= static_cast<int64_t>(code.size())) return false;
    const auto startsAlone = [&](int64_t q) { return marks == nullptr || (*marks)[q] == instructionStart; };
    const int16_t count = code[p + 1];
    const auto popAt = [&](int64_t q) {
        return q >= 0 && code[q] == wordOf(OP_POP, 1) && code[q + 1] == count && (marks == nullptr || (*marks)[q] != 0);
    };
    if (!startsAlone(p)) return false;
    return popAt(p - 2) || (popAt(p - 3) && convertsInPlace(code[p - 1]) && startsAlone(p - 1));
}

}  // namespace

bool codeReadsPoppedSlots(const std::vector<int16_t>& code, const std::vector<int32_t>& entries) {
    const auto size = static_cast<int64_t>(code.size());
    std::vector<uint8_t> marks(code.size(), 0);
    for (int64_t p = 0; p < size; p += instructionOperandCount(code[p]) + 1) marks[p] = instructionStart;
    // Where a jump, a call, a catch or an entry lands, and whether each lands on an instruction start.
    bool landingsStart = true;
    const auto land = [&](int64_t q) {
        if (q < 0 || q >= size) return;  // the run refuses it
        landingsStart = landingsStart && marks[q] != 0;
        marks[q] |= jumpTarget;
    };
    for (const int32_t entry : entries) land(entry);
    for (int64_t p = 0; p < size; p += instructionOperandCount(code[p]) + 1) {
        const int count = instructionOperandCount(code[p]);
        if (p + count >= size) break;
        const int opcode = instructionOpcode(code[p]);
        if (opcode == OP_JMP && count >= 1) land(code[p + 1]);
        if (opcode == OP_JMPR && count >= 1) land(p + code[p + 1]);
        if (opcode == OP_CALL && count >= 2 && code[p + 1] > 0) land(code[p + 1]);
        if (opcode == OP_TRY && count >= 2) {
            land(code[p + 1]);
            land(code[p + 2]);
        }
    }
    // Code that can run from inside an instruction may take any PUSH word for one.
    for (int64_t p = 0; p < size; ++p) {
        if (instructionOpcode(code[p]) != OP_PUSH || (landingsStart && marks[p] == 0)) continue;
        if (!raisesOverItsOwnPop(code, p, landingsStart ? &marks : nullptr)) return true;
    }
    return false;
}

std::vector<DecodedStep> decodeSteps(const std::vector<int16_t>& code, const std::vector<RuntimeValue>& numbers,
                                     std::vector<ExpressionStep>* expressions) {
    std::vector<ExpressionStep> decodedExpressions;
    // Each callee's expression once, by the pc of its body: where its records begin.
    std::map<int64_t, std::pair<size_t, uint8_t>> expressionAt;
    const auto size = static_cast<int64_t>(code.size());
    std::vector<DecodedStep> steps(code.size());
    const Shape shape{code, size};
    for (int64_t p = 0; p < size; ++p) {
        DecodedStep& step = steps[p];
        const int16_t word = code[p];
        const int opcode = instructionOpcode(word);
        step.count = static_cast<uint8_t>(instructionOperandCount(word));
        step.kind = static_cast<uint16_t>(opcode >= 0 && opcode <= lastOpcode ? opcode : 0);
        if (opcode == OP_USEC) decodedCodeReadsRunClock.store(true, std::memory_order_relaxed);
        if (p + step.count >= size) {
            step.kind = STEP_TRUNCATED;
            continue;
        }
        DecodedStep joined = step;
        DecodedStep operation = step;
        const bool operates = decodeOperation(shape, p, numbers, operation);
        // x + c or x - c pushed alone is joined either way; with a store or a test behind, the operation
        // takes them too.
        if (word == wordOf(OP_LDVARL, 1) && decodeLocalShape(shape, p, numbers, joined) &&
            !(joined.kind == STEP_LOCAL_CONST_ARITH && operates && operation.next > joined.next)) {
            step = joined;
            step.mask = relationMask(step.relation);
        } else if (operates) {
            step = operation;
        } else if (word == wordOf(OP_CALL, 2) && code[p + 1] > 0 && code[p + 1] < size - 3 &&
                   code[code[p + 1]] == wordOf(OP_ENTER, 2)) {
            const int64_t target = code[p + 1];
            step.kind = STEP_CALL_ENTER;
            step.a = code[target + 1];
            step.b = code[target + 2];
            step.pushed = code[p + 2];
            step.after = static_cast<int32_t>(p + 3);
            step.next = static_cast<int32_t>(target + 3);
        } else if (word == wordOf(OP_LDVARL, 1) && p + 3 < size && code[p + 2] == wordOf(OP_RETURN, 1) &&
                   code[p + 3] == 1) {
            step.kind = STEP_RETURN_LOCAL;
            step.a = code[p + 1];
            step.next = static_cast<int32_t>(p + 2);
        } else if ((word == wordOf(OP_ADD_II, 0) || word == wordOf(OP_SUB_II, 0)) && p + 2 < size &&
                   code[p + 1] == wordOf(OP_RETURN, 1) && code[p + 2] == 1) {
            step.kind = STEP_RETURN_ARITH;
            step.relation = static_cast<uint8_t>(opcode);
            step.next = static_cast<int32_t>(p + 1);
        } else if (word == wordOf(OP_DECL, 2) && p + 4 < size && code[p + 3] == wordOf(OP_LDPARX, 1) &&
                   code[p + 4] == code[p + 1] &&
                   (code[p + 2] == INTEGER || code[p + 2] == LONG || code[p + 2] == DOUBLE || code[p + 2] == BOOL ||
                    code[p + 2] == STRING)) {
            step.kind = STEP_DECLARE_PARAMETER;
            step.a = code[p + 1];
            step.b = code[p + 2];
            step.next = static_cast<int32_t>(p + 5);
        } else if (word == wordOf(OP_STOREL, 1) && p + 2 < size) {
            step.kind = STEP_STORE_LOCAL;
            step.a = code[p + 1];
            step.next = static_cast<int32_t>(p + 2);
        } else if (decodeLoads(shape, p, numbers, joined)) {
            // Last: a local before RETURN 1 is the joined return's.
            step = joined;
        }
    }
    // A loop's step that jumps back to a decoded loop test goes on into the test, and a = a + c or a = a + b
    // before a loop's step into the step.
    for (DecodedStep& step : steps) {
        if (step.kind == STEP_CALL_ENTER) {
            step.relation = parameterDeclarations(steps, step.next);
            const int64_t body = int64_t{step.next} + 5 * int64_t{step.relation};
            const bool whole = step.relation <= step.pushed && step.relation <= 4 && step.b >= 0 && body < size;
            step.loadCount = whole ? step.relation : 0;
            step.loopLocal = whole ? static_cast<int32_t>(body) : 0;
            uint32_t types = 0;
            for (int n = 0; whole && n < step.relation; ++n)
                types |= static_cast<uint32_t>(steps[step.next + 5 * n].b) << (8 * n);
            step.loopBody = static_cast<int32_t>(types);
            // A callee that declares exactly what the call passes and returns one expression of it, to a
            // return pc inside the code.
            step.mask = 0;
            if (whole && step.relation == step.b && step.pushed == step.b &&
                step.after < size) {
                auto known = expressionAt.find(body);
                if (known == expressionAt.end()) {
                    // A body that is no expression (depth 0), or one past the records' reach, has none.
                    const size_t start = decodedExpressions.size();
                    uint8_t depth = leafBody(shape, body, numbers, step.relation, types, decodedExpressions);
                    if (start >= maxExpressionSteps) depth = 0;
                    if (depth == 0) decodedExpressions.resize(start);
                    known = expressionAt.emplace(body, std::make_pair(start, depth)).first;
                }
                const auto [start, depth] = known->second;
                step.mask = depth;
                step.push = static_cast<uint8_t>(start & 0xff);
                step.wholeLoop = static_cast<uint8_t>(start >> 8);
            }
        }
        const auto isOperation = [](const DecodedStep& s) {
            return s.kind == STEP_OPERATION || s.kind == STEP_INTEGER_OPERATION || s.kind == STEP_DOUBLE_OPERATION;
        };
        if (((isOperation(step) && step.loopLocal == FOLLOW_PUSH) || step.kind == STEP_LOADS) && step.next < size) {
            const DecodedStep& taker = steps[step.next];
            // An integer value (no comparison, no floor) taken by an integer operation of one load.
            step.wholeLoop = step.kind == STEP_INTEGER_OPERATION && taker.kind == STEP_INTEGER_OPERATION &&
                             taker.loadCount == 1 && !(step.relation >= OP_CMP_GE && step.relation <= OP_CMP_LEQ) &&
                             step.pushed != OP_FLOOR;
            if (isOperation(taker)) step.loopLocal = FOLLOW_PUSH_TO_OPERATION;
            else if (steps[step.next].kind == STEP_CALL_ENTER) step.loopLocal = FOLLOW_PUSH_TO_CALL;
        }
        if ((step.kind == STEP_LOCAL_ADD_CONST || step.kind == STEP_LOCALS_ADD) && step.next + 1 < size) {
            if (steps[step.next].kind == STEP_LOOP_STEP) {
                step.relation = 1;
            } else if (code[step.next] == wordOf(OP_JMP, 1) &&
                       shape.inside(code[step.next + 1])) {  // the jump that ends an if's branch or a loop's body
                step.push = 1;
                step.after = code[step.next + 1];
            }
        }
        if (step.kind != STEP_LOOP_STEP || step.push == 0 || step.after < 0 || step.after >= size) continue;
        const uint16_t target = steps[step.after].kind;
        if (target == STEP_LOCALS_SKIP || target == STEP_LOCAL_CONST_SKIP) step.relation = 1;
    }
    for (int64_t p = 0; p < size; ++p) {
        DecodedStep& test = steps[p];
        if (test.kind != STEP_LOCALS_SKIP && test.kind != STEP_LOCAL_CONST_SKIP) continue;
        if (test.push != PUSH_INTEGER && test.push != PUSH_NUMBER_INTEGER) continue;
        if (test.next < 0 || test.next >= size) continue;
        const DecodedStep& body = steps[test.next];
        if (body.kind != STEP_LOCAL_ADD_CONST || body.relation == 0 || body.next < 0 || body.next >= size) continue;
        const DecodedStep& back = steps[body.next];
        if (back.kind != STEP_LOOP_STEP || back.push == 0 || back.relation == 0 || back.after != p) continue;
        if (back.a != test.a || body.a == test.a) continue;
        if (test.kind == STEP_LOCALS_SKIP && (body.a == test.b || test.a == test.b)) continue;
        test.wholeLoop = 1;
    }
    // A loop's step back to a test of its own counter that pushes an integer step runs as a counted loop.
    for (DecodedStep& back : steps) {
        if (back.kind != STEP_LOOP_STEP || back.relation != 1) continue;
        const DecodedStep& test = steps[back.after];
        if (test.a != back.a || test.wholeLoop != 0 || test.next >= size || test.after >= size ||
            (test.push != PUSH_INTEGER && test.push != PUSH_NUMBER_INTEGER))
            continue;
        const bool boundLocal = test.kind == STEP_LOCALS_SKIP;
        const int16_t highest = boundLocal ? std::max(test.a, test.b) : test.a;
        back.relation = boundLocal ? 2 : 3;
        back.mask = test.mask;
        back.b = test.b;
        back.pushed = test.pushed;
        back.loopBody = test.next;
        back.loopLocal = test.a < 0 || (boundLocal && test.b < 0) ? -1 : highest;
        back.loadCount = test.push == PUSH_NUMBER_INTEGER ? 1 : 0;
        if (back.mask == relationMask(OP_CMP_LEQ) && back.loadCount == 1)
            back.kind = boundLocal ? STEP_COUNT_UP_TO_LOCAL : STEP_COUNT_UP_TO_CONSTANT;
    }
    if (expressions != nullptr) *expressions = std::move(decodedExpressions);
    return steps;
}
