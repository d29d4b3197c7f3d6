#pragma once
// The code of a package as the run loop reads it: one step record per code word, decoded once when the
// package is installed. A step names the case the loop dispatches to: the instruction's own opcode, a
// marker for an instruction whose operands run past the end of the code, or one of the joined steps below,
// which run one of the compiler's common instruction shapes whole. The words of a joined shape are proved
// whole and its jump targets in range when it is decoded; what only the run can know (the locals' types,
// the frame) the joined case tests, and when a test fails it runs the first instruction alone, so every
// result, error text and pc stays that of the instructions one by one.
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/opcodes.h"
#include "core/runtime_value.h"

enum JoinedStep : uint16_t {
    // An instruction whose operands run past the end of the code.
    STEP_TRUNCATED = lastOpcode + 1,
    // LDVARL a, LDVARL b, SKP_rel: the test of a loop over two locals; with the step push that follows.
    STEP_LOCALS_SKIP,
    // LDVARL a, LDINT c, SKP_rel: the test of a loop with a constant bound; with the step push.
    STEP_LOCAL_CONST_SKIP,
    // LDVARL a, LDINT c, CMP_rel, SKP_One: the test of an if; with the jump past its body (push 1, the
    // target in pushed) when the test fails and a JMP to a target inside the code stands there.
    STEP_LOCAL_CONST_TEST,
    // LDVARL a, LDINT c, ADD_II, STOREL a: a = a + c; with a JMP to a target inside the code behind it (push 1,
    // the target in after).
    STEP_LOCAL_ADD_CONST,
    // LDVARL a, LDINT c, ADD_II / SUB_II: a + c, a - c pushed.
    STEP_LOCAL_CONST_ARITH,
    // LDVARL a, ADD_II, STOREL a [, JMP t]: a loop's step, mostly with the jump back to its test (push 1 when the
    // target lies inside the code).
    STEP_LOOP_STEP,
    // CALL t, n with an ENTER at t: the call and the callee's ENTER; for a callee that returns one expression of its
    // number parameters and constants, its body and its return too (see mask).
    STEP_CALL_ENTER,
    // DECL n, type; LDPARX n for an INTEGER, LONG, DOUBLE, BOOL or STRING parameter.
    STEP_DECLARE_PARAMETER,
    // LDVARL a, LDVARL b, ADD_II, STOREL a: a = a + b; with a JMP behind it as STEP_LOCAL_ADD_CONST. loopLocal
    // holds the higher of the two locals (-1 for a negative one), so one test finds both in the frame.
    STEP_LOCALS_ADD,
    // LDVARL a, RETURN 1: a function's end that returns a local.
    STEP_RETURN_LOCAL,
    // ADD_II / SUB_II, RETURN 1: a function's end that returns a sum or difference of two integers.
    STEP_RETURN_ARITH,
    // [load [load]] op [F2I | I2F | FLOOR] [STOREL x | SKP_One [JMP t] | RETURN 1]: an arithmetic operation, MOD or a
    // comparison of up to two loads (LDVARL, LDINT, LDNUM) or the values on the stack, with what follows it:
    // the value left pushed, converted, stored into a local, or tested as an if's or a while loop's
    // condition. See OperandForm for the fields. Its next lies inside the code.
    STEP_OPERATION,
    // A STEP_OPERATION (fields as there) whose loads are LDVARL or LDINT, one (the left operand the stack's
    // top) or two, whose operation is ADD_II, SUB_II, MUL_II, MOD or a comparison, or DIV_II then F2I or FLOOR,
    // with no return behind it: the loop bodies' x op c. Its case runs it in integers when the operands are
    // integers, else as STEP_OPERATION.
    STEP_INTEGER_OPERATION,
    // A STEP_OPERATION (fields as there) of the typed ADD, SUB, MUL or DIV that makes a double of integer and
    // double operands (doubleArithmeticOf), without a conversion, pushed or stored: its case runs it in doubles
    // when the operands have the operation's types, else as STEP_OPERATION. Its LDINT and LDNUM loads have
    // the types the operation takes.
    STEP_DOUBLE_OPERATION,
    // One to three loads (LDVARL, LDINT, LDNUM) in a row, as before a call: relation holds their number,
    // push / a, mask / b and pushed / loopBody the form and value of each (OperandForm). Its next lies inside
    // the code; loopLocal is FOLLOW_PUSH_TO_OPERATION or FOLLOW_PUSH_TO_CALL where the step there takes them.
    STEP_LOADS,
    // STOREL a alone, as after a call that returns a value: a is the local, next lies inside the code.
    STEP_STORE_LOCAL,
    // A counted loop's STEP_LOOP_STEP (fields as there) as the compiler writes it: counting up to its bound
    // (mask CMP_LEQ) by a number-pool INTEGER step (loadCount 1), the bound a local (relation 2) or a constant
    // (relation 3). Its own kind spares the loop's round the tests of the fields that choose the others.
    STEP_COUNT_UP_TO_LOCAL,
    STEP_COUNT_UP_TO_CONSTANT,
    stepKindCount
};

// What a step pushes after a loop test that holds: nothing, an integer (LDINT), a number-pool value, or a
// number-pool INTEGER (which carries its value in the long field too).
enum StepPush : uint8_t { PUSH_NOTHING = 0, PUSH_INTEGER = 1, PUSH_NUMBER = 2, PUSH_NUMBER_INTEGER = 3 };

// STEP_OPERATION: where each operand comes from (push for the left one, mask for the right one; a and b hold
// the local, the constant or the number-pool index). A single load is the right operand, the left the top.
enum OperandForm : uint8_t { OPERAND_STACK = 0, OPERAND_LOCAL = 1, OPERAND_INTEGER = 2, OPERAND_NUMBER = 3 };
// STEP_OPERATION: what follows the operation (in loopLocal). A store's local is in loopBody; a test goes to
// next when the condition holds, else to after, where a JMP to loopBody runs in the same step (TEST_JUMP). The
// joined jumps' targets (TEST_JUMP, STORE_JUMP) lie inside the code; a JMP out of it runs as the plain instruction.
// relation holds the operation's opcode, pushed the conversion's (0 for none).
// FOLLOW_RETURN: a RETURN 1 at next returns the value. FOLLOW_PUSH_TO_OPERATION / FOLLOW_PUSH_TO_CALL: pushed for
// the STEP_OPERATION / STEP_CALL_ENTER at next, which runs in the same step. FOLLOW_STORE_JUMP: the store, then
// the JMP at next to after (the end of an if's branch). The tests come last.
enum OperationFollow : uint8_t {
    FOLLOW_PUSH = 0, FOLLOW_PUSH_TO_OPERATION = 1, FOLLOW_PUSH_TO_CALL = 2, FOLLOW_STORE = 3, FOLLOW_STORE_JUMP = 4,
    FOLLOW_RETURN = 5, FOLLOW_TEST = 6, FOLLOW_TEST_JUMP = 7
};

struct DecodedStep {
    uint16_t kind = 0;   // the opcode (0 for numbers without one), STEP_TRUNCATED or a JoinedStep
    uint8_t count = 0;   // the operand count of the word
    uint8_t push = PUSH_NOTHING;
    // CMP_GE .. CMP_LEQ for the tests; ADD_II or SUB_II for STEP_LOCAL_CONST_ARITH and STEP_RETURN_ARITH; for
    // STEP_CALL_ENTER how many STEP_DECLARE_PARAMETER of locals 0, 1, ... follow the callee's ENTER; for STEP_LOOP_STEP 1
    // when its jump lands on a decoded loop test (2 when that test compares its counter with a local and pushes
    // an integer step, 3 when with a constant: a counted loop, see loopBody), for STEP_LOCAL_ADD_CONST and
    // STEP_LOCALS_ADD 1 when a loop's step follows
    uint8_t relation = 0;
    // The test's relation: bit 0 holds for less, bit 1 for equal, bit 2 for greater. STEP_CALL_ENTER: not 0 when
    // the callee declares what the call passes and its body is one expression of them (LDVARL of them, LDINT,
    // LDNUM of a number, the typed ADD, SUB, MUL and DIV), then RETURN 1, where nothing can fail, and the call's
    // return pc lies inside the code: the call runs it and the return in the same step. The number is how many
    // values the expression stacks at most; push and wholeLoop hold where its records begin (expressionIndex).
    uint8_t mask = 0;
    int16_t a = 0;       // first local
    int16_t b = 0;       // second local or constant
    // For a loop test: 1 when the loop's body is one a = a + c of a local that is neither the counter nor
    // the bound, followed by the loop's step back to this test, so the step can run the loop whole. For a
    // STEP_INTEGER_OPERATION: 1 when its value, an integer, is pushed for the one-load STEP_INTEGER_OPERATION
    // at next.
    uint8_t wholeLoop = 0;
    // STEP_OPERATION: how many of its operands are loads (0 to 2), so the run need not count them. STEP_CALL_ENTER:
    // the declarations it runs in the same step (relation's when the call passes that many arguments, they are
    // at most 4 and the callee's body goes on inside the code, else 0), their types in loopBody, one a byte from
    // the lowest, and in loopLocal the body's first step past them. A counted loop's STEP_LOOP_STEP: 1
    // when its step value is a number-pool INTEGER, which carries the value in its long field too.
    uint8_t loadCount = 0;
    // Where the step goes on when its test holds (or the jump target). The run adds the length of the steps that
    // always span as many words rather than reading next, so that the next step's address waits on no load:
    // STEP_LOCALS_ADD and STEP_LOCAL_ADD_CONST 7, STEP_LOCAL_CONST_ARITH, STEP_DECLARE_PARAMETER and the loop's
    // step of a STEP_LOOP_STEP that runs alone 5, STEP_STORE_LOCAL 2.
    int32_t next = 0;
    int32_t after = 0;   // where it goes on when its test fails; for a pushed step, past the push
    int32_t pushed = 0;  // the pushed integer or number-pool index
    // For a counted loop's step: the body's first step (inside the code), where its test goes when it holds;
    // mask and b are the test's, pushed its step value and loopLocal the highest local the two read (-1 for
    // a negative one). The record's 32 bytes make a step's address a shift of its pc.
    int32_t loopBody = 0;
    int32_t loopLocal = 0;
};
static_assert(sizeof(DecodedStep) == 32);

// The deepest a callee's expression that STEP_CALL_ENTER runs whole may stack its values.
constexpr int maxLeafDepth = 4;

// One instruction of a callee's expression that STEP_CALL_ENTER runs whole, decoded for that run: a typed
// ADD, SUB, MUL or DIV (expressionArithmetic), a load whose value the call has proved to be of the tag its code
// names, or the RETURN 1 at the end. operand: a load's constant, or the byte offset of the value it reads from
// the first argument or the number pool's first value; for the RETURN, how many words the body spans before it.
// A parameter is read from its argument, which has the parameter's declared tag: its local would hold the same
// value (declareParameter), and the call need not declare it.
enum ExpressionCode : uint8_t {
    // 0 to 35: the typed arithmetic, ADD_II .. ADD_FF then SUB_II .. DIV_FF.
    EXPRESSION_LOCAL_DOUBLE = 36,  // LDVARL of a DOUBLE parameter
    EXPRESSION_LOCAL_SCALAR,       // LDVARL of an INTEGER or BOOL parameter
    EXPRESSION_LOCAL_LONG,         // LDVARL of a LONG parameter
    EXPRESSION_NUMBER_DOUBLE,      // LDNUM of a DOUBLE
    EXPRESSION_NUMBER_SCALAR,      // LDNUM of an INTEGER or LONG
    EXPRESSION_INTEGER,            // LDINT
    EXPRESSION_RETURN,
    expressionCodeCount
};
// The code of a typed arithmetic opcode (ADD_II .. ADD_FF, SUB_II .. DIV_FF).
constexpr uint8_t expressionArithmetic(int opcode) {
    return static_cast<uint8_t>(opcode <= OP_ADD_FF ? opcode - OP_ADD_II : 9 + opcode - OP_SUB_II);
}
static_assert(expressionArithmetic(OP_DIV_FF) == 35 && OP_DIV_FF - OP_SUB_II == 26);
struct ExpressionStep {
    uint8_t code = EXPRESSION_RETURN;
    int32_t operand = 0;
};
// The most records the expressions of one package's code take: a STEP_CALL_ENTER names its first one in 16 bits.
constexpr size_t maxExpressionSteps = 65536;

// What a typed ADD, SUB, MUL or DIV takes whose value is a double and whose operands are no LONG: the tags of its
// operands (INTEGER or DOUBLE) and the operation; valid is false for every other opcode.
enum DoubleOperation : uint8_t { DOUBLE_ADD = 0, DOUBLE_SUB = 1, DOUBLE_MUL = 2, DOUBLE_DIV = 3 };
struct DoubleArithmetic {
    bool valid = false;
    var_types left = NOT_DEFINED;
    var_types right = NOT_DEFINED;
    DoubleOperation operation = DOUBLE_ADD;
};
constexpr DoubleArithmetic doubleArithmeticOf(int opcode) {
    // Each operation's nine opcodes in a row, the left operand's kind then the right one's: I, L, F.
    constexpr struct { int first; DoubleOperation operation; } blocks[] = {
        {OP_ADD_II, DOUBLE_ADD}, {OP_SUB_II, DOUBLE_SUB}, {OP_MUL_II, DOUBLE_MUL}, {OP_DIV_II, DOUBLE_DIV}};
    for (const auto& block : blocks) {
        const int index = opcode - block.first;
        if (index < 0 || index >= 9) continue;
        const int left = index / 3;
        const int right = index % 3;
        // Integers alone make an integer, but for DIV.
        if (left == 1 || right == 1 || (left == 0 && right == 0 && block.operation != DOUBLE_DIV)) return {};
        return {true, left == 2 ? DOUBLE : INTEGER, right == 2 ? DOUBLE : INTEGER, block.operation};
    }
    return {};
}
static_assert(OP_ADD_FF - OP_ADD_II == 8 && OP_SUB_FF - OP_SUB_II == 8 && OP_MUL_FF - OP_MUL_II == 8 &&
              OP_DIV_FF - OP_DIV_II == 8);

// The relation CMP_GE .. CMP_LEQ as a mask of the outcomes less, equal, greater that satisfy it.
constexpr uint8_t relationMask(int relation) {
    switch (relation) {
    case OP_CMP_GE: return 4;
    case OP_CMP_LE: return 1;
    case OP_CMP_EQ: return 2;
    case OP_CMP_NEQ: return 5;
    case OP_CMP_GEQ: return 6;
    case OP_CMP_LEQ: return 3;
    default: return 0;
    }
}

// One step per word of the code; numbers is the number pool as LDNUM pushes it. The records of the expressions
// that the calls run whole go into expressions, where given: a run needs them beside the steps.
std::vector<DecodedStep> decodeSteps(const std::vector<int16_t>& code, const std::vector<RuntimeValue>& numbers,
                                     std::vector<ExpressionStep>* expressions = nullptr);

// The first record of the expression a STEP_CALL_ENTER with a mask runs (in the bytes push and wholeLoop).
inline size_t expressionIndex(const DecodedStep& step) { return step.push | size_t{step.wholeLoop} << 8; }

// Set by decodeSteps once it has met a USEC word (at any position, operand words included) and never
// cleared. USEC is the only reader of a run's start time, and the loop runs decoded steps only, so while it
// is unset no run can read that time and runs skip the clock at their start.
extern std::atomic<bool> decodedCodeReadsRunClock;

// Whether the code may raise the stack over a popped slot and read it again: a PUSH other than the compiler's
// conversion below the top (POP n, one instruction without operands, PUSH n, which raises the stack again over the
// value POP left, untouched in between). The code is judged at its instruction starts, the walk from word 0, when
// every jump, call, catch and entry (entries: the functions' entry points) lands on one; else every PUSH word
// counts, operand words included, as code may then run from inside an instruction.
bool codeReadsPoppedSlots(const std::vector<int16_t>& code, const std::vector<int32_t>& entries);

// Whether some installed package's code reads popped slots (LoadedPackage::readsPoppedSlots), kept by the
// package list (notePoppedSlotReaders). PUSH is the only instruction that raises the stack over a popped slot
// and reads it again, and a slot popped by one package's code may be raised over by another's, so while this is
// unset a text popped off the stack is never read again: a store into a variable and a function's return move
// it out of its slot.
extern std::atomic<bool> decodedCodeReadsPoppedSlots;
