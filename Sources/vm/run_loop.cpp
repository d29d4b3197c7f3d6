// The run loop: one function that fetches, decodes and dispatches every instruction of a run. Each case reads
// its operands in place from the code vector and updates the stack slots in place. The cases are written once
// with vmcase / vmbreak; where the compiler has computed goto, they are threaded through a jump table,
// elsewhere they are the cases of one switch.
//
// How a built-in family joins the machine:
// - Its code lives in a folder of its own (Sources/library, Sources/net, Sources/ZEV_Crypto, Sources/excel,
//   ...) as plain C++ on plain values (texts, numbers, seconds, documents), tested without a machine; it never
//   includes a machine or plug-in header.
// - What it needs of FileMaker or the desktop it asks of the host, through HostServices (vm/host_services.h),
//   which the plug-in fills; requireHost gives the machine's "not available" error when there is no host.
// - Its run-loop cases stand in Sources/vm/<family>_cases.inc, beside Sources/vm/<family>_cases.h with the
//   X-list ZEV_<FAMILY>_OPCODES of the opcodes they serve and their stack helpers. One line in
//   vm/families.h and one in vm/families.inc join them; every opcode no list names answers "Instruction
//   <name> is not available in this build".
// - A table of handles that Shutdown closes registers with the owner in vm/runtime_tables.h.
#include <boost/locale/encoding.hpp>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>

#include "common/console_output.h"
#include "core/document_holders.h"
#include "core/global_tables.h"
#include "core/numeric_text.h"
#include "core/opcodes.h"
#include "library/date_builtins.h"
#include "library/number_text.h"
#include "vm/array_elements.h"
#include "vm/composite_store.h"
#include "vm/document_references.h"
#include "vm/families.h"
#include "vm/json_values.h"
#include "vm/lent_texts.h"
#include "vm/url_encoding.h"
#include "vm/value_printing.h"
#include "vm/virtual_machine.h"

#if defined(__GNUC__) && !defined(ZEV_NO_COMPUTED_GOTO)
#define ZEV_COMPUTED_GOTO 1
#else
#define ZEV_COMPUTED_GOTO 0
#endif
// The joined steps' fall-backs to the plain instructions are rare: laid out away from the usual path. Without
// them the compiler guesses from the test's form, and guesses wrong where the usual case is a slot that holds no
// document (a null payload) or a run without a step limit: it lays the usual path out of line, behind taken jumps.
#define ZEV_RARELY(condition) __builtin_expect(static_cast<bool>(condition), 0)
#define ZEV_USUALLY(condition) __builtin_expect(static_cast<bool>(condition), 1)

namespace {

// The opcodes that have a case in this build. Every other opcode either steps over (no-ops and undefined
// numbers) or is refused as not available.
#define ZEV_IMPLEMENTED_OPCODES(X)                                                                             \
    X(JMP) X(JMPR) X(CALL) X(RETURN) X(SKP_GE) X(SKP_LE) X(SKP_EQ) X(SKP_NEQ) X(SKP_GEQ) X(SKP_LEQ) X(SKP_Zero) \
    X(SKP_One) X(CMP_GE) X(CMP_LE) X(CMP_EQ) X(CMP_NEQ) X(CMP_GEQ) X(CMP_LEQ) X(AND) X(OR) X(XOR) X(X2BOOL)     \
    X(ABS) X(STOREL) X(STOREG) X(STOZG) X(STOZL) X(DECL) X(PUSH) X(POP) X(LDVARL) X(LDVARG) X(ADD_II)           \
    X(ADD_IL) X(ADD_IF) X(ADD_LI) X(ADD_LL) X(ADD_LF) X(ADD_FI) X(ADD_FL) X(ADD_FF) X(CONC) X(A2I) X(A2L)       \
    X(I2A) X(L2A) X(A2F) X(F2A) X(F2AF) X(FLOOR) X(ROUND) X(SUB_II) X(SUB_IL) X(SUB_IF) X(SUB_LI) X(SUB_LL)     \
    X(SUB_LF) X(SUB_FI) X(SUB_FL) X(SUB_FF) X(MUL_II) X(MUL_IL) X(MUL_IF) X(MUL_LI) X(MUL_LL) X(MUL_LF)         \
    X(MUL_FI) X(MUL_FL) X(MUL_FF) X(DIV_II) X(DIV_IL) X(DIV_IF) X(DIV_LI) X(DIV_LL) X(DIV_LF) X(DIV_FI)         \
    X(DIV_FL) X(DIV_FF) X(LDSTR) X(LDNUM) X(ADDC) X(SUBC) X(SIN) X(COS) X(TAN) X(aSin) X(aCos) X(aTan) X(SQRT)  \
    X(XupY) X(LN) X(LOG) X(XupP) X(FACT) X(PRINT) X(MOD) X(LDPARX) X(THROW) X(SWAP) X(REPEAT_STR)               \
    X(PRINT_DEBUGG) X(ENTER) X(LDINT) X(LDARRVAL) X(STARRVAL) X(LDARRVAG) X(STARRVAG) X(EXPLODE) X(IMPLODE)    \
    X(L2I) X(B2I) X(F2I) X(D2I) X(TS2I) X(T2I) X(I2L) X(B2L) X(F2L) X(D2L) X(T2L) X(TS2L) X(I2F) X(L2F) X(B2F)  \
    X(B2A) X(USEC) X(SIZEOFG) X(SIZEOFL) X(SETOPTION) X(DECLP) X(INVERSE) X(FROM_UTF) X(TO_UTF) X(TRY)          \
    X(TRYAGAIN) X(ENDTRY) X(CATCH) X(LASTERROR) X(CLEARVARIABLE) X(LDDATETIME) X(URL_ENCODE) X(ATAN2)   \
    ZEV_FAMILY_OPCODES(X)

// The steps of the decoded code beyond the opcodes (core/decoded_steps.h).
#define ZEV_JOINED_STEPS(X)                                                                                    \
    X(STEP_TRUNCATED) X(STEP_LOCALS_SKIP) X(STEP_LOCAL_CONST_SKIP) X(STEP_LOCAL_CONST_TEST)                    \
    X(STEP_LOCAL_ADD_CONST) X(STEP_LOCAL_CONST_ARITH) X(STEP_LOOP_STEP) X(STEP_CALL_ENTER) X(STEP_DECLARE_PARAMETER) \
    X(STEP_LOCALS_ADD) X(STEP_RETURN_LOCAL) X(STEP_RETURN_ARITH) X(STEP_OPERATION) X(STEP_INTEGER_OPERATION) \
    X(STEP_DOUBLE_OPERATION) X(STEP_LOADS) X(STEP_STORE_LOCAL) X(STEP_COUNT_UP_TO_LOCAL) X(STEP_COUNT_UP_TO_CONSTANT)

// A run's start time before the run has read the clock (the machine's own default).
constexpr std::chrono::steady_clock::time_point notTakenRunStart{};

// A package placed in the list without the loader (the tests do so) is decoded when it first runs.
[[gnu::noinline]] void decodePackageSteps(LoadedPackage& package) {
    decodePackage(package);
    notePoppedSlotReaders();
}

// Whether a relation holds, by its mask: bit 0 when left < right, bit 1 when equal, bit 2 when greater.
template <class T>
[[gnu::always_inline]] inline bool maskHolds(uint8_t mask, T left, T right) {
    return ((mask >> ((left > right) - (left < right) + 1)) & 1) != 0;
}

// Defined opcodes without a case: they step over like undefined numbers.
bool isSteppedOver(int opcode) {
    switch (opcode) {
    case OP_THROW1: case OP_CPARRAY: case OP_DECLARRAY: case OP_ARRAY: case OP_NOOP: case OP_HTTP_FORM:
    case OP_JSONTAG:
        return true;
    default:
        return opcode < firstOpcode || opcode > lastOpcode;
    }
}

[[noreturn]] void throwUnavailable(int opcode) {
    const std::string_view name = opcodeName(opcode);
    throw std::runtime_error("Instruction " + (name.empty() ? std::to_string(opcode) : std::string(name)) +
                             " is not available in this build");
}

[[noreturn]] void throwStackPointer(int32_t pc, const VirtualMachine& m) {
    throw std::runtime_error("Stack pointer exeeds stack after operation at " + std::to_string(pc) +
                             ", Stack size " + std::to_string(m.valueStack.size()) +
                             ", Stack pointer: " + std::to_string(m.rsp));
}

// The slot one above the top, appended when the stack reaches a new height; rsp is raised to it.
[[gnu::noinline]] RuntimeValue& pushNewSlot(VirtualMachine& m) {
    const int32_t index = m.rsp + 1;
    if (index < 0) throw std::runtime_error("Stack underflow: rsp is negative.");
    if (index > static_cast<int32_t>(m.valueStack.size()))
        throw std::runtime_error("Stack overflow: rsp exceeds stack size.");
    if (index == static_cast<int32_t>(m.valueStack.size())) m.valueStack.emplace_back();
    m.rsp = index;
    return m.valueStack[index];
}

[[gnu::always_inline]] inline RuntimeValue& pushSlot(VirtualMachine& m) {
    const int64_t index = int64_t{m.rsp} + 1;
    if (holdsIndex(m.valueStack, index)) {  // also false for a negative rsp below -1
        ++m.rsp;
        return m.valueStack[static_cast<size_t>(index)];
    }
    return pushNewSlot(m);
}

// Local n of a frame whose locals' count is limit, or null. A local that fits is never null, which the
// compiler is told, so that the callers' null tests fold into the count's.
[[gnu::always_inline]] inline RuntimeValue* joinedLocal(RuntimeValue* locals, int32_t limit, int32_t n) {
    if (static_cast<uint32_t>(n) >= static_cast<uint32_t>(limit)) return nullptr;
    RuntimeValue* const local = locals + n;
    if (local == nullptr) __builtin_unreachable();
    return local;
}

// Whether a value of the tag carries a text or a document, tested as one bit of a mask. A tag past the mask's
// 32 bits reads another tag's bit: at worst it takes the slower way that serves every tag.
[[gnu::always_inline]] inline bool carriesText(var_types tag) {
    constexpr uint32_t textTags = 1u << STRING | 1u << XML | 1u << JSON | 1u << JSONref | 1u << XMLref;
    return ((textTags >> (static_cast<uint32_t>(tag) & 31u)) & 1u) != 0;
}

// assignValue, with the number, flag and handle tags copied in place; texts and documents take the call.
[[gnu::always_inline]] inline void assignScalar(RuntimeValue& target, const RuntimeValue& source) {
    const var_types tag = source.type;
    if (ZEV_USUALLY(target.payload == nullptr)) {
        if (tag == DOUBLE) {
            target.type = tag;
            target.doubleValue = source.doubleValue;
            return;
        }
        if (ZEV_USUALLY(!carriesText(tag))) {
            target.type = tag;
            target.intValue = source.intValue;
            target.longValue = source.longValue;
            return;
        }
    }
    assignValue(target, source);
}

// A text leaving the stack for good (stored into a variable, returned): moved into its target while no decoded
// code reads a popped slot again (decodedCodeReadsPoppedSlots), the slot's buffer freed; else copied, as the
// slot then keeps its value for a PUSH.
[[gnu::always_inline]] inline void takePoppedText(std::string& target, std::string& popped) {
    if (ZEV_RARELY(decodedCodeReadsPoppedSlots.load(std::memory_order_relaxed))) {
        target = popped;
        return;
    }
    target = std::move(popped);
    std::string().swap(popped);
}

// Whether none of the count slots from first on holds a document: a value written there is then stored in place.
[[gnu::always_inline]] inline bool slotsHoldNoDocument(const RuntimeValue* first, int32_t count) {
    static_assert(maxLeafDepth == 4);
    switch (count) {
    case 4:
        if (ZEV_RARELY(first[3].payload != nullptr)) return false;
        [[fallthrough]];
    case 3:
        if (ZEV_RARELY(first[2].payload != nullptr)) return false;
        [[fallthrough]];
    case 2:
        if (ZEV_RARELY(first[1].payload != nullptr)) return false;
        [[fallthrough]];
    case 1:
        return ZEV_USUALLY(first[0].payload == nullptr);
    default:
        return false;
    }
}

// Whether a returned value of the tag stands for something the returning frame may own (an array's slot, a
// referred variable), which the plain return looks after.
[[gnu::always_inline]] inline bool returnsHandle(var_types tag) {
    constexpr uint32_t handleTags = 1u << ARRAY | 1u << JSONref | 1u << XMLref;
    return ((handleTags >> (static_cast<uint32_t>(tag) & 31u)) & 1u) != 0;
}

// A function's result written into the first argument's slot, as assignScalar writes it; a text is taken.
[[gnu::always_inline]] inline void assignReturned(RuntimeValue& target, RuntimeValue& result) {
    if (result.type == STRING && target.payload == nullptr) {
        target.type = STRING;
        takePoppedText(target.text, result.text);
        return;
    }
    assignScalar(target, result);
}

// A load of STEP_OPERATION or STEP_LOADS written into its slot above the top as LDVARL / LDNUM (assignScalar)
// and LDINT write it. Returns false, having written nothing, when the load must run alone: a slot that holds a
// document, a local the frame does not hold or whose value is a text or document.
[[gnu::always_inline]] inline bool loadJoined(uint8_t form, int16_t value, RuntimeValue& slot, const RuntimeValue* frameLocals,
                                             int32_t localLimit, const RuntimeValue* numbers) {
    if (ZEV_RARELY(slot.payload != nullptr)) return false;
    const RuntimeValue* source = nullptr;
    if (form == OPERAND_LOCAL) {
        if (ZEV_RARELY(static_cast<uint32_t>(value) >= static_cast<uint32_t>(localLimit))) return false;
        source = frameLocals + value;
        if (ZEV_RARELY(carriesText(source->type))) return false;
    } else if (form == OPERAND_NUMBER) {
        source = numbers + value;  // inside the pool and a number, as the decoding proved
    } else {
        slot.type = INTEGER;
        slot.intValue = value;
        return true;
    }
    if (source->type == DOUBLE) {
        slot.type = DOUBLE;
        slot.doubleValue = source->doubleValue;
    } else {
        slot.type = source->type;
        slot.intValue = source->intValue;
        slot.longValue = source->longValue;
    }
    return true;
}

// What STEP_DOUBLE_OPERATION does for each opcode, a byte: bit 0 set when the left operand is a double (else an
// integer), bit 1 the same for the right one, the DoubleOperation in the bits above.
constexpr auto doubleOperationBytes = [] {
    std::array<uint8_t, 256> table{};
    for (int opcode = 0; opcode < 256; ++opcode) {
        const DoubleArithmetic arithmetic = doubleArithmeticOf(opcode);
        if (arithmetic.valid)
            table[static_cast<size_t>(opcode)] = static_cast<uint8_t>(
                (arithmetic.left == DOUBLE ? 1 : 0) | (arithmetic.right == DOUBLE ? 2 : 0) | arithmetic.operation << 2);
    }
    return table;
}();

// An operand of STEP_DOUBLE_OPERATION in the form Form (OperandForm), read as a double or an integer (isDouble)
// into operand; a load is written into its slot as its instruction writes it. False where the value has another
// type or the frame holds no such local; a load written before that is written the same again by STEP_OPERATION.
// The decoding proved a constant's type.
template <uint8_t Form>
[[gnu::always_inline]] inline bool readDoubleOperand(bool isDouble, int16_t value, RuntimeValue& slot,
                                                     const RuntimeValue* frameLocals, int32_t localLimit,
                                                     const RuntimeValue* numbers, double& operand) {
    if constexpr (Form == OPERAND_INTEGER) {
        slot.type = INTEGER;
        slot.intValue = value;
        operand = value;
        return true;
    } else {
        const RuntimeValue* source = &slot;
        if constexpr (Form == OPERAND_LOCAL) {
            if (ZEV_RARELY(static_cast<uint32_t>(value) >= static_cast<uint32_t>(localLimit))) return false;
            source = frameLocals + value;
        } else if constexpr (Form == OPERAND_NUMBER) {
            source = numbers + value;
        }
        if (isDouble) {
            if (Form != OPERAND_NUMBER && ZEV_RARELY(source->type != DOUBLE)) return false;
            operand = source->doubleValue;
            if constexpr (Form != OPERAND_STACK) {
                slot.type = DOUBLE;
                slot.doubleValue = operand;
            }
        } else {
            if (Form != OPERAND_NUMBER && ZEV_RARELY(source->type != INTEGER)) return false;
            operand = source->intValue;
            if constexpr (Form != OPERAND_STACK) {
                slot.type = INTEGER;
                slot.intValue = source->intValue;
                slot.longValue = source->longValue;
            }
        }
        return true;
    }
}

// STOREL of a number or flag into a number local of another type, converted as the plain store converts it.
[[gnu::always_inline]] inline bool storesConverted(VirtualMachine& m, RuntimeValue& local, int32_t index) {
    switch (local.type) {
    case INTEGER:
    case BOOL: {
        const RuntimeValue& value = m.valueStack[static_cast<size_t>(index)];
        local.intValue = value.type == DOUBLE ? doubleToInt32(value.doubleValue) : m.getintfromstack(index);
        return true;
    }
    case LONG:
        local.longValue = m.getlongfromstack(index);
        return true;
    case DOUBLE:
        local.doubleValue = m.getfloatfromstack(index);
        return true;
    default:
        return false;
    }
}

// STOREL of a value into a local of its own type that copies one field: the number and flag types.
[[gnu::always_inline]] inline bool storesInPlace(RuntimeValue& local, const RuntimeValue& value) {
    switch (value.type) {
    case INTEGER:
    case BOOL:
        local.intValue = value.intValue;
        return true;
    case LONG:
    case DATE:
    case TIME:
    case TIMESTAMP:
        local.longValue = value.longValue;
        return true;
    case DOUBLE:
        local.doubleValue = value.doubleValue;
        return true;
    default:
        return false;
    }
}

// The joined STOREL: into a local the frame holds, of the value's own type, one field copied; false, with nothing
// written, where the plain instruction has to store.
[[gnu::always_inline]] inline bool storesIntoLocal(RuntimeValue* local, const RuntimeValue& value) {
    return local != nullptr && local->type == value.type && storesInPlace(*local, value);
}

inline RuntimeValue& localSlot(VirtualMachine& m, int32_t localBase, int32_t n, int32_t pc) {
    const int64_t index = int64_t{localBase} + n;
    if (m.frameIndex < 0 || !holdsIndex(m.local_stack, index)) throwArrayCheckError(index, pc);
    return m.local_stack[static_cast<size_t>(index)];
}

inline RuntimeValue& globalSlot(VirtualMachine& m, int32_t g, int32_t pc) {
    LoadedPackage* package = m.currentPackage;
    if (g < 0 || g >= static_cast<int32_t>(package->globals.size()) ||
        g >= static_cast<int32_t>(package->globalValues.size()))
        throwArrayCheckError(g, pc);
    return package->globalValues[g];
}

inline var_types checkedTag(int32_t tag, int32_t pc) {
    if (!isValidVarType(tag)) throwArrayCheckError(tag, pc);
    return static_cast<var_types>(tag);
}

// Relations: GE >, LE <, EQ =, NEQ !=, GEQ >=, LEQ <= (codes 13 to 18).
template <class T>
[[gnu::always_inline]] inline bool relationHolds(int relation, const T& left, const T& right) {
    switch (relation) {
    case OP_CMP_GE: return left > right;
    case OP_CMP_LE: return left < right;
    case OP_CMP_EQ: return left == right;
    case OP_CMP_NEQ: return left != right;
    case OP_CMP_GEQ: return left >= right;
    case OP_CMP_LEQ: return left <= right;
    default: return false;
    }
}

// Where x lies against d: -1 below, 0 equal, 1 above, 2 unordered (d is NaN). Exact for every long, which a
// conversion to double is not beyond 2^53.
inline int orderOfLongAndDouble(int64_t x, double d) {
    if (std::isnan(d)) return 2;
    if (d >= 9223372036854775808.0) return -1;
    if (d < -9223372036854775808.0) return 1;
    const auto whole = static_cast<int64_t>(d);  // toward zero, exact: |d| < 2^63
    if (x != whole) return x < whole ? -1 : 1;
    const double rest = d - static_cast<double>(whole);
    return rest > 0 ? -1 : rest < 0 ? 1 : 0;
}

// Two numbers of different kinds (INTEGER, LONG, DOUBLE) compare by their values: a for loop's counter and its
// limit need not share a type.
[[gnu::noinline]] bool compareMixedNumbers(int relation, const RuntimeValue& a, const RuntimeValue& b) {
    const auto integral = [](const RuntimeValue& v) { return v.type == INTEGER ? int64_t{v.intValue} : v.longValue; };
    int order;
    if (a.type == DOUBLE) {
        order = -orderOfLongAndDouble(integral(b), a.doubleValue);
    } else if (b.type == DOUBLE) {
        order = orderOfLongAndDouble(integral(a), b.doubleValue);
    } else {
        const int64_t x = integral(a), y = integral(b);
        order = (x > y) - (x < y);
    }
    if (order == 2 || order == -2) return relation == OP_CMP_NEQ;
    return relationHolds(relation, order, 0);
}

// Values of one tag compare by the top value's tag; numbers of two kinds by their values.
inline bool compareValues(VirtualMachine& m, int relation, const RuntimeValue& a, const RuntimeValue& b) {
    if (a.type != b.type && isNumericType(a.type) && isNumericType(b.type)) [[unlikely]]
        return compareMixedNumbers(relation, a, b);
    switch (b.type) {
    case NOT_DEFINED:
    case INTEGER:
    case BOOL:
        return relationHolds(relation, a.intValue, b.intValue);
    case LONG:
    case DATE:
    case TIME:
    case TIMESTAMP:
        return relationHolds(relation, a.longValue, b.longValue);
    case DOUBLE:
        return relationHolds(relation, a.doubleValue, b.doubleValue);
    case STRING:
    case TEXTref:
        return relationHolds(relation, m.compareTexts(m.slotText(a), m.slotText(b)), 0);
    default:
        return false;
    }
}

// The arithmetic families: one template per operation, instantiated per pair of operand kinds.
enum class Kind { I, L, F };

template <Kind K>
inline auto fieldOf(const RuntimeValue& v) {
    if constexpr (K == Kind::I) return v.intValue;
    else if constexpr (K == Kind::L) return v.longValue;
    else return v.doubleValue;
}

struct Add {
    template <class T> T operator()(T x, T y) const { return x + y; }
};
struct Sub {
    template <class T> T operator()(T x, T y) const { return x - y; }
};
struct Mul {
    template <class T> T operator()(T x, T y) const { return x * y; }
};
struct Div {
    template <class T> T operator()(T x, T y) const { return x / y; }
};

// A double rounded down without the library's call (the baseline x86-64 has no rounding instruction): the
// same value as std::floor for every double. Past 2^52 every double is whole; infinities, NaN and -0 come back as
// they are.
[[gnu::always_inline]] inline double roundedDown(double x) {
    if (!(std::fabs(x) < 4503599627370496.0)) return x;
    const double truncated = static_cast<double>(static_cast<int64_t>(x));
    if (truncated == x) return x;
    return truncated > x ? truncated - 1.0 : truncated;
}

// setValueTag of a number or flag tag into a slot that usually holds no document, the way the compiler then lays
// out in line; a slot that holds one takes setValueTag's own way.
[[gnu::always_inline]] inline void setNumberTag(RuntimeValue& value, var_types tag) {
    if (ZEV_RARELY(value.payload != nullptr)) {
        setValueTag(value, tag);
        return;
    }
    value.type = tag;
}

// Integers wrap in two's complement; any double operand makes a DOUBLE.
template <Kind X, Kind Y, class Op>
[[gnu::always_inline]] inline void arithmetic(RuntimeValue& a, const RuntimeValue& b) {
    if constexpr (X == Kind::F || Y == Kind::F) {
        a.doubleValue = Op{}(static_cast<double>(fieldOf<X>(a)), static_cast<double>(fieldOf<Y>(b)));
        setNumberTag(a, DOUBLE);
    } else if constexpr (X == Kind::L || Y == Kind::L) {
        a.longValue = static_cast<int64_t>(Op{}(static_cast<uint64_t>(int64_t{fieldOf<X>(a)}),
                                                static_cast<uint64_t>(int64_t{fieldOf<Y>(b)})));
        setNumberTag(a, LONG);
    } else {
        a.intValue = static_cast<int32_t>(Op{}(static_cast<uint32_t>(a.intValue), static_cast<uint32_t>(b.intValue)));
        setNumberTag(a, INTEGER);
    }
}

template <Kind X, Kind Y>
[[gnu::always_inline]] inline void division(RuntimeValue& a, const RuntimeValue& b) {
    a.doubleValue = static_cast<double>(fieldOf<X>(a)) / static_cast<double>(fieldOf<Y>(b));
    setNumberTag(a, DOUBLE);
}

// The 36 typed arithmetic opcodes, once: ARITH(name, left kind, right kind, operation) for ADD, SUB and MUL of
// every pair of kinds, DIV(name, left kind, right kind) for DIV.
#define ZEV_ARITH_PAIRS(ARITH, prefix, Op)                                                               \
    ARITH(prefix##_II, I, I, Op) ARITH(prefix##_IL, I, L, Op) ARITH(prefix##_IF, I, F, Op)                \
    ARITH(prefix##_LI, L, I, Op) ARITH(prefix##_LL, L, L, Op) ARITH(prefix##_LF, L, F, Op)                \
    ARITH(prefix##_FI, F, I, Op) ARITH(prefix##_FL, F, L, Op) ARITH(prefix##_FF, F, F, Op)
#define ZEV_TYPED_ARITHMETIC(ARITH, DIV)                                                                 \
    ZEV_ARITH_PAIRS(ARITH, ADD, Add) ZEV_ARITH_PAIRS(ARITH, SUB, Sub) ZEV_ARITH_PAIRS(ARITH, MUL, Mul)    \
    DIV(DIV_II, I, I) DIV(DIV_IL, I, L) DIV(DIV_IF, I, F) DIV(DIV_LI, L, I) DIV(DIV_LL, L, L)               \
    DIV(DIV_LF, L, F) DIV(DIV_FI, F, I) DIV(DIV_FL, F, L) DIV(DIV_FF, F, F)

// An operation of a callee's expression whose value is a double: its double operands taken from the registers
// that mirror the two slots at the top (right and left), the others from their slots, as arithmetic and division
// read them. Writes the value into left's slot and the registers as they mirror the slots then.
template <Kind X, Kind Y, class Op>
[[gnu::always_inline]] inline void expressionToDouble(RuntimeValue*& top, double& right, double& left) {
    const double x = X == Kind::F ? left : static_cast<double>(fieldOf<X>(top[-1]));
    const double y = Y == Kind::F ? right : static_cast<double>(fieldOf<Y>(top[0]));
    const double value = Op{}(x, y);
    --top;
    top->doubleValue = value;
    top->type = DOUBLE;
    right = value;
    left = top[-1].doubleValue;
}

struct ExpressionEnd {
    int32_t bodyLength;  // the words before the RETURN 1
    double value;        // the result's double field
};

// The body of a callee that returns one expression of its parameters (STEP_CALL_ENTER with a mask), from its
// decoded records on: its loads and operations written into the slots above top as their instructions write them.
// Returns how many words the body spans before its RETURN 1 and the result's double field. The decoding proved
// the records and the call the tags of the parameters they read, from their arguments; the slots are there, down
// to the one below top, and hold no document. A function of its own, so that the run loop's registers stay as
// they are.
[[gnu::noinline]] ExpressionEnd runExpression(const ExpressionStep* record, RuntimeValue* top,
                                              const RuntimeValue* arguments, const RuntimeValue* numbers) {
    // What the caller has proved, said to the compiler, so that the ways for documents drop out: the slots
    // written hold no document (they may hold a text).
#define ZEV_HOLDS_NO_DOCUMENT(slot)                                                                        \
    do {                                                                                                   \
        if ((slot).payload != nullptr) __builtin_unreachable();                                            \
    } while (0)
    // The value a load reads, at its byte offset from base.
#define ZEV_LOADED(base) (*reinterpret_cast<const RuntimeValue*>(reinterpret_cast<const char*>(base) + record->operand))
    // The double fields of the top slot and the one below it, kept in registers where an operation of doubles
    // reads them, so that its operands need not wait for the stores into the slots. Before the first load they
    // mirror nothing: an operation comes only after two loads.
    double right = 0.0;
    double left = 0.0;
#if ZEV_COMPUTED_GOTO
    // Each record's case goes straight on to the next one's.
#define ZEV_ARITH_LABEL(name, X, Y, Op) &&expression_##name,
#define ZEV_DIV_LABEL(name, X, Y) &&expression_##name,
    static void* const cases[expressionCodeCount] = {
        ZEV_TYPED_ARITHMETIC(ZEV_ARITH_LABEL, ZEV_DIV_LABEL) &&expression_LOCAL_DOUBLE, &&expression_LOCAL_SCALAR,
        &&expression_LOCAL_LONG, &&expression_NUMBER_DOUBLE, &&expression_NUMBER_SCALAR, &&expression_INTEGER,
        &&expression_RETURN};
#undef ZEV_ARITH_LABEL
#undef ZEV_DIV_LABEL
#define ZEV_EXPRESSION_CASE(name, code) expression_##name:
#define ZEV_EXPRESSION_NEXT() goto* cases[(++record)->code]
    goto* cases[record->code];
    {
#else
#define ZEV_EXPRESSION_CASE(name, code) case code:
#define ZEV_EXPRESSION_NEXT() \
    ++record;                 \
    continue
    for (;;) {
        switch (record->code) {
        default: __builtin_unreachable();  // the decoding writes no other code
#endif
        // A load pushes the value it reads from base: a double with its one field, a number of another tag with
        // its tag and its two other fields, the register of the slot below taking the top one's. A parameter's
        // local would hold its argument's int field alone, or a LONG's long field alone (declareParameter).
#define ZEV_LOAD_DOUBLE(base)                           \
    ++top;                                              \
    left = right;                                       \
    right = ZEV_LOADED(base).doubleValue;               \
    top->type = DOUBLE;                                 \
    top->doubleValue = right;                           \
    ZEV_EXPRESSION_NEXT();
#define ZEV_LOAD_SCALAR(base, intField, longField)      \
    ++top;                                              \
    left = right;                                       \
    right = top->doubleValue;                           \
    top->type = ZEV_LOADED(base).type;                  \
    top->intValue = intField;                           \
    top->longValue = longField;                         \
    ZEV_EXPRESSION_NEXT();
        ZEV_EXPRESSION_CASE(LOCAL_DOUBLE, EXPRESSION_LOCAL_DOUBLE)
            ZEV_LOAD_DOUBLE(arguments)
        ZEV_EXPRESSION_CASE(NUMBER_DOUBLE, EXPRESSION_NUMBER_DOUBLE)
            ZEV_LOAD_DOUBLE(numbers)
        ZEV_EXPRESSION_CASE(LOCAL_SCALAR, EXPRESSION_LOCAL_SCALAR)
            ZEV_LOAD_SCALAR(arguments, ZEV_LOADED(arguments).intValue, 0)
        ZEV_EXPRESSION_CASE(LOCAL_LONG, EXPRESSION_LOCAL_LONG)
            ZEV_LOAD_SCALAR(arguments, 0, ZEV_LOADED(arguments).longValue)
        ZEV_EXPRESSION_CASE(NUMBER_SCALAR, EXPRESSION_NUMBER_SCALAR)
            ZEV_LOAD_SCALAR(numbers, ZEV_LOADED(numbers).intValue, ZEV_LOADED(numbers).longValue)
#undef ZEV_LOAD_DOUBLE
#undef ZEV_LOAD_SCALAR
        ZEV_EXPRESSION_CASE(INTEGER, EXPRESSION_INTEGER)
            ++top;
            left = right;
            right = top->doubleValue;
            top->type = INTEGER;
            top->intValue = record->operand;
            ZEV_EXPRESSION_NEXT();
            // An operation of integers and longs leaves the double fields as they were.
#define ZEV_EXPRESSION_ARITH(name, X, Y, Op)                                  \
    ZEV_EXPRESSION_CASE(name, expressionArithmetic(OP_##name))                \
    ZEV_HOLDS_NO_DOCUMENT(top[-1]);                                           \
    if constexpr (Kind::X == Kind::F || Kind::Y == Kind::F) {                 \
        expressionToDouble<Kind::X, Kind::Y, Op>(top, right, left);           \
    } else {                                                                  \
        arithmetic<Kind::X, Kind::Y, Op>(top[-1], top[0]);                    \
        --top;                                                                \
        right = left;                                                         \
        left = top[-1].doubleValue;                                           \
    }                                                                         \
    ZEV_EXPRESSION_NEXT();
#define ZEV_EXPRESSION_DIV(name, X, Y)                                        \
    ZEV_EXPRESSION_CASE(name, expressionArithmetic(OP_##name))                \
    ZEV_HOLDS_NO_DOCUMENT(top[-1]);                                           \
    expressionToDouble<Kind::X, Kind::Y, Div>(top, right, left);              \
    ZEV_EXPRESSION_NEXT();
            ZEV_TYPED_ARITHMETIC(ZEV_EXPRESSION_ARITH, ZEV_EXPRESSION_DIV)
#undef ZEV_EXPRESSION_ARITH
#undef ZEV_EXPRESSION_DIV
        ZEV_EXPRESSION_CASE(RETURN, EXPRESSION_RETURN)
            return {record->operand, right};
#if !ZEV_COMPUTED_GOTO
        }
#endif
    }
#undef ZEV_EXPRESSION_CASE
#undef ZEV_EXPRESSION_NEXT
#undef ZEV_LOADED
#undef ZEV_HOLDS_NO_DOCUMENT
}

void pushArraySize(VirtualMachine& m, int32_t handle) {
    const auto count = static_cast<int32_t>(m.userArray(handle).size());
    RuntimeValue& slot = pushSlot(m);
    setValueTag(slot, INTEGER);
    slot.intValue = count;
}

// Empties a variable (the language's clear statement).
void clearVariable(VirtualMachine& m, RuntimeValue& v) {
    switch (v.type) {
    case ARRAY:
        m.userArray(v.intValue).clear();
        return;
    case XML:
        if (v.xml() != nullptr) v.xml()->document.Clear();
        xmlDocumentsChanged();
        return;
    case JSONref:
    case XMLref:
        return;
    case CONTAINER:
        if (isValidIndex(m.containers, v.intValue)) m.containers[v.intValue].reset();
        v.intValue = -1;
        return;
    default: {
        const var_types tag = v.type;
        retypeValue(v, tag);  // a fresh empty value of the same tag (null JSON)
        return;
    }
    }
}

void storeLocal(VirtualMachine& m, int32_t slotIndex, int32_t valueCount) {
    RuntimeValue& local = m.local_stack[slotIndex];
    m.textWritten(local);
    const int32_t top = m.rsp;
    switch (local.type) {
    case LONG:
        local.longValue = m.getlongfromstack(top);
        break;
    case STRING:
        if (m.valueStack[top].type == STRING) takePoppedText(local.text, m.valueStack[top].text);
        else local.text = m.getstringfromstack(top);
        break;
    case DOUBLE:
        local.doubleValue = m.getfloatfromstack(top);
        break;
    case DATE:
    case TIME:
    case TIMESTAMP:
        local.longValue = m.getdatetimefromstack(top, local.type);
        break;
    case ARRAY:
    case XML:
    case JSON:
        storeComposite(m, top, slotIndex, false, valueCount);
        break;
    case JSONref:
    case XMLref:
        if (m.valueStack[top].type == local.type) assignValue(local, m.valueStack[top]);
        else storeComposite(m, top, slotIndex, false, valueCount);
        break;
    default:
        local.intValue = m.getintfromstack(top);
        break;
    }
    --m.rsp;
}

void storeGlobal(VirtualMachine& m, int32_t g, int32_t valueCount, int32_t pc) {
    RuntimeValue& global = globalSlot(m, g, pc);
    const var_types declared = m.currentPackage->globals[g]._type;
    const int32_t top = m.rsp;
    switch (declared) {
    case NOT_DEFINED:
    case INTEGER:
    case BOOL:
        global.intValue = m.getintfromstack(top);
        break;
    case LONG:
        global.longValue = m.getlongfromstack(top);
        break;
    case STRING:
        if (m.valueStack[top].type == STRING) takePoppedText(global.text, m.valueStack[top].text);
        else global.text = m.getstringfromstack(top);
        break;
    case DOUBLE:
        global.doubleValue = m.getfloatfromstack(top);
        break;
    case DATE:
    case TIME:
    case TIMESTAMP:
        global.longValue = m.getdatetimefromstack(top, declared);
        break;
    case ARRAY:
    case XML:
    case JSON:
    case JSONref:
    case XMLref:
        storeComposite(m, top, g, true, valueCount);
        break;
    default:
        break;  // a container global is not written
    }
    --m.rsp;
}

void loadGlobal(VirtualMachine& m, int32_t g, int32_t pc) {
    RuntimeValue& global = globalSlot(m, g, pc);
    const var_types declared = m.currentPackage->globals[g]._type;
    switch (declared) {
    case NOT_DEFINED:
    case INTEGER:
    case BOOL: {
        const int32_t value = global.intValue;
        RuntimeValue& slot = pushSlot(m);
        setValueTag(slot, declared);
        slot.intValue = value;
        break;
    }
    case LONG:
    case DATE:
    case TIME:
    case TIMESTAMP: {
        const int64_t value = global.longValue;
        RuntimeValue& slot = pushSlot(m);
        setValueTag(slot, declared);
        slot.longValue = value;
        break;
    }
    case STRING: {
        RuntimeValue& slot = pushSlot(m);
        setValueTag(slot, STRING);
        slot.text = global.text;  // the global lives in the package, not on the stack
        break;
    }
    case DOUBLE: {
        const double value = global.doubleValue;
        RuntimeValue& slot = pushSlot(m);
        setValueTag(slot, DOUBLE);
        slot.doubleValue = value;
        break;
    }
    case XML:
    case JSON: {
        RuntimeValue& slot = pushSlot(m);
        setValueTag(slot, declared == XML ? XMLref : JSONref);
        slot.intValue = ~g;
        slot.longValue = globalReferenceStamp(m);  // the package it resolves in, wherever it is used
        slot.text.clear();
        break;
    }
    case JSONref:
    case XMLref:
        assignValue(pushSlot(m), global);
        break;
    default: {
        // Arrays and containers: the bare tag. An unset container reads as index -1, as STOZG leaves it.
        RuntimeValue& slot = pushSlot(m);
        setValueTag(slot, declared);
        slot.intValue = declared == CONTAINER ? -1 : 0;
        slot.longValue = 0;
        slot.doubleValue = 0.0;
        slot.text.clear();
        break;
    }
    }
}

void resetGlobal(VirtualMachine& m, int32_t g, int32_t pc) {
    RuntimeValue& global = globalSlot(m, g, pc);
    switch (m.currentPackage->globals[g]._type) {
    case NOT_DEFINED:
    case INTEGER:
    case BOOL:
        global.intValue = 0;
        break;
    case LONG:
    case DATE:
    case TIME:
    case TIMESTAMP:
        global.longValue = 0;
        break;
    case STRING:
        global.text.clear();
        break;
    case DOUBLE:
        global.doubleValue = 0.0;
        break;
    case CONTAINER:
        global.intValue = -1;
        break;
    default:
        break;
    }
}

void resetLocal(VirtualMachine& m, RuntimeValue& local) {
    m.textWritten(local);
    if (local.type == ARRAY) {
        m.userArray(local.intValue).clear();
        local.doubleValue = 0.0;  // the long holds a parameter's declared element type
        local.text.clear();
        return;
    }
    if (local.type == CONTAINER) {
        local.intValue = -1;
    } else if (local.payload != nullptr || local.type == XML || local.type == JSON) {
        const var_types tag = local.type;
        retypeValue(local, tag);  // a fresh document
        local.intValue = 0;
    } else {
        local.intValue = 0;  // retypeValue to its own tag: the fields zeroed, nothing to free or make
    }
    local.longValue = 0;
    local.doubleValue = 0.0;
    local.text.clear();
}

// The parameter names of the running function as written, for messages; none when its record is not found.
const std::vector<std::string>& parameterNames(const VirtualMachine& m) {
    static const std::vector<std::string> none;
    const std::string function = m.currentFunctionName();
    if (m.currentPackage != nullptr)
        for (const label& record : m.currentPackage->functions)
            if (record.nameCS == function) return record.parameter_namesCS;
    return none;
}

// The element type an array parameter local was declared with (DECLP keeps it in the long), 0 for other
// array locals, whose own array has their type.
int32_t parameterElementType(const RuntimeValue& local) {
    return local.longValue > NOT_DEFINED && local.longValue <= CONTAINER ? static_cast<int32_t>(local.longValue) : 0;
}

// LDPARX: argument k into local k by the local's tag; an argument that was not passed leaves the local empty.
void loadParameter(VirtualMachine& m, int32_t k, int32_t pc) {
    if (m.frameIndex < 0) throwArrayCheckError(-1, pc);
    const CallFrame& frame = m.callFrames[m.frameIndex];
    const int64_t argument = int64_t{frame.paramBase} + k;
    checkArrayIndex(m.valueStack, argument, pc);
    RuntimeValue& local = localSlot(m, frame.localBase, k, pc);
    m.textWritten(local);
    if (k < 0 || k >= frame.argCount) {
        local.intValue = 0;
        local.longValue = 0;
        local.doubleValue = 0.0;
        local.text.clear();
        return;
    }
    const auto index = static_cast<int32_t>(argument);
    const RuntimeValue& passed = m.valueStack[index];
    if (passed.type == local.type) {  // the usual case: the caller passed the declared type
        switch (local.type) {
        case INTEGER:
        case BOOL:
        case CONTAINER:  // containers are passed by reference: the callee works on the caller's entry
            local.intValue = passed.intValue;
            return;
        case LONG:
            local.longValue = passed.longValue;
            return;
        case DOUBLE:
            local.doubleValue = passed.doubleValue;
            return;
        default:
            break;
        }
    }
    switch (local.type) {
    case DATE:
    case TIME:
    case TIMESTAMP:
        // A text reads as the converters read it; the empty text stays the empty value.
        if (passed.type == STRING && !passed.text.empty()) {
            local.longValue = parameterTextToDateTime(local.type, passed.text, parameterNames(m), static_cast<size_t>(k));
            break;
        }
        [[fallthrough]];
    case LONG:
        local.longValue = m.getlongfromstack(index);
        break;
    case STRING:
        // A text argument is copied once, into the local's own buffer; another kind is written as a text.
        if (passed.type == STRING) local.text = passed.text;
        else local.text = m.getstringfromstack(index);
        break;
    case DOUBLE:
        local.doubleValue = m.getfloatfromstack(index);
        break;
    case JSON:
        // A json parameter holds JSON as `j = v` makes it (an xml value converted); a reference stays one.
        if (passed.type != JSONref) {
            local = jsonValueFromStack(m, index);
            break;
        }
        [[fallthrough]];
    case XML:
    case JSONref:
    case XMLref:
        assignValue(local, m.valueStack[index]);
        break;
    default:
        local.intValue = m.getintfromstack(index);
        break;
    }
}

// The end of a returning frame once its result is placed: arrays of the frame's own locals go with it (a
// returned one becomes the caller's temporary), TRY blocks it left open can no longer take errors, and the
// caller's state comes back.
[[gnu::noinline]] void releaseText(std::string& text) { std::string().swap(text); }

// Closing a frame lets the texts of its own locals (past the parameters) go: nothing reads a local past the
// frames before a declaration has emptied it, and a big text should not outlive its call.
[[gnu::always_inline]] inline void closeFrame(VirtualMachine& m, const CallFrame& frame, int32_t returnedHandle) {
    for (int64_t slot = int64_t{frame.localBase} + std::max(frame.paramCount, 0); slot <= frame.localTop; ++slot) {
        if (!holdsIndex(m.local_stack, slot)) break;
        RuntimeValue& local = m.local_stack[slot];
        if (ZEV_RARELY(!local.text.empty())) {
            m.textWritten(local);
            releaseText(local.text);
        }
        if (local.type != ARRAY || !isValidIndex(m.User_arrays, local.intValue)) continue;
        if (local.intValue == returnedHandle) m.User_arrays[local.intValue].temporary = true;
        else m.freeUserArray(local.intValue);
    }
    while (m.tryIndex >= 0 && m.tryFrames[m.tryIndex].frameIndex >= m.frameIndex) --m.tryIndex;
    m.pc = frame.returnPc;
    if (frame.callerPackage != nullptr && frame.callerPackage != m.currentPackage)
        m.currentPackage = frame.callerPackage;
    m.localTop = frame.localBase - 1;
    --m.frameIndex;
}

// RETURN of a nested frame; the caller's state comes back. Returns false for frame 0 (the run ends).
void returnFromFrame(VirtualMachine& m, int32_t operandCount, int32_t results, int32_t pc) {
    CallFrame& frame = m.callFrames[m.frameIndex];
    const int32_t d = m.rsp;
    const bool carries = operandCount > 0 && results != 0;
    int32_t returnedHandle = -1;
    if (carries) {
        m.checkStackDepth(1, pc);
        const int32_t target = d - frame.paramCount - results + 1;
        if (target != d) {
            checkStackSlot(m.valueStack, target);
            if (target >= 0 && target < d) assignReturned(m.valueStack[target], m.valueStack[d]);
            else m.setStackValue(target, m.valueStack[d]);
        }
        m.rsp = target;
        if (m.valueStack[target].type == ARRAY) returnedHandle = m.valueStack[target].intValue;
        if (isReferenceTag(m.valueStack[target].type)) detachReturnedReference(m, frame, m.valueStack[target]);
    } else {
        const int32_t lowered = d - frame.paramCount;
        if (lowered < -1) m.checkStackDepth(frame.paramCount, pc);
        m.rsp = lowered;
    }
    if (m.rsp >= 0 && !holdsIndex(m.valueStack, m.rsp)) throwStackPointer(pc, m);  // a damaged count
    const int32_t counted = operandCount > 0 ? results : 0;
    const int64_t expected = int64_t{frame.savedRsp} - frame.paramCount + counted;
    if (m.rsp != expected) {
        consoleOutput << "\nWarning, stack at return did not comply with return value count: " << counted << "/"
                      << expected;
        consoleOutput << "\nPC: " << pc << " SP: " << m.rsp << "\n";
    }
    closeFrame(m, frame, returnedHandle);
}

// returnFromFrame of a nested frame in the state the compiler leaves it: no result, or one result on top that
// is no array, with the stack at the height ENTER saw plus that result. Returns false, having changed
// nothing, in any other state, which returnFromFrame then takes with its checks and its warning.
[[gnu::always_inline]] inline bool returnQuickly(VirtualMachine& m, int32_t results) {
    const CallFrame& frame = m.callFrames[m.frameIndex];
    const int32_t d = m.rsp;
    const int32_t paramCount = frame.paramCount;
    if (paramCount < 0 || d < 0 || !holdsIndex(m.valueStack, d)) return false;
    const int32_t lowered = d - paramCount;  // the first argument's slot, or -1 below an empty stack
    if (results == 1) {
        RuntimeValue& top = m.valueStack[d];
        if (lowered < 0 || top.type == ARRAY || isReferenceTag(top.type) ||
            int64_t{lowered} != int64_t{frame.savedRsp} - paramCount + 1)
            return false;
        if (lowered != d) assignReturned(m.valueStack[lowered], top);
        m.rsp = lowered;
    } else {
        if (results != 0 || lowered < -1 || int64_t{lowered} != int64_t{frame.savedRsp} - paramCount) return false;
        m.rsp = lowered;
    }
    closeFrame(m, frame, -1);
    return true;
}

struct PendingCall {
    int32_t returnPc = 0;
    int32_t argCount = 0;
    LoadedPackage* callerPackage = nullptr;
};

void enterFrame(VirtualMachine& m, const PendingCall& pending, int32_t nameIndex, int32_t paramCount, int32_t pc) {
    if (paramCount < 0) throwArrayCheckError(paramCount, pc);
    if (m.frameIndex + 1 >= maxCallDepth)
        throw std::runtime_error("Call depth limit of " + std::to_string(maxCallDepth) + " exceeded");
    ++m.frameIndex;
    CallFrame frame;
    frame.returnPc = pending.returnPc;
    frame.argCount = pending.argCount;
    frame.callerPackage = pending.callerPackage;
    frame.paramBase = m.rsp - pending.argCount + 1;
    frame.savedRsp = m.rsp;
    frame.localBase = m.localTop + 1;
    frame.localTop = frame.localBase - 1;
    frame.nameIndex = nameIndex;
    frame.paramCount = paramCount;
    frame.serial = 0;  // given when a reference to one of its locals is made
    if (holdsIndex(m.callFrames, m.frameIndex)) m.callFrames[m.frameIndex] = frame;
    else m.callFrames.push_back(frame);
}

// enterFrame into a frame record that an earlier call of the run already made (the records are kept when
// their frames close). Returns false, having changed nothing, in any other case, which enterFrame takes.
[[gnu::always_inline]] inline bool enterQuickly(VirtualMachine& m, const PendingCall& pending, int32_t nameIndex,
                                                int32_t paramCount) {
    const int32_t depth = m.frameIndex + 1;
    if (paramCount < 0 || depth >= maxCallDepth || !holdsIndex(m.callFrames, depth)) return false;
    CallFrame& frame = m.callFrames[static_cast<size_t>(depth)];
    frame.returnPc = pending.returnPc;
    frame.paramBase = m.rsp - pending.argCount + 1;
    frame.savedRsp = m.rsp;
    frame.localBase = m.localTop + 1;
    frame.localTop = m.localTop;
    frame.nameIndex = nameIndex;
    frame.paramCount = paramCount;
    frame.argCount = pending.argCount;
    frame.callerPackage = pending.callerPackage;
    frame.serial = 0;  // given when a reference to one of its locals is made
    m.frameIndex = depth;
    return true;
}

// DECL n, type; LDPARX n of a number, flag or text argument passed with the declared type, into a slot without a
// document: the local empty of its type, then the argument's field (a text copied once, into the local's own
// buffer, so what the cuts learnt of the text it held before goes).
[[gnu::always_inline]] inline void declareParameter(VirtualMachine& m, RuntimeValue& local,
                                                    const RuntimeValue& argument) {
    local.type = argument.type;
    if (ZEV_RARELY(argument.type == STRING)) {
        m.textWritten(local);
        local.intValue = 0;
        local.longValue = 0;
        local.doubleValue = 0.0;
        local.text = argument.text;
        return;
    }
    local.text.clear();
    if (argument.type == DOUBLE) {
        local.intValue = 0;
        local.longValue = 0;
        local.doubleValue = argument.doubleValue;
    } else {
        local.intValue = argument.type == LONG ? 0 : argument.intValue;
        local.longValue = argument.type == LONG ? argument.longValue : 0;
        local.doubleValue = 0.0;
    }
}

// Whether each of the count arguments (1 to 4) that a joined call passes has its parameter's declared type
// (types holds one a byte).
[[gnu::always_inline]] inline bool argumentsOfTypes(const RuntimeValue* passed, uint32_t types, int32_t count) {
    static_assert(maxLeafDepth == 4);
    bool fit = true;
    switch (count) {
    case 4: fit &= static_cast<uint32_t>(passed[3].type) == types >> 24; [[fallthrough]];
    case 3: fit &= static_cast<uint32_t>(passed[2].type) == ((types >> 16) & 0xff); [[fallthrough]];
    case 2: fit &= static_cast<uint32_t>(passed[1].type) == ((types >> 8) & 0xff); [[fallthrough]];
    case 1: return fit && static_cast<uint32_t>(passed[0].type) == (types & 0xff);
    default: return false;
    }
}

// The parameters a joined call declares (count of them, or N when N is not 0): where every argument has its
// parameter's declared type (types holds one a byte) and no local's slot holds a document, each local is
// declared and loaded as DECL and LDPARX make it; otherwise nothing changes and the result is false.
template <int N>
[[gnu::always_inline]] inline bool parametersFit(VirtualMachine& m, RuntimeValue* locals, const RuntimeValue* passed,
                                                 uint32_t types, int32_t count) {
    const int32_t declared = N != 0 ? N : count;
    bool fit = argumentsOfTypes(passed, types, declared);
    for (int32_t n = 0; n < declared; ++n) fit &= locals[n].payload == nullptr;
    if (ZEV_RARELY(!fit)) return false;
    for (int32_t n = 0; n < declared; ++n) declareParameter(m, locals[n], passed[n]);
    return true;
}

// The frame record of a joined call at depth, as ENTER makes it, made the running one; rsp: the stack's top at
// the call, calleeBase and lastSlot: the callee's first and last local.
[[gnu::always_inline]] inline void recordJoinedFrame(VirtualMachine& m, const DecodedStep& step, int32_t depth,
                                                     int32_t rsp, int64_t calleeBase, int32_t lastSlot) {
    CallFrame& frame = m.callFrames[static_cast<size_t>(depth)];
    frame.returnPc = step.after;
    frame.paramBase = rsp - step.pushed + 1;
    frame.savedRsp = rsp;
    frame.localBase = static_cast<int32_t>(calleeBase);
    frame.localTop = lastSlot;
    frame.nameIndex = step.a;
    frame.paramCount = step.b;
    frame.argCount = step.pushed;
    frame.callerPackage = m.currentPackage;
    frame.serial = 0;  // given when a reference to one of its locals is made
    m.frameIndex = depth;
    m.localTop = lastSlot;
}

// DECL n, type of a number, flag, text or date local into a slot already made that holds no document, the next of
// the running frame: what declareLocal does then, without its other cases. False, having changed nothing, in any
// other case.
[[gnu::always_inline]] inline bool declareLocalQuickly(VirtualMachine& m, int32_t n, var_types type) {
    if (type == ARRAY || type == CONTAINER || type == XML || type == JSON || m.frameIndex < 0) return false;
    CallFrame& frame = m.callFrames[static_cast<size_t>(m.frameIndex)];
    const int32_t slot = m.localTop + 1;
    if (int64_t{frame.localBase} + n != slot || !holdsIndex(m.local_stack, slot)) return false;
    RuntimeValue& local = m.local_stack[static_cast<size_t>(slot)];
    if (local.payload != nullptr) return false;
    m.localTop = slot;
    frame.localTop = slot;
    local.type = type;
    local.text.clear();
    local.longValue = 0;
    local.doubleValue = 0.0;
    local.intValue = 0;
    return true;
}

// DECL / DECLP: the next local of the frame, empty of its type (an array local gets a new user array).
void declareLocal(VirtualMachine& m, int32_t n, var_types type, int32_t elementType, bool allocate, int32_t pc) {
    if (declareLocalQuickly(m, n, type)) return;
    if (m.frameIndex < 0) throwArrayCheckError(-1, pc);
    int32_t handle = type == CONTAINER ? -1 : 0;
    if (allocate && type == ARRAY) handle = m.allocateUserArray(elementType, false);
    CallFrame& frame = m.callFrames[m.frameIndex];
    ++m.localTop;
    frame.localTop = m.localTop;
    const int64_t expected = int64_t{frame.localBase} + n;
    if (m.localTop != expected)
        throw std::invalid_argument("Local variable index not equal to variable index " +
                                    std::to_string(m.localTop) + "/" + std::to_string(expected));
    // localTop is set back from call frames by returns and caught errors; where a hostile package leaves it above
    // the slots made so far, the slots up to it are made rather than read past the end.
    if (m.localTop >= static_cast<int32_t>(m.local_stack.size())) m.local_stack.resize(size_t(m.localTop) + 1);
    RuntimeValue& local = m.local_stack[m.localTop];
    m.textWritten(local);
    if (local.payload != nullptr || type == XML || type == JSON) retypeValue(local, type);  // a fresh document
    else local.type = type;
    local.text.clear();
    // An array parameter keeps the element type it was declared with: the caller's array may have another.
    local.longValue = !allocate && type == ARRAY ? elementType : 0;
    local.doubleValue = 0.0;
    local.intValue = handle;
}


void modulo(VirtualMachine& m, int32_t pc) {
    m.checkStackDepth(2, pc);
    RuntimeValue& a = m.valueStack[m.rsp - 1];
    // The divisor counts whole: a float for a float dividend, 64 bits for the others.
    switch (a.type) {
    case DOUBLE: {
        const double n = m.getfloatfromstack(m.rsp);
        if (n == 0.0) throw std::invalid_argument("MOD: division by zero");
        a.doubleValue = std::fmod(a.doubleValue, n);
        // A package compiled when the result was typed INTEGER reads these fields.
        a.longValue = doubleToInt64(a.doubleValue);
        a.intValue = doubleToInt32(a.doubleValue);
        break;
    }
    case LONG: {
        const int64_t n = m.getlongfromstack(m.rsp);
        if (n == 0) throw std::invalid_argument("MOD: division by zero");
        if (a.longValue == INT64_MIN && n == -1) throw std::invalid_argument("MOD: overflow of the lowest value by -1");
        a.longValue %= n;
        a.intValue = static_cast<int32_t>(static_cast<uint64_t>(a.longValue));
        break;
    }
    case INTEGER: {
        const int64_t n = m.getlongfromstack(m.rsp);
        if (n == 0) throw std::invalid_argument("MOD: division by zero");
        if (a.intValue == INT32_MIN && n == -1) throw std::invalid_argument("MOD: overflow of the lowest value by -1");
        a.intValue = static_cast<int32_t>(a.intValue % n);
        break;
    }
    default:
        break;
    }
    --m.rsp;
}

void factorialOfTop(VirtualMachine& m, int32_t pc) {
    m.checkStackDepth(1, pc);
    const double n = std::trunc(m.getfloatfromstack(m.rsp));
    if (n < 0) throw std::invalid_argument("FACT: no factorial of a negative number: " + m.getstringfromstack(m.rsp));
    if (!(n <= maxFactorialArgument))
        throw std::invalid_argument("FACT: " + m.getstringfromstack(m.rsp) + "! does not fit in 64 bits, 20! is the largest");
    RuntimeValue& v = m.valueStack[m.rsp];
    setValueTag(v, LONG);
    v.longValue = factorial(static_cast<int32_t>(n));
}

void repeatText(VirtualMachine& m, int32_t pc) {
    m.checkStackDepth(2, pc);
    const int32_t n = m.getintfromstack(m.rsp);
    --m.rsp;
    std::string& text = m.valueStack[m.rsp].text;
    if (n == 0) {
        text.clear();
        return;
    }
    if (n < 2 || text.empty()) return;
    m.requireTextFits("REPEAT_STR", uint64_t{text.size()} * static_cast<uint64_t>(n));
    const std::string once = text;
    text.reserve(once.size() * static_cast<size_t>(n));
    for (int32_t k = 1; k < n; ++k) text += once;
}

void convertCharset(VirtualMachine& m, bool fromUtf8, int32_t pc) {
    m.checkStackDepth(2, pc);
    const std::string charset = m.valueStack[m.rsp].text;
    std::string& text = m.valueStack[m.rsp - 1].text;
    std::string converted = fromUtf8 ? boost::locale::conv::from_utf(text, charset, boost::locale::conv::skip)
                                     : boost::locale::conv::to_utf<char>(text, charset, boost::locale::conv::skip);
    m.requireTextFits(fromUtf8 ? "FROM_UTF" : "TO_UTF", converted.size());  // up to four bytes a byte
    text = std::move(converted);
    --m.rsp;
}

[[noreturn]] void throwThrown(VirtualMachine& m, int32_t pc) {
    m.checkStackDepth(1, pc);
    const RuntimeValue& v = m.valueStack[m.rsp];
    // A value is thrown as the text string() gives it: a number, flag, date or time; a JSON or XML value or
    // reference (its document's text, not its path). Other kinds keep no text of their own.
    if (v.type == JSON || v.type == JSONref) documents::jsonToString(m);
    else if (v.type == XML || v.type == XMLref) documents::xmlToString(m);
    std::string text;
    if (v.type == STRING) text = v.text;
    else scalarText(v, text);
    throw std::runtime_error("Thrown in: " + m.currentFunctionName() + ":" + text + "\n");
}

void pushLastError(VirtualMachine& m) {
    std::string message =
        m.tryIndex >= 0 ? m.tryFrames[m.tryIndex].lastError : std::string("LAST_ERROR used outside catch block\n");
    RuntimeValue& slot = pushSlot(m);
    setValueTag(slot, STRING);
    slot.text = std::move(message);
}

void openTry(VirtualMachine& m, int32_t tryPc, int32_t catchPc, int32_t endPc) {
    TryFrame frame;
    frame.frameIndex = m.frameIndex;
    frame.retryPc = tryPc + 3;
    frame.catchPc = catchPc;
    frame.endPc = endPc;
    frame.savedRsp = m.rsp;
    ++m.tryIndex;
    if (m.tryIndex < static_cast<int32_t>(m.tryFrames.size())) {
        m.tryFrames[m.tryIndex] = std::move(frame);
    } else {
        m.tryFrames.push_back(std::move(frame));
        m.tryIndex = static_cast<int32_t>(m.tryFrames.size()) - 1;
    }
}

[[gnu::always_inline]] inline void spendJump(VirtualMachine& m) {
    // A run without a step limit (-1) is the usual one.
    if (ZEV_RARELY(m.jumpBudget >= 0) && --m.jumpBudget < 0) {
        m.jumpBudget = 0;
        throw RunAborted("Step limit of the run reached");
    }
}

// A joined call whose callee's expression has run, stopped at the callee's RETURN by the step budget (0 then):
// its frame and parameters are made as the instructions would have left them there, then the budget's error is
// thrown. The machine's state is still the call's: the callee wrote only the slots above the top.
[[noreturn, gnu::noinline, gnu::cold]] void stopAtJoinedReturn(VirtualMachine& m, const DecodedStep& step,
                                                               int32_t returnPc) {
    const int32_t depth = m.frameIndex + 1;
    const int32_t rsp = m.rsp;
    const int64_t calleeBase = int64_t{m.localTop} + 1;
    const int32_t declared = step.loadCount;
    const RuntimeValue* const passed = m.valueStack.data() + (int64_t{rsp} - step.pushed + 1);
    const auto types = static_cast<uint32_t>(step.loopBody);
    if (!holdsIndex(m.callFrames, depth) || !holdsIndex(m.local_stack, calleeBase + declared - 1) ||
        !parametersFit<0>(m, m.local_stack.data() + calleeBase, passed, types, declared)) {
        // A first call at this depth, locals past the slots made or a slot that holds a document: the frame and
        // the parameters as ENTER, DECL and LDPARX make them.
        const int32_t enterPc = step.next - 3;
        const PendingCall pending{step.after, step.pushed, m.currentPackage};
        enterFrame(m, pending, step.a, step.b, enterPc);
        for (int32_t n = 0; n < declared; ++n) {  // DECL n, type at the body's 5 n, its LDPARX n 3 words on
            const int32_t declarationPc = step.next + 5 * n;
            declareLocal(m, n, static_cast<var_types>((types >> (8 * n)) & 0xff), NOT_DEFINED, true, declarationPc);
            loadParameter(m, n, declarationPc + 3);
        }
    } else {
        recordJoinedFrame(m, step, depth, rsp, calleeBase, static_cast<int32_t>(calleeBase + declared - 1));
    }
    m.rsp = rsp + 1;
    m.pc = returnPc;
    spendJump(m);
    throw std::logic_error("a spent step budget");  // spendJump has thrown: the budget is 0
}

// The message a caught exception hands to the TRY search or the error result.
std::string systemErrorMessage(const std::system_error& error, int32_t pc) {
    return "ERROR: " + std::string(error.code().category().name()) + ":" + std::to_string(error.code().value()) +
           "\n" + error.code().message() + "\n" + error.what() + "(pc:" + std::to_string(pc) + ")";
}

std::string generalErrorMessage(const std::exception& error, int32_t pc) {
    const std::string text = error.what();
    const std::string prefix = text.find("ERROR - Exception: ") == std::string::npos ? "ERROR - Exception: " : "";
    return prefix + text + "(pc:" + std::to_string(pc) + ")" + "\n";
}

void setTextResult(RuntimeValue& result, const std::string& text) {
    RuntimeValue value(STRING);
    value.text = text;
    result = std::move(value);
}

// The run's result, a copy of the top value by the copy rules (result = top); a number, flag, date or handle
// into a result that holds no text or document is written in place, and a text is taken from the top slot,
// which the run leaves for good, as a popped text is (takePoppedText).
[[gnu::always_inline]] inline void copyResult(RuntimeValue& result, RuntimeValue& top) {
    if (top.type == STRING && result.payload == nullptr) {
        result.type = STRING;
        takePoppedText(result.text, top.text);
        result.intValue = 0;
        result.longValue = 0;
        result.doubleValue = 0.0;
        return;
    }
    if (result.payload != nullptr || !result.text.empty() || carriesText(top.type)) {
        result = top;
        return;
    }
    result.type = top.type;
    const bool isDouble = top.type == DOUBLE;
    result.intValue = isDouble ? 0 : top.intValue;
    result.longValue = isDouble ? 0 : top.longValue;
    result.doubleValue = isDouble ? top.doubleValue : 0.0;
}

}  // namespace

#if ZEV_COMPUTED_GOTO && !defined(__clang__)
#define ZEV_RUN_LOOP_FUNCTION [[gnu::noinline, gnu::noclone]]
#elif ZEV_COMPUTED_GOTO
#define ZEV_RUN_LOOP_FUNCTION [[gnu::noinline]]
#else
#define ZEV_RUN_LOOP_FUNCTION
#endif

ZEV_RUN_LOOP_FUNCTION RuntimeValue& runFunction(VirtualMachine& machine, RuntimeValue& result,
                                                FunctionLocation function, void* environment) {
    VirtualMachine& m = machine;
    m.hostEnvironment = environment;
    if (function.packageIndex < 0 || function.packageIndex >= static_cast<int32_t>(loadedPackages.size()) ||
        function.functionIndex < 0 ||
        function.functionIndex >= static_cast<int32_t>(loadedPackages[function.packageIndex].functions.size())) {
        setTextResult(result, "Function  not found");
        return result;
    }
    LoadedPackage& package = loadedPackages[function.packageIndex];
    const label& entry = package.functions[function.functionIndex];
    if (package.code.empty()) {
        setTextResult(result, "Function " + entry.name + " Not initialized correctly");
        return result;
    }
    m.currentPackage = &package;
    PendingCall pending{0, m.rsp + 1, nullptr};

    int32_t pc = entry.entry_point;
    const int16_t* code = nullptr;
    const DecodedStep* steps = nullptr;
    const ExpressionStep* expressions = nullptr;  // the callees' expressions that calls run whole
    const RuntimeValue* packageNumbers = nullptr;  // the number pool as LDNUM pushes it
    const DecodedStep* step = nullptr;
    int32_t codeSize = 0;
    int32_t localBase = 0;
    int32_t localLimit = 0;
    int op = 0;
    int32_t returnResults = 0;  // the result count of the RETURN being run
    // The joined operation's loads, the stack's top before them and the right operand's slot; an operation whose
    // value the next one takes with one load of its own leaves them placed for it.
    int operationLoads = 0;
    int32_t operationTop = 0;
    RuntimeValue* operationRight = nullptr;
    // a = a + b (STEP_LOCALS_ADD) leaves the two values its loads wrote above the top. Only the steps of a loop
    // around such sums run while they are not yet written (deferringTable: sums, a = a + c, the loop's step and
    // its counted round). None of them looks there, grows the stack or the locals, or changes a local's long
    // field, and none moves the top but a counted loop's end and a loop's step run alone, which write them first:
    // a sum after them takes the two slots above the top it finds. Every other step, an error caught and the
    // run's end write them first too (WRITE_DEFERRED), so what a PUSH or anything else finds there is what the
    // plain instructions left. deferredSlots: the two slots (there, holding no document), null when nothing is
    // deferred; the last sum, b's value then and the step that names the two locals.
#if ZEV_COMPUTED_GOTO
    RuntimeValue* deferredSlots = nullptr;
    const DecodedStep* deferredStep = nullptr;
    int32_t deferredSum = 0;
    int32_t deferredRight = 0;
#endif

    // Below wholeLimit every instruction's three possible operands lie inside the code; only the last words
    // need the exact checks.
    int32_t wholeLimit = 0;
#define LOAD_PACKAGE()                                                        \
    do {                                                                      \
        LoadedPackage& loaded = *m.currentPackage;                            \
        if (loaded.steps.size() != loaded.code.size()) decodePackageSteps(loaded); \
        code = loaded.code.data();                                            \
        steps = loaded.steps.data();                                          \
        expressions = loaded.expressionSteps.data();                          \
        packageNumbers = loaded.numberValues.data();                          \
        codeSize = static_cast<int32_t>(loaded.code.size());                  \
        wholeLimit = codeSize > 3 ? codeSize - 3 : 0;                         \
    } while (0)
    // localLimit: how many local slots from localBase on lie in local_stack (0 without a frame). The slots
    // only grow (DECL), so a limit read earlier in the frame never admits a slot that is not there.
    // m.frameLocals: local 0's address, set wherever localLimit is; the slots move only where they grow (a DECL,
    // a parameter's slot appended), and both set them again there.
#define LOAD_FRAME()                                                                                       \
    do {                                                                                                   \
        localBase = m.frameIndex >= 0 ? m.callFrames[m.frameIndex].localBase : 0;                          \
        const int64_t slots = static_cast<int64_t>(m.local_stack.size()) - localBase;                      \
        localLimit = m.frameIndex < 0 || slots < 0 ? 0 : slots > INT32_MAX ? INT32_MAX : static_cast<int32_t>(slots); \
        m.frameLocals = m.local_stack.data() + (localLimit > 0 ? localBase : 0);                           \
    } while (0)
    // Local n of the frame for a joined step, or null when the plain instruction has to report it.
#define JOINED_LOCAL(n) joinedLocal(m.frameLocals, localLimit, n)

    LOAD_PACKAGE();
    // The start time is read by USEC alone; while no decoded code holds one (this package was decoded just
    // above, and the plug-in installs nothing while a function runs), the clock is left alone.
    m.runStart = decodedCodeReadsRunClock.load(std::memory_order_relaxed) ? std::chrono::steady_clock::now()
                                                                          : notTakenRunStart;

#if ZEV_COMPUTED_GOTO
    // The jump tables are filled by the first run of the process and shared by every later one: filling them
    // costs more than a short call. The labels' addresses hold for every run because this function is never
    // inlined or cloned. While values are deferred, dispatch goes through deferringTable: the loop's own steps as
    // in table, every other step by way of the writes (writeDeferred).
    static void* table[stepKindCount];
    static void* deferringTable[stepKindCount];
    static std::atomic<bool> tableFilled{false};
    if (!tableFilled.load(std::memory_order_acquire)) {
        static std::mutex tableFilling;
        const std::lock_guard<std::mutex> lock(tableFilling);
        if (!tableFilled.load(std::memory_order_relaxed)) {
            for (int i = 0; i <= lastOpcode; ++i) table[i] = isSteppedOver(i) ? &&op_skip : &&op_unavailable;
#define ZEV_FILL_TABLE(name) table[OP_##name] = &&op_##name;
            ZEV_IMPLEMENTED_OPCODES(ZEV_FILL_TABLE)
#undef ZEV_FILL_TABLE
#define ZEV_FILL_STEP(name) table[name] = &&step_##name;
            ZEV_JOINED_STEPS(ZEV_FILL_STEP)
#undef ZEV_FILL_STEP
            for (int i = 0; i < stepKindCount; ++i) deferringTable[i] = &&writeDeferred;
            for (const int kept : {int{STEP_LOCALS_ADD}, int{STEP_LOCAL_ADD_CONST}, int{STEP_LOOP_STEP},
                                   int{STEP_COUNT_UP_TO_LOCAL}, int{STEP_COUNT_UP_TO_CONSTANT}})
                deferringTable[kept] = table[kept];
            tableFilled.store(true, std::memory_order_release);
        }
    }
    void* const* dispatchTable = table;
#define vmcase(name) op_##name:
#define vmstep(name) step_##name:
#define vmdispatch() goto* dispatchTable[op]
#else
#define vmcase(name) case OP_##name:
#define vmstep(name) case name:
#define vmdispatch() goto dispatch
#endif
    // A joined step whose run-time tests fail runs its first instruction alone.
#define vmplain(name)     \
    do {                  \
        op = OP_##name;   \
        vmdispatch();     \
    } while (0)

    // The decoded step at a pc that the decoding proved inside the code, dispatched.
#define vmgo()                \
    do {                      \
        m.pc = pc;            \
        step = steps + pc;    \
        op = step->kind;      \
        vmdispatch();         \
    } while (0)
    // Fetch the decoded step at pc (checked), then dispatch. The decoding has proved the instruction's
    // operands inside the code (or marked it STEP_TRUNCATED).
#define vmfetch()                                                                                  \
    do {                                                                                           \
        if (static_cast<uint32_t>(pc) >= static_cast<uint32_t>(codeSize)) throwArrayCheckError(pc, pc); \
        vmgo();                                                                                    \
    } while (0)
    // After a case that placed pc itself: the next instruction. Every push stores its value, so rsp stays
    // below the stack's size; the cases that move rsp without storing (PUSH, POP) check it themselves.
#define vmjump() vmfetch()
    // After a joined assignment marked with the loop's step behind it (relation 1): that step runs at once,
    // without a fetch; one marked with a JMP behind it (push 1) runs the jump; otherwise the next step is fetched.
#define continueIntoLoopStep()                                                                     \
    do {                                                                                           \
        if (step->relation != 0) {                                                                 \
            step = steps + pc;                                                                     \
            op = step->kind;                                                                       \
            vmdispatch();                                                                          \
        }                                                                                          \
        if (step->push != 0) { /* the JMP at pc runs in the same step; its target is in the code */ \
            m.pc = pc;                                                                             \
            spendJump(m);                                                                          \
            pc = step->after;                                                                      \
            vmgo();                                                                                \
        }                                                                                          \
        vmjump();                                                                                  \
    } while (0)
    // An operation's test decided (FOLLOW_TEST, FOLLOW_TEST_JUMP): on at next when it holds, else at after, where
    // a JMP to loopBody runs in the same step; the decoding proved these inside the code.
#define FINISH_OPERATION_TEST(holds)                                                               \
    do {                                                                                           \
        if (holds) {                                                                               \
            pc = step->next;                                                                       \
            vmgo();                                                                                \
        }                                                                                          \
        pc = step->after;                                                                          \
        if (step->loopLocal == FOLLOW_TEST_JUMP) {                                                 \
            m.pc = pc;                                                                             \
            spendJump(m);                                                                          \
            pc = step->loopBody;                                                                   \
        }                                                                                          \
        vmgo();                                                                                    \
    } while (0)
    // An operation's store done (FOLLOW_STORE, FOLLOW_STORE_JUMP): on at next, or at the target of the JMP there,
    // which runs in the same step; both lie inside the code.
#define FINISH_OPERATION_STORE()                                                                   \
    do {                                                                                           \
        pc = step->next;                                                                           \
        if (step->loopLocal == FOLLOW_STORE_JUMP) {                                                \
            m.pc = pc;                                                                             \
            spendJump(m);                                                                          \
            pc = step->after;                                                                      \
            vmgo();                                                                                \
        }                                                                                          \
        vmgo();                                                                                    \
    } while (0)
    // After an operation or loads that left their values pushed for the operation or the call at pc (marked
    // FOLLOW_PUSH_TO_OPERATION / FOLLOW_PUSH_TO_CALL): that step runs at once, without a fetch.
#define continueIntoTaker()                                                                        \
    do {                                                                                           \
        if (step->loopLocal == FOLLOW_PUSH_TO_OPERATION) {                                         \
            step = steps + pc;                                                                     \
            m.pc = pc;                                                                             \
            if (step->kind == STEP_DOUBLE_OPERATION) {                                             \
                op = STEP_DOUBLE_OPERATION;                                                        \
                goto joinedDoubleOperation;                                                        \
            }                                                                                      \
            op = STEP_OPERATION;                                                                   \
            goto joinedOperation;                                                                  \
        }                                                                                          \
        if (step->loopLocal == FOLLOW_PUSH_TO_CALL) {                                              \
            step = steps + pc;                                                                     \
            m.pc = pc;                                                                             \
            op = STEP_CALL_ENTER;                                                                  \
            goto joinedCallEnter;                                                                  \
        }                                                                                          \
        vmgo();                                                                                    \
    } while (0)
#define CHECK_STACK_POINTER()                                                                      \
    do {                                                                                           \
        if (m.rsp >= static_cast<int32_t>(m.valueStack.size())) {                                  \
            pc += step->count + 1; /* the check comes after the advance */                         \
            throwStackPointer(pc, m);                                                              \
        }                                                                                          \
    } while (0)
    // The usual end of a case: advance over the instruction and its operands.
#define vmbreak()              \
    do {                       \
        pc += step->count + 1; \
        vmjump();              \
    } while (0)
    // Operand i (1 to 3) of the current instruction, read in place: the fetch has checked the operands the
    // word announces; a case that reads more requires them first.
#define OPERAND(i) (code[pc + (i)])
    // After a loop test that holds: the step value a for loop pushes before its body (LDINT or a parsed
    // LDNUM), pushed in the same step.
#define JOIN_STEP_PUSH()                                                                                   \
    do {                                                                                                   \
        if (static_cast<uint32_t>(pc) < static_cast<uint32_t>(wholeLimit)) {                               \
            if (code[pc] == makeInstructionWord(OP_LDINT, 1)) {                                            \
                const int32_t step = code[pc + 1];                                                         \
                pc += 2;                                                                                   \
                RuntimeValue& pushed = pushSlot(m);                                                        \
                setValueTag(pushed, INTEGER);                                                              \
                pushed.intValue = step;                                                                    \
            } else if (code[pc] == makeInstructionWord(OP_LDNUM, 1) &&                                     \
                       static_cast<uint32_t>(code[pc + 1]) < m.currentPackage->numberValues.size()) {      \
                const RuntimeValue& step = m.currentPackage->numberValues[static_cast<uint16_t>(code[pc + 1])]; \
                pc += 2;                                                                                   \
                assignScalar(pushSlot(m), step);                                                           \
            }                                                                                              \
        }                                                                                                  \
    } while (0)
#define REQUIRE_OPERANDS(k)                                                             \
    do {                                                                                \
        if (pc + (k) >= codeSize) throwArrayCheckError(int64_t{pc} + (k), pc);          \
    } while (0)
#define STACK m.valueStack
#define DEPTH(n) m.checkStackDepth((n), pc)
    // The deferred values written as the plain loads and ADD_II write them.
#if ZEV_COMPUTED_GOTO
#define WRITE_DEFERRED()                                                                           \
    do {                                                                                           \
        if (deferredSlots != nullptr) {                                                            \
            deferredSlots[0].type = INTEGER;                                                       \
            deferredSlots[0].intValue = deferredSum;                                               \
            deferredSlots[0].longValue = m.frameLocals[deferredStep->a].longValue;                 \
            deferredSlots[1].type = INTEGER;                                                       \
            deferredSlots[1].intValue = deferredRight;                                             \
            deferredSlots[1].longValue = m.frameLocals[deferredStep->b].longValue;                 \
            deferredSlots = nullptr;                                                               \
            dispatchTable = table;                                                                 \
        }                                                                                          \
    } while (0)
#else
#define WRITE_DEFERRED() ((void)0)
#endif

    for (;;) {
        try {
            vmjump();
#if !ZEV_COMPUTED_GOTO
        dispatch:
            switch (op) {
#endif
            // The joined steps. Each tests first what only the run knows and runs its first instruction alone
            // when a test fails; past the tests nothing can fail.
            vmstep(STEP_TRUNCATED) {
                throwArrayCheckError(int64_t{pc} + step->count, pc);
            }
            // The push of a loop's step after a test that holds.
#define PUSH_LOOP_STEP()                                                                        \
    do {                                                                                        \
        if (step->push == PUSH_NUMBER_INTEGER) {                                                \
            RuntimeValue& pushed = pushSlot(m);                                                 \
            setNumberTag(pushed, INTEGER);                                                      \
            pushed.intValue = step->pushed;                                                     \
            pushed.longValue = step->pushed;                                                    \
        } else if (step->push == PUSH_INTEGER) {                                                \
            RuntimeValue& pushed = pushSlot(m);                                                 \
            setNumberTag(pushed, INTEGER);                                                      \
            pushed.intValue = step->pushed;                                                     \
        } else if (step->push == PUSH_NUMBER) {                                                 \
            assignScalar(pushSlot(m), m.currentPackage->numberValues[step->pushed]);            \
        }                                                                                       \
    } while (0)
    // A loop's test decided: past the loop, or its step pushed and on into the body (or the whole loop).
#define FINISH_LOOP_TEST(holds)                                                                 \
    do {                                                                                        \
        if (!(holds)) {                                                                         \
            pc = step->after;                                                                   \
            vmjump();                                                                           \
        }                                                                                       \
        PUSH_LOOP_STEP();                                                                       \
        if (step->wholeLoop != 0) goto wholeLoop;                                               \
        pc = step->next;                                                                        \
        vmjump();                                                                               \
    } while (0)
#define CHECK_LOOP_STEP()                                                                       \
    do {                                                                                        \
        if (step->push == PUSH_NUMBER &&                                                        \
            !holdsIndex(m.currentPackage->numberValues, step->pushed))                          \
            vmplain(LDVARL);                                                                    \
    } while (0)
            vmstep(STEP_LOCALS_SKIP)
            joinedLocalsSkip: {
                const RuntimeValue* left = JOINED_LOCAL(step->a);
                const RuntimeValue* right = JOINED_LOCAL(step->b);
                if (left == nullptr || right == nullptr || left->type != right->type) vmplain(LDVARL);
                CHECK_LOOP_STEP();
                bool holds = false;
                if (left->type == INTEGER) {
                    holds = maskHolds(step->mask, left->intValue, right->intValue);
                } else switch (left->type) {
                case BOOL:
                    holds = maskHolds(step->mask, left->intValue, right->intValue);
                    break;
                case DOUBLE:
                    holds = relationHolds(step->relation, left->doubleValue, right->doubleValue);
                    break;
                case LONG:
                case DATE:
                case TIME:
                case TIMESTAMP:
                    holds = maskHolds(step->mask, left->longValue, right->longValue);
                    break;
                default:
                    vmplain(LDVARL);
                }
                FINISH_LOOP_TEST(holds);
            }
            vmstep(STEP_LOCAL_CONST_SKIP)
            joinedLocalConstSkip: {
                const RuntimeValue* local = JOINED_LOCAL(step->a);
                if (local == nullptr || local->type != INTEGER) vmplain(LDVARL);
                CHECK_LOOP_STEP();
                FINISH_LOOP_TEST(maskHolds(step->mask, local->intValue, int32_t{step->b}));
            }
#undef PUSH_LOOP_STEP
#undef FINISH_LOOP_TEST
#undef CHECK_LOOP_STEP
            // A loop whose body is one a = a + c of a local that is neither its counter nor its bound, after
            // its test held and its step was pushed: the rounds of the body, the loop's step with its jump back
            // and the test run here with the counter, the sum and the step budget in registers. What the plain
            // steps test on every round cannot change inside the loop (the locals' slots and INTEGER tags, the
            // pushed step), so it is tested once; the pushed slot holds the same value on every round.
            wholeLoop: {
                const DecodedStep& body = steps[step->next];
                const DecodedStep& back = steps[body.next];
                RuntimeValue* counter = JOINED_LOCAL(step->a);
                RuntimeValue* sum = JOINED_LOCAL(body.a);
                const RuntimeValue* bound = step->kind == STEP_LOCALS_SKIP ? JOINED_LOCAL(step->b) : nullptr;
                if (sum == nullptr || sum->type != INTEGER || counter->type != INTEGER) {
                    pc = step->next;
                    vmjump();
                }
                const auto increment = static_cast<uint32_t>(STACK[m.rsp].intValue);
                const auto addend = static_cast<uint32_t>(int32_t{body.b});
                const int32_t limit = bound != nullptr ? bound->intValue : int32_t{step->b};
                const uint8_t mask = step->mask;
                auto i = static_cast<uint32_t>(counter->intValue);
                auto s = static_cast<uint32_t>(sum->intValue);
                int64_t budget = m.jumpBudget;
                bool spent = false;
                for (;;) {
                    s += addend;
                    i += increment;
                    if (budget == 0) {  // the jump back finds the budget spent
                        spent = true;
                        break;
                    }
                    if (budget > 0) --budget;
                    if (!maskHolds(mask, static_cast<int32_t>(i), limit)) break;
                }
                sum->intValue = static_cast<int32_t>(s);
                counter->intValue = static_cast<int32_t>(i);
                --m.rsp;
                m.jumpBudget = budget;
                if (spent) {
                    pc = back.next;
                    m.pc = pc;
                    spendJump(m);
                }
                pc = step->after;
                vmjump();
            }
            vmstep(STEP_LOCAL_CONST_TEST) {
                const RuntimeValue* local = JOINED_LOCAL(step->a);
                if (local == nullptr || local->type != INTEGER) vmplain(LDVARL);
                if (maskHolds(step->mask, local->intValue, int32_t{step->b})) {
                    pc = step->next;
                    vmjump();
                }
                pc = step->after;
                if (step->push != 0) {  // the JMP there runs in the same step
                    m.pc = pc;
                    spendJump(m);
                    pc = step->pushed;
                }
                vmgo();  // the JMP and its target lie in the code
            }
            vmstep(STEP_LOCAL_ADD_CONST) {
                RuntimeValue* local = JOINED_LOCAL(step->a);
                if (local == nullptr || local->type != INTEGER) vmplain(LDVARL);
                local->intValue =
                    static_cast<int32_t>(static_cast<uint32_t>(local->intValue) + static_cast<uint32_t>(int32_t{step->b}));
                pc += 7;  // next, past the seven words
                continueIntoLoopStep();
            }
            // a = a + b of two INTEGER locals. The two values the plain instructions leave above the stack's top
            // are written as they write them, but not at once: only when a step comes that could see them (see
            // deferredSlots), so a loop over such sums writes them once, at its end.
            vmstep(STEP_LOCALS_ADD) {
                // loopLocal is the higher of the two locals: one test finds both in the frame.
                if (static_cast<uint32_t>(step->loopLocal) >= static_cast<uint32_t>(localLimit)) vmplain(LDVARL);
                RuntimeValue* local = m.frameLocals + step->a;
                const RuntimeValue* other = m.frameLocals + step->b;
                if (local->type != INTEGER || other->type != INTEGER) vmplain(LDVARL);
#if ZEV_COMPUTED_GOTO
                // The first sum checks the slots; while they are deferred nothing else runs on them.
                if (deferredSlots == nullptr) {
                    if (m.rsp < -1) vmplain(LDVARL);
                    RuntimeValue* const slots = STACK.data() + (m.rsp + 1);
                    if (ZEV_RARELY(STACK.data() + STACK.size() - slots < 2 || slots[0].payload != nullptr ||
                                   slots[1].payload != nullptr))
                        vmplain(LDVARL);
                    deferredSlots = slots;
                    dispatchTable = deferringTable;
                }
                // The sum is made past that check, so that the loop's value waits in a register, not on the
                // machine stack across the first sum's way.
                const auto value = static_cast<int32_t>(static_cast<uint32_t>(local->intValue) +
                                                        static_cast<uint32_t>(other->intValue));
                deferredStep = step;
                deferredSum = value;
                deferredRight = other->intValue;
                local->intValue = value;
#else
                // The two slots above the top, compared as addresses: the stack's end is at hand, its size not.
                if (m.rsp < -1) vmplain(LDVARL);
                RuntimeValue* const above = STACK.data() + (m.rsp + 1);
                if (ZEV_RARELY(STACK.data() + STACK.size() - above < 2 || above[0].payload != nullptr ||
                               above[1].payload != nullptr))
                    vmplain(LDVARL);
                const auto value = static_cast<int32_t>(static_cast<uint32_t>(local->intValue) +
                                                        static_cast<uint32_t>(other->intValue));
                RuntimeValue& sum = above[0];
                RuntimeValue& right = above[1];
                right.type = INTEGER;
                right.intValue = other->intValue;
                right.longValue = other->longValue;
                sum.type = INTEGER;
                sum.intValue = value;
                sum.longValue = local->longValue;
                local->intValue = value;
#endif
                // next is always past the seven words: added, not loaded, the next step's address waits on no load.
                pc += 7;
                continueIntoLoopStep();
            }
            vmstep(STEP_LOCAL_CONST_ARITH) {
                const RuntimeValue* local = JOINED_LOCAL(step->a);
                if (local == nullptr || local->type != INTEGER) vmplain(LDVARL);
                const auto x = static_cast<uint32_t>(local->intValue);
                const auto y = static_cast<uint32_t>(int32_t{step->b});
                const auto value = static_cast<int32_t>(step->relation == OP_ADD_II ? x + y : x - y);
                RuntimeValue& pushed = pushSlot(m);
                setNumberTag(pushed, INTEGER);
                pushed.intValue = value;
                pc += 5;  // next, past the five words
                vmjump();
            }
            // A counted loop's step (relation 2: the bound a local, 3: a constant) with its jump back and
            // the test: the step value stays in its slot, which the pop and the test's push would leave as it
            // is but for its value (and long field), written again; its tag is INTEGER already. What the plain
            // steps could fail on (a slot past the frame, a tag, the budget running out at the jump) sends it the
            // plain way below.
            // One round of a counted loop; its kind gives the bound's form (a local or the constant b), the test of
            // value against limit and whether the step value carries its long field too (a number-pool INTEGER).
            // The compiler's loop, counting up by a number-pool step, has a kind of its own that fixes all three.
#define COUNTED_LOOP_ROUND(boundIsLocal, holds, stepCarriesLong)                                             \
    do {                                                                                                     \
        const int32_t top = m.rsp;                                                                           \
        const int64_t budget = m.jumpBudget;                                                                 \
        if (ZEV_USUALLY(static_cast<uint32_t>(step->loopLocal) < static_cast<uint32_t>(localLimit) &&       \
                        top >= 0 && budget != 0)) {                                                          \
            RuntimeValue* const locals = m.frameLocals;                                                      \
            RuntimeValue& counter = locals[step->a];                                                         \
            RuntimeValue& pushedStep = STACK[top];                                                           \
            /* a constant bound has only the counter's tag to test */                                        \
            const RuntimeValue& bound = (boundIsLocal) ? locals[step->b] : counter;                          \
            if (ZEV_USUALLY(counter.type == INTEGER && bound.type == INTEGER && pushedStep.type == INTEGER)) {  \
                const auto value = static_cast<int32_t>(static_cast<uint32_t>(pushedStep.intValue) +          \
                                                        static_cast<uint32_t>(counter.intValue));            \
                counter.intValue = value;                                                                    \
                /* read after the store, as the loop's test does: the bound may be the counter */            \
                const int32_t limit = (boundIsLocal) ? bound.intValue : int32_t{step->b};                    \
                if (budget > 0) m.jumpBudget = budget - 1;                                                   \
                if (ZEV_USUALLY(holds)) {                                                                    \
                    pushedStep.intValue = step->pushed;                                                      \
                    if (stepCarriesLong) pushedStep.longValue = step->pushed;                                \
                    pc = step->loopBody;                                                                     \
                    vmgo();                                                                                  \
                }                                                                                            \
                WRITE_DEFERRED();                                                                            \
                m.rsp = top - 1;                                                                             \
                pc = steps[step->after].after;                                                               \
                vmjump();                                                                                    \
            }                                                                                                \
        }                                                                                                    \
    } while (0)
            vmstep(STEP_COUNT_UP_TO_LOCAL) {
                COUNTED_LOOP_ROUND(true, value <= limit, true);
                goto loopStepAlone;
            }
            vmstep(STEP_COUNT_UP_TO_CONSTANT) {
                COUNTED_LOOP_ROUND(false, value <= limit, true);
                goto loopStepAlone;
            }
            vmstep(STEP_LOOP_STEP) {
                if (step->relation >= 2) {
                    // Counting up to its bound, the usual loop, tests without the mask.
                    COUNTED_LOOP_ROUND(step->relation == 2,
                                       step->mask == relationMask(OP_CMP_LEQ) ? value <= limit
                                                                              : maskHolds(step->mask, value, limit),
                                       step->loadCount != 0);
                }
#undef COUNTED_LOOP_ROUND
            loopStepAlone:
                WRITE_DEFERRED();
                m.pc = pc;
                RuntimeValue* local = JOINED_LOCAL(step->a);
                if (local == nullptr || local->type != INTEGER || m.rsp < 0) vmplain(LDVARL);
                local->intValue = static_cast<int32_t>(static_cast<uint32_t>(STACK[m.rsp].intValue) +
                                                       static_cast<uint32_t>(local->intValue));
                --m.rsp;
                pc += 5;  // next, past the five words
                if (step->push != 0) {  // the jump back to the loop's test
                    m.pc = pc;
                    spendJump(m);
                    pc = step->after;
                    if (step->relation != 0) {  // the test, decoded at the target, runs in the same step
                        step = steps + pc;
                        m.pc = pc;
                        op = step->kind;
                        if (op == STEP_LOCALS_SKIP) goto joinedLocalsSkip;
                        goto joinedLocalConstSkip;
                    }
                }
                vmjump();
            }
            // DECL n, type; LDPARX n of a number or flag parameter passed with its declared type, in a slot
            // that is already there or the one just past the slots (as DECL makes it on a fresh machine).
            vmstep(STEP_DECLARE_PARAMETER)
            joinedDeclareParameter: {
                if (m.frameIndex < 0) vmplain(DECL);
                CallFrame& frame = m.callFrames[m.frameIndex];
                const int32_t n = step->a;
                const int32_t slot = m.localTop + 1;
                const int64_t argument = int64_t{frame.paramBase} + n;
                // A slot made by an earlier call is the usual case; the size is read only for one past the slots.
                const bool inside = holdsIndex(m.local_stack, slot);
                const bool appended = !inside && slot >= 0 && static_cast<size_t>(slot) == m.local_stack.size();
                if (int64_t{frame.localBase} + n != slot || (!appended && !inside) ||
                    n < 0 || n >= frame.argCount || !holdsIndex(STACK, argument))
                    vmplain(DECL);
                const RuntimeValue& passed = STACK[static_cast<size_t>(argument)];
                const auto type = static_cast<var_types>(step->b);
                if (ZEV_RARELY(passed.type != type ||
                               (inside && m.local_stack[static_cast<size_t>(slot)].payload != nullptr)))
                    vmplain(DECL);
                m.localTop = slot;
                frame.localTop = slot;
                if (appended) {
                    m.local_stack.emplace_back();
                    LOAD_FRAME();
                }
                declareParameter(m, m.local_stack[static_cast<size_t>(slot)], passed);
                pc += 5;  // next, past the five words
                vmjump();
            }
            // The call, the callee's ENTER and the declarations of its number and flag parameters in one go,
            // where the frame record and the parameters' slots are already there (an earlier call made them),
            // every declared parameter is passed with its declared type and no slot holds a document: the checks
            // each instruction makes hold then for all of them. Otherwise the instructions' own way below.
            vmstep(STEP_CALL_ENTER)
            joinedCallEnter: {
                spendJump(m);
                {
                    const int32_t declared = step->loadCount;  // at most the arguments passed; 0: not whole
                    const int32_t depth = m.frameIndex + 1;
                    const int32_t rsp = m.rsp;
                    const int64_t calleeBase = int64_t{m.localTop} + 1;
                    const int64_t firstArgument = int64_t{rsp} - step->pushed + 1;  // at most rsp
                    // The slots a callee's expression stacks above the top (0 for other callees).
                    const int32_t deepest = step->mask;
                    if (ZEV_USUALLY(declared != 0 && (firstArgument | calleeBase) >= 0 &&
                                    holdsIndex(STACK, int64_t{rsp} + deepest))) {
                        const RuntimeValue* const passed = STACK.data() + firstArgument;
                        const auto types = static_cast<uint32_t>(step->loopBody);
                        // A callee that returns one expression of its parameters runs here on the slots above
                        // the arguments, as its instructions write them, then returns. It reads its parameters from
                        // the arguments, and nothing in it can fail but the step budget at the return: its frame
                        // and locals are made only for that stop (stopAtJoinedReturn). Past the live frames and
                        // locals they are storage that the next call writes anew, which nothing reads.
                        if (deepest != 0 && ZEV_USUALLY(depth > 0 && depth < maxCallDepth &&
                                                        slotsHoldNoDocument(STACK.data() + rsp + 1, deepest) &&
                                                        argumentsOfTypes(passed, types, declared))) {
                            RuntimeValue* const result = STACK.data() + rsp + 1;
                            const ExpressionEnd end = runExpression(expressions + expressionIndex(*step), result - 1,
                                                                    passed, packageNumbers);
                            const int32_t returnPc = step->loopLocal + end.bodyLength;
                            // The RETURN: its jump, then the result in the first argument's slot.
                            if (ZEV_RARELY(m.jumpBudget == 0)) {
                                pc = returnPc;
                                stopAtJoinedReturn(m, *step, returnPc);
                            }
                            if (ZEV_RARELY(m.jumpBudget > 0)) --m.jumpBudget;
                            // The decoding runs a body whole only where the call passes its declared parameters,
                            // one at least: the first argument lies below the result. No TRY block is left to
                            // close: the body opens none, and every open one belongs to the caller or a frame
                            // below it.
                            // A double result goes on from its register, so that the step after need not wait for
                            // its store into the result's slot.
                            RuntimeValue& returned = STACK[firstArgument];
                            if (ZEV_USUALLY(result->type == DOUBLE && returned.payload == nullptr)) {
                                returned.type = DOUBLE;
                                returned.doubleValue = end.value;
                            } else {
                                assignReturned(returned, *result);
                            }
                            m.rsp = static_cast<int32_t>(firstArgument);
                            pc = step->after;  // inside the code, as the decoding proved
                            goto returnedInsideCode;
                        }
                        // A frame record at depth lies below maxCallDepth: enterFrame makes none past it.
                        if (holdsIndex(m.callFrames, depth) && holdsIndex(m.local_stack, calleeBase + declared - 1)) {
                            RuntimeValue* const locals = m.local_stack.data() + calleeBase;
                            bool whole = false;
                            switch (declared) {
                            case 1: whole = parametersFit<1>(m, locals, passed, types, declared); break;
                            case 2: whole = parametersFit<2>(m, locals, passed, types, declared); break;
                            case 3: whole = parametersFit<3>(m, locals, passed, types, declared); break;
                            default: whole = parametersFit<0>(m, locals, passed, types, declared); break;
                            }
                            if (ZEV_USUALLY(whole)) {
                                const auto lastSlot = static_cast<int32_t>(calleeBase + declared - 1);
                                recordJoinedFrame(m, *step, depth, rsp, calleeBase, lastSlot);
                                localBase = static_cast<int32_t>(calleeBase);
                                // The parameters' slots are there; a DECL of a further local reads the size again.
                                localLimit = declared;
                                m.frameLocals = locals;
                                // The callee's body past the declarations, which the decoding proved inside the code.
                                pc = step->loopLocal;
                                vmgo();
                            }
                        }
                    }
                }
                pending.returnPc = step->after;
                pending.callerPackage = m.currentPackage;
                pending.argCount = step->pushed;
                const int32_t nameIndex = step->a;
                const int32_t paramCount = step->b;
                pc = step->next - 3;  // the callee's ENTER
                m.pc = pc;
                if (!enterQuickly(m, pending, nameIndex, paramCount)) enterFrame(m, pending, nameIndex, paramCount, pc);
                LOAD_FRAME();
                pc += 3;
                if (step->relation != 0) {  // the parameter's declaration, decoded past the ENTER
                    step = steps + pc;
                    m.pc = pc;
                    op = step->kind;
                    goto joinedDeclareParameter;
                }
                vmjump();
            }
            // The value a function returns, pushed as its instruction pushes it, then the RETURN.
#define JOIN_RETURN()           \
    do {                        \
        pc = step->next;        \
        m.pc = pc;              \
        goto joinedReturnOne;   \
    } while (0)
            // A text local (no parameter) returned from a nested call is moved, not copied: the return lets the
            // texts of the frame's own locals go (closeFrame), so the load's copy would be the only one left.
            vmstep(STEP_RETURN_LOCAL) {
                RuntimeValue* local = JOINED_LOCAL(step->a);
                if (ZEV_RARELY(local == nullptr || m.frameIndex <= 0 || local->payload != nullptr)) vmplain(LDVARL);
                if (carriesText(local->type)) {
                    // Only where the return then closes the frame without fail (the budget allows its jump, the
                    // stack stands as ENTER left it): else the load copies and the return goes its own way.
                    const int64_t above = int64_t{m.rsp} + 1;
                    const CallFrame& frame = m.callFrames[static_cast<size_t>(m.frameIndex)];
                    if (local->type != STRING || step->a < frame.paramCount || !holdsIndex(STACK, above) ||
                        STACK[static_cast<size_t>(above)].payload != nullptr || m.jumpBudget == 0 ||
                        above != int64_t{frame.savedRsp} + 1 || frame.paramCount < 0 || above < frame.paramCount)
                        vmplain(LDVARL);
                    RuntimeValue& pushed = STACK[static_cast<size_t>(above)];
                    pushed.type = STRING;
                    m.textWritten(*local);
                    pushed.text = std::move(local->text);
                    std::string().swap(local->text);
                    m.rsp = static_cast<int32_t>(above);
                    JOIN_RETURN();
                }
                assignScalar(pushSlot(m), *local);
                JOIN_RETURN();
            }
            vmstep(STEP_RETURN_ARITH) {
                if (m.rsp < 1) {  // the plain instruction reports the short stack
                    op = step->relation;
                    vmdispatch();
                }
                RuntimeValue& left = STACK[m.rsp - 1];
                if (step->relation == OP_ADD_II) arithmetic<Kind::I, Kind::I, Add>(left, STACK[m.rsp]);
                else arithmetic<Kind::I, Kind::I, Sub>(left, STACK[m.rsp]);
                --m.rsp;
                JOIN_RETURN();
            }
#undef JOIN_RETURN
            // STOREL of a number or flag into a local of its own type; anything else is the plain STOREL's.
            vmstep(STEP_STORE_LOCAL) {
                const int32_t top = m.rsp;
                if (top < 0 || !storesIntoLocal(JOINED_LOCAL(step->a), STACK[top])) vmplain(STOREL);
                m.rsp = top - 1;
                pc += 2;  // next, past the two words
                vmgo();
            }
            // x op c in integers: the loads written as LDVARL and LDINT write them, the operation's value kept in a
            // register on its way to the test, the store or the next operation. Anything else (an operand of
            // another type, a document in a slot, a MOD or DIV that would fail, a store into a local of another
            // type) runs as STEP_OPERATION, which writes the same loads again.
            vmstep(STEP_INTEGER_OPERATION) {
                // top: the stack's top once the operation has taken its operands, left's slot above it.
                int32_t top = m.rsp;
                RuntimeValue* left = nullptr;
                int32_t x = step->a;
                if (step->loadCount == 2) {
                    if (ZEV_RARELY(top < -1 || !holdsIndex(STACK, int64_t{top} + 2))) goto joinedOperation;
                    left = STACK.data() + (top + 1);
                    if (ZEV_RARELY(left->payload != nullptr)) goto joinedOperation;
                    if (step->push == OPERAND_LOCAL) {
                        const RuntimeValue* const local = JOINED_LOCAL(step->a);
                        if (ZEV_RARELY(local == nullptr || local->type != INTEGER)) goto joinedOperation;
                        x = local->intValue;
                        left->longValue = local->longValue;
                    }
                    left->type = INTEGER;
                    left->intValue = x;
                } else {  // the left operand is the stack's top
                    if (ZEV_RARELY(top < 0 || !holdsIndex(STACK, int64_t{top} + 1))) goto joinedOperation;
                    left = STACK.data() + top;
                    if (ZEV_RARELY(left->type != INTEGER || left->payload != nullptr)) goto joinedOperation;
                    x = left->intValue;
                    --top;
                }
            integerOperationRight:
                RuntimeValue* const right = left + 1;
                if (ZEV_RARELY(right->payload != nullptr)) goto joinedOperation;
                int32_t y = step->b;
                if (step->mask == OPERAND_LOCAL) {
                    const RuntimeValue* const local = JOINED_LOCAL(step->b);
                    if (ZEV_RARELY(local == nullptr || local->type != INTEGER)) goto joinedOperation;
                    y = local->intValue;
                    right->longValue = local->longValue;
                }
                right->type = INTEGER;
                right->intValue = y;
                // Nothing is written into left's slot (with one load it holds the left operand) before every
                // test has passed.
                int32_t value = 0;
                var_types valueType = INTEGER;
                RuntimeValue* storedLocal = nullptr;
                // One switch picks the operation; a comparison's case compares by its own relation.
                switch (step->relation) {
#define ZEV_INTEGER_COMPARISON(name, holds)                  \
    case OP_##name:                                          \
        value = (holds) ? 1 : 0;                             \
        valueType = BOOL;                                    \
        /* an if's or a loop's test, the usual case */       \
        if (ZEV_USUALLY(step->loopLocal >= FOLLOW_TEST)) {   \
            left->type = BOOL;                               \
            left->intValue = value;                          \
            goto integerTest;                                \
        }                                                    \
        break;
                ZEV_INTEGER_COMPARISON(CMP_GE, x > y)
                ZEV_INTEGER_COMPARISON(CMP_LE, x < y)
                ZEV_INTEGER_COMPARISON(CMP_EQ, x == y)
                ZEV_INTEGER_COMPARISON(CMP_NEQ, x != y)
                ZEV_INTEGER_COMPARISON(CMP_GEQ, x >= y)
                ZEV_INTEGER_COMPARISON(CMP_LEQ, x <= y)
#undef ZEV_INTEGER_COMPARISON
                case OP_ADD_II: value = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y)); break;
                case OP_SUB_II: value = static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y)); break;
                case OP_MUL_II: value = static_cast<int32_t>(static_cast<uint32_t>(x) * static_cast<uint32_t>(y)); break;
                case OP_MOD:
                    if (ZEV_RARELY(y == 0 || (x == INT32_MIN && y == -1))) goto joinedOperation;
                    value = x % y;
                    break;
                default:
                    // DIV_II: int(x / y) and floor(x / y) taken in integers. The double quotient is correctly
                    // rounded and no integer lies within its rounding, so it truncates and rounds down to these.
                    if (ZEV_RARELY(y == 0 || (x == INT32_MIN && y == -1))) goto joinedOperation;
                    value = x / y;
                    if (step->pushed == OP_FLOOR) {
                        // The rounded-down quotient of 0 by a negative divisor is the double division's -0,
                        // which no integer holds.
                        if (ZEV_RARELY(x == 0 && y < 0)) goto joinedOperation;
                        if ((x < 0) != (y < 0) && x % y != 0) --value;
                        valueType = DOUBLE;
                    }
                    break;
                }
                if (step->loopLocal == FOLLOW_STORE || step->loopLocal == FOLLOW_STORE_JUMP) {
                    // Into a local of the value's type; a rounded-down quotient (a DOUBLE) into an integer one
                    // is that integer.
                    storedLocal = JOINED_LOCAL(step->loopBody);
                    if (ZEV_RARELY(storedLocal == nullptr ||
                                   storedLocal->type != (valueType == BOOL ? BOOL : INTEGER)))
                        goto joinedOperation;
                }
                // The slot as the operation and its conversion leave it: int(x / y) keeps the double quotient,
                // floor(x / y) the rounded-down one beside the dividend.
                left->type = valueType;
                if (valueType != DOUBLE) left->intValue = value;
                if (step->relation == OP_DIV_II)
                    left->doubleValue = step->pushed == OP_F2I ? static_cast<double>(x) / static_cast<double>(y)
                                                               : static_cast<double>(value);
                if (step->loopLocal >= FOLLOW_TEST) {
                integerTest:
                    m.rsp = top;
                    FINISH_OPERATION_TEST(value != 0);
                }
                if (storedLocal != nullptr) {
                    storedLocal->intValue = value;
                    m.rsp = top;
                    FINISH_OPERATION_STORE();
                }
                m.rsp = top + 1;
                pc = step->next;
                // The value stays pushed in left's slot for an operation at next with one load: one of integers
                // (marked in wholeLoop) takes it from here, the others as below.
                if (step->wholeLoop != 0) {
                    step = steps + pc;
                    m.pc = pc;
                    x = value;
                    goto integerOperationRight;
                }
                if (step->loopLocal == FOLLOW_PUSH_TO_OPERATION && steps[pc].loadCount == 1) {
                    step = steps + pc;
                    m.pc = pc;
                    operationLoads = 1;
                    operationTop = top + 1;
                    operationRight = right;
                    goto joinedOperationPlaced;
                }
                continueIntoTaker();
            }
            // x op y of integers and doubles that makes a double: the operands read as the operation's types,
            // the loads written as LDVARL, LDNUM and LDINT write them, the value kept in a register on its way to
            // the store or the taker. Anything else (an operand of another type, a document in a slot, a store
            // into a local of another type) runs as STEP_OPERATION, which writes the same loads again; the left
            // operand's slot takes the value only once every test has passed.
            vmstep(STEP_DOUBLE_OPERATION)
            joinedDoubleOperation: {
                const uint8_t operation = doubleOperationBytes[step->relation];
                // The left operand's slot: the stack's top but one, its top, or the slot above the top, as the
                // operation takes none, one or two loads; the right operand's lies above it.
                const int64_t leftIndex = int64_t{m.rsp} + step->loadCount - 1;
                if (ZEV_RARELY(leftIndex < 0 || !holdsIndex(STACK, leftIndex + 1))) goto joinedOperation;
                RuntimeValue* const left = STACK.data() + leftIndex;
                RuntimeValue* const right = left + 1;
                if (ZEV_RARELY((reinterpret_cast<uintptr_t>(left->payload) |
                                reinterpret_cast<uintptr_t>(right->payload)) != 0))
                    goto joinedOperation;
                const RuntimeValue* const numbers = packageNumbers;
                // One case for each pair of operand forms and each operation: the operands read, the value
                // computed (and dropped where a read failed).
                double value = 0.0;
                bool read = false;
                switch ((step->push * 4 + step->mask) * 4 + (operation >> 2)) {
#define ZEV_DOUBLE_CASE(LeftForm, RightForm, operationCode, Op)                                              \
    case (LeftForm * 4 + RightForm) * 4 + operationCode: {                                                    \
        double x = 0.0;                                                                                       \
        double y = 0.0;                                                                                       \
        read = readDoubleOperand<LeftForm>((operation & 1) != 0, step->a, *left, m.frameLocals, localLimit,      \
                                           numbers, x) &&                                                     \
               readDoubleOperand<RightForm>((operation & 2) != 0, step->b, *right, m.frameLocals, localLimit,    \
                                            numbers, y);                                                      \
        value = Op{}(x, y);                                                                                   \
        break;                                                                                                \
    }
#define ZEV_DOUBLE_OPERANDS(LeftForm, RightForm)                                                              \
    ZEV_DOUBLE_CASE(LeftForm, RightForm, DOUBLE_ADD, Add) ZEV_DOUBLE_CASE(LeftForm, RightForm, DOUBLE_SUB, Sub) \
    ZEV_DOUBLE_CASE(LeftForm, RightForm, DOUBLE_MUL, Mul) ZEV_DOUBLE_CASE(LeftForm, RightForm, DOUBLE_DIV, Div)
#define ZEV_DOUBLE_RIGHT_OPERANDS(LeftForm)                                                                   \
    ZEV_DOUBLE_OPERANDS(LeftForm, OPERAND_LOCAL)                                                              \
    ZEV_DOUBLE_OPERANDS(LeftForm, OPERAND_INTEGER) ZEV_DOUBLE_OPERANDS(LeftForm, OPERAND_NUMBER)
                    ZEV_DOUBLE_OPERANDS(OPERAND_STACK, OPERAND_STACK)
                    ZEV_DOUBLE_RIGHT_OPERANDS(OPERAND_STACK)
                    ZEV_DOUBLE_RIGHT_OPERANDS(OPERAND_LOCAL)
                    ZEV_DOUBLE_RIGHT_OPERANDS(OPERAND_INTEGER)
                    ZEV_DOUBLE_RIGHT_OPERANDS(OPERAND_NUMBER)
#undef ZEV_DOUBLE_RIGHT_OPERANDS
#undef ZEV_DOUBLE_OPERANDS
#undef ZEV_DOUBLE_CASE
                default: break;  // a load on the left takes one on the right
                }
                if (ZEV_RARELY(!read)) goto joinedOperation;
                RuntimeValue* storedLocal = nullptr;
                if (step->loopLocal == FOLLOW_STORE || step->loopLocal == FOLLOW_STORE_JUMP) {
                    storedLocal = JOINED_LOCAL(step->loopBody);
                    if (ZEV_RARELY(storedLocal == nullptr || storedLocal->type != DOUBLE)) goto joinedOperation;
                }
                left->doubleValue = value;
                left->type = DOUBLE;
                if (storedLocal != nullptr) {
                    storedLocal->doubleValue = value;
                    m.rsp = static_cast<int32_t>(leftIndex - 1);
                    FINISH_OPERATION_STORE();
                }
                m.rsp = static_cast<int32_t>(leftIndex);
                pc = step->next;
                continueIntoTaker();
            }
            // An operation of loads or stack values with its conversion, store or test. The loads are written
            // into the slots above the top as their instructions write them; a load that cannot be joined runs
            // alone once those before it are written, and a test that fails after them (a MOD that would fail, a
            // text comparison, a store into a local of another kind) goes on with the operation's own
            // instruction or the STOREL.
            vmstep(STEP_OPERATION)
            joinedOperation: {
                operationLoads = step->loadCount;
                operationTop = m.rsp;
                // Two operands on the stack after the loads.
                if (ZEV_RARELY(operationTop + operationLoads < 1 ||
                               !holdsIndex(STACK, operationTop + operationLoads))) {
                    op = instructionOpcode(code[pc]);
                    vmdispatch();
                }
                operationRight = STACK.data() + (operationTop + operationLoads);
            joinedOperationPlaced:
                const int loads = operationLoads;
                const int32_t top = operationTop;
                RuntimeValue* const right = operationRight;
                RuntimeValue* const left = right - 1;
                if (loads != 0) {
                    const RuntimeValue* const frameLocals = m.frameLocals;
                    const RuntimeValue* const numbers = packageNumbers;
                    if (loads == 2 && ZEV_RARELY(!loadJoined(step->push, step->a, *left, frameLocals,
                                                             localLimit, numbers))) {
                        op = instructionOpcode(code[pc]);
                        vmdispatch();
                    }
                    if (ZEV_RARELY(
                            !loadJoined(step->mask, step->b, *right, frameLocals, localLimit, numbers))) {
                        if (loads == 2) {  // the first load is written: the second runs alone
                            m.rsp = top + 1;
                            pc += 2;
                            m.pc = pc;
                            step = steps + pc;
                        }
                        op = instructionOpcode(code[pc]);
                        vmdispatch();
                    }
                }
                switch (step->relation) {
#define ZEV_JOINED_ARITH(name, X, Y, Op) \
    case OP_##name: arithmetic<Kind::X, Kind::Y, Op>(*left, *right); break;
#define ZEV_JOINED_DIV(name, X, Y) \
    case OP_##name: division<Kind::X, Kind::Y>(*left, *right); break;
                ZEV_TYPED_ARITHMETIC(ZEV_JOINED_ARITH, ZEV_JOINED_DIV)
#undef ZEV_JOINED_ARITH
#undef ZEV_JOINED_DIV
                case OP_MOD:
                    // MOD's own instruction gives its errors and the other kinds.
                    if (left->type != INTEGER || right->type != INTEGER || right->intValue == 0 ||
                        (left->intValue == INT32_MIN && right->intValue == -1)) {
                        m.rsp = top + loads;
                        pc += 2 * loads;
                        goto plainOperation;
                    }
                    left->intValue %= right->intValue;
                    break;
                default:  // the comparisons
                    if (right->type == STRING) {
                        m.rsp = top + loads;
                        pc += 2 * loads;
                        goto plainOperation;
                    }
                    {
                        // Integers, the usual case, compare by the relation's mask of outcomes.
                        const bool holds = right->type == INTEGER && left->type == INTEGER
                                               ? maskHolds(relationMask(step->relation), left->intValue, right->intValue)
                                               : compareValues(m, step->relation, *left, *right);
                        setValueTag(*left, BOOL);
                        left->intValue = holds ? 1 : 0;
                    }
                    if (step->loopLocal >= FOLLOW_TEST) {
                        m.rsp = top + loads - 2;
                        FINISH_OPERATION_TEST(left->intValue != 0);
                    }
                    break;
                }
                m.rsp = top + loads - 1;
                if (step->pushed == 0) {  // no conversion, the usual case
                } else if (step->pushed == OP_F2I) {
                    left->intValue = doubleToInt32(left->doubleValue);
                    setValueTag(*left, INTEGER);
                } else if (step->pushed == OP_I2F) {
                    left->doubleValue = left->intValue;
                    setValueTag(*left, DOUBLE);
                } else if (step->pushed == OP_FLOOR && left->type == DOUBLE) {
                    left->doubleValue = roundedDown(left->doubleValue);
                }
                if (step->loopLocal == FOLLOW_RETURN) {
                    pc = step->next;
                    m.pc = pc;
                    goto joinedReturnOne;
                }
                if (step->loopLocal == FOLLOW_STORE || step->loopLocal == FOLLOW_STORE_JUMP) {
                    RuntimeValue* local = JOINED_LOCAL(step->loopBody);
                    // The operations leave numbers and flags only; a store into a local of another number type
                    // converts them.
                    if (ZEV_RARELY(local == nullptr || (local->type == left->type
                                                            ? !storesInPlace(*local, *left)
                                                            : !storesConverted(m, *local, top + loads - 1)))) {
                        pc = step->next - 2;  // the STOREL
                        m.pc = pc;
                        step = steps + pc;
                        op = OP_STOREL;
                        vmdispatch();
                    }
                    --m.rsp;
                    FINISH_OPERATION_STORE();
                }
                pc = step->next;
                // The value stays pushed in left's slot: an operation at next with one load takes the slot above
                // it, right's, which the test above proved inside the stack.
                if (step->loopLocal == FOLLOW_PUSH_TO_OPERATION && steps[pc].loadCount == 1) {
                    step = steps + pc;
                    m.pc = pc;
                    operationLoads = 1;
                    operationTop = top + loads - 1;
                    goto joinedOperationPlaced;
                }
                continueIntoTaker();
            plainOperation:
                m.pc = pc;
                op = step->relation;
                step = steps + pc;
                vmdispatch();
            }
            // Loads in a row, written as their instructions write them; a load that cannot be joined runs alone.
            vmstep(STEP_LOADS) {
                const int loads = step->relation;
                const int32_t top = m.rsp;
                if (ZEV_RARELY(top < -1 || !holdsIndex(STACK, top + loads))) {
                    op = instructionOpcode(code[pc]);
                    vmdispatch();
                }
                const RuntimeValue* const frameLocals = m.frameLocals;
                const RuntimeValue* const numbers = packageNumbers;
                RuntimeValue* const slots = STACK.data() + (top + 1);
                // The loads in turn; one that must run alone does so once those before it are written.
                int written = 0;
                if (ZEV_USUALLY(loadJoined(step->push, step->a, slots[0], frameLocals, localLimit, numbers))) {
                    written = 1;
                    if (loads == 1) goto loadsWritten;
                    if (ZEV_USUALLY(loadJoined(step->mask, step->b, slots[1], frameLocals, localLimit, numbers))) {
                        written = 2;
                        const auto thirdForm = static_cast<uint8_t>(step->pushed);
                        const auto thirdValue = static_cast<int16_t>(step->loopBody);
                        if (loads == 2 ||
                            ZEV_USUALLY(loadJoined(thirdForm, thirdValue, slots[2], frameLocals, localLimit, numbers)))
                            goto loadsWritten;
                    }
                }
                m.rsp = top + written;
                pc += 2 * written;
                m.pc = pc;
                step = steps + pc;
                op = instructionOpcode(code[pc]);
                vmdispatch();
            loadsWritten:
                m.rsp = top + loads;
                pc = step->next;
                continueIntoTaker();
            }
            // JMP target: continue at the target.
            vmcase(JMP) {
                REQUIRE_OPERANDS(1);
                spendJump(m);
                pc = OPERAND(1);
                vmjump();
            }
            // JMPR offset: continue at this instruction's position plus the offset.
            vmcase(JMPR) {
                REQUIRE_OPERANDS(1);
                spendJump(m);
                pc += OPERAND(1);
                vmjump();
            }
            // CALL entry, n / CALL 0, link, n: call a function of this package, or one of another package
            // through the link table; the n arguments stay on the stack for the callee.
            vmcase(CALL) {
                REQUIRE_OPERANDS(2);
                spendJump(m);
                pending.returnPc = pc + step->count + 1;
                pending.callerPackage = m.currentPackage;
                pending.argCount = step->count > 0 ? OPERAND(step->count) : 0;
                if (OPERAND(1) != 0) {
                    pc = OPERAND(1);
                } else {
                    REQUIRE_OPERANDS(3);
                    const int32_t link = OPERAND(2);
                    const auto packageIndex = static_cast<int32_t>(m.currentPackage - loadedPackages.data());
                    FunctionLocation target;
                    if (!findLinkTarget(packageIndex, link, target)) {
                        const auto& links = m.currentPackage->links;
                        const std::string name = isValidIndex(links, link) ? links[link].FunctionName + " in package " +
                                                                               links[link].inPackage
                                                                         : "link " + std::to_string(link);
                        throw std::runtime_error("Call of a function that is not installed: " + name);
                    }
                    m.currentPackage = &loadedPackages[target.packageIndex];
                    LOAD_PACKAGE();
                    pc = m.currentPackage->functions[target.functionIndex].entry_point;
                }
                // The callee's ENTER runs in the same step.
                if (static_cast<uint32_t>(pc) < static_cast<uint32_t>(wholeLimit) &&
                    code[pc] == makeInstructionWord(OP_ENTER, 2)) {
                    m.pc = pc;
                    if (!enterQuickly(m, pending, code[pc + 1], code[pc + 2]))
                        enterFrame(m, pending, code[pc + 1], code[pc + 2], pc);
                    LOAD_FRAME();
                    pc += 3;
                }
                vmjump();
            }
            // A joined return has placed the result on top of the caller's stack and pc at its return pc.
            // The caller's STOREL of the result into a local of its type runs in the same step, as the joined
            // store does it; the step past it follows.
            returnedToCaller:
                if (ZEV_RARELY(static_cast<uint32_t>(pc) >= static_cast<uint32_t>(codeSize))) {
                    m.pc = pc;  // as the plain return leaves it: at the return pc
                    throwArrayCheckError(pc, pc);
                }
            returnedInsideCode:
                step = steps + pc;
                if (step->kind == STEP_STORE_LOCAL && storesIntoLocal(JOINED_LOCAL(step->a), STACK[m.rsp])) {
                    --m.rsp;
                    pc += 2;  // the store's next, past its two words
                }
                vmgo();
            // RETURN [n]: close the call; with a result it replaces the first argument. The outermost
            // RETURN ends the run with the top value as its result.
            vmcase(RETURN)
                if (m.frameIndex <= 0) goto finished;
                spendJump(m);  // a return can go backwards too
                REQUIRE_OPERANDS(step->count);
                returnResults = step->count > 0 ? OPERAND(1) : 0;
                goto returnFrame;
            // A RETURN 1 behind a joined step, whose word and operand the decoding proved inside the code. The
            // usual frame (no locals of its own, no TRY left open, the caller in the same package, one result
            // on top of the stack ENTER saw) closes here; any other takes returnFrame's way.
            joinedReturnOne:
                if (m.frameIndex <= 0) goto finished;
                spendJump(m);
                {
                    const CallFrame* const frame = m.callFrames.data() + m.frameIndex;
                    const int32_t d = m.rsp;  // the slot the joined step before has just written
                    const int32_t paramCount = frame->paramCount;
                    // 0 <= paramCount <= d: the result's slot is d - paramCount.
                    if (ZEV_USUALLY(static_cast<uint32_t>(paramCount) <= static_cast<uint32_t>(d) &&
                                    int64_t{d} == int64_t{frame->savedRsp} + 1 && !returnsHandle(STACK[d].type) &&
                                    int64_t{frame->localTop} < int64_t{frame->localBase} + paramCount &&
                                    (m.tryIndex < 0 || m.tryFrames[m.tryIndex].frameIndex < m.frameIndex) &&
                                    frame->callerPackage == m.currentPackage)) {
                        const int32_t lowered = d - paramCount;
                        if (lowered != d) assignReturned(STACK[lowered], STACK[d]);
                        m.rsp = lowered;
                        pc = frame->returnPc;
                        m.localTop = frame->localBase - 1;
                        m.frameIndex -= 1;
                        // The caller's slots are the callee's and those between the two bases: the slots only
                        // grow, so a limit so derived never admits one that is not there. A callee's limit of 0
                        // may stand for a base past the slots (a damaged local top), so the size is read then.
                        const int32_t callerBase = frame[-1].localBase;
                        const int64_t slots =
                            localLimit > 0 ? int64_t{localLimit} + localBase - callerBase
                                           : static_cast<int64_t>(m.local_stack.size()) - callerBase;
                        localBase = callerBase;
                        if (ZEV_USUALLY(slots > 0 && slots <= INT32_MAX)) {
                            localLimit = static_cast<int32_t>(slots);
                            m.frameLocals = m.local_stack.data() + localBase;
                        } else {
                            localLimit = slots <= 0 ? 0 : INT32_MAX;
                            m.frameLocals = m.local_stack.data() + (localLimit > 0 ? localBase : 0);
                        }
                        goto returnedToCaller;
                    }
                }
                returnResults = 1;
                step = steps + pc;
            returnFrame: {
                const LoadedPackage* returning = m.currentPackage;
                const int32_t results = returnResults;
                if (!returnQuickly(m, results)) returnFromFrame(m, step->count, results, pc);
                pc = m.pc;
                if (m.currentPackage != returning) LOAD_PACKAGE();
                LOAD_FRAME();
                vmjump();
            }

#define ZEV_SKIP_CASE(name)                                                                     \
    vmcase(name) {                                                                              \
        DEPTH(2);                                                                               \
        const bool holds = compareValues(m, OP_##name + (OP_CMP_GE - OP_SKP_GE), STACK[m.rsp - 1], \
                                         STACK[m.rsp]);                                         \
        m.rsp -= 2;                                                                             \
        if (!holds) vmbreak();                                                                  \
        pc += step->count + 1;                                                                  \
        if (static_cast<uint32_t>(pc) >= static_cast<uint32_t>(codeSize)) throwArrayCheckError(pc, pc); \
        pc += instructionOperandCount(code[pc]) + 1;                                            \
        vmjump();                                                                               \
    }
            // SKP_xx: compare the two top values, pop both, and step over the next instruction when the
            // relation holds (GE >, LE <, EQ =, NEQ !=, GEQ >=, LEQ <=).
            ZEV_SKIP_CASE(SKP_GE)
            ZEV_SKIP_CASE(SKP_LE)
            ZEV_SKIP_CASE(SKP_EQ)
            ZEV_SKIP_CASE(SKP_NEQ)
            ZEV_SKIP_CASE(SKP_GEQ)
            ZEV_SKIP_CASE(SKP_LEQ)
#undef ZEV_SKIP_CASE

            // SKP_Zero / SKP_One: pop the top and step over the next instruction when it is zero / not zero.
            vmcase(SKP_Zero)
            vmcase(SKP_One) {
                DEPTH(1);
                const bool zero = m.isZeroValue();
                --m.rsp;
                if (zero != (op == OP_SKP_Zero)) vmbreak();
                pc += step->count + 1;
                if (static_cast<uint32_t>(pc) >= static_cast<uint32_t>(codeSize)) throwArrayCheckError(pc, pc);
                pc += instructionOperandCount(code[pc]) + 1;
                vmjump();
            }

            // CMP_xx: compare the two top values and leave a BOOL.
            vmcase(CMP_GE)
            vmcase(CMP_LE)
            vmcase(CMP_EQ)
            vmcase(CMP_NEQ)
            vmcase(CMP_GEQ)
            vmcase(CMP_LEQ) {
                DEPTH(2);
                RuntimeValue& a = STACK[m.rsp - 1];
                const bool holds = compareValues(m, op, a, STACK[m.rsp]);
                setValueTag(a, BOOL);
                a.intValue = holds ? 1 : 0;
                --m.rsp;
                vmbreak();
            }
            // AND: a's truth when b is true, else false (a is not looked at).
            vmcase(AND) {
                DEPTH(2);
                const bool truth = m.valueTruth(m.rsp) && m.valueTruth(m.rsp - 1);
                RuntimeValue& a = STACK[m.rsp - 1];
                setValueTag(a, BOOL);
                a.intValue = truth;
                --m.rsp;
                vmbreak();
            }
            // OR: true when b is true, else a's truth.
            vmcase(OR) {
                DEPTH(2);
                const bool truth = m.valueTruth(m.rsp) || m.valueTruth(m.rsp - 1);
                RuntimeValue& a = STACK[m.rsp - 1];
                setValueTag(a, BOOL);
                a.intValue = truth;
                --m.rsp;
                vmbreak();
            }
            // XOR: whether exactly one of the two is true.
            vmcase(XOR) {
                DEPTH(2);
                const bool truth = m.valueTruth(m.rsp) != m.valueTruth(m.rsp - 1);
                RuntimeValue& a = STACK[m.rsp - 1];
                setValueTag(a, BOOL);
                a.intValue = truth;
                --m.rsp;
                vmbreak();
            }
            // X2BOOL: the top becomes its truth value.
            vmcase(X2BOOL) {
                DEPTH(1);
                const bool truth = m.valueTruth(m.rsp);
                RuntimeValue& v = STACK[m.rsp];
                setValueTag(v, BOOL);
                v.intValue = truth;
                vmbreak();
            }
            // ABS: absolute value of an INTEGER, LONG or DOUBLE; the tag stays.
            vmcase(ABS) {
                DEPTH(1);
                RuntimeValue& v = STACK[m.rsp];
                if (v.type == INTEGER && v.intValue < 0)
                    v.intValue = static_cast<int32_t>(0u - static_cast<uint32_t>(v.intValue));
                else if (v.type == LONG && v.longValue < 0)
                    v.longValue = static_cast<int64_t>(uint64_t{0} - static_cast<uint64_t>(v.longValue));
                else if (v.type == DOUBLE)
                    v.doubleValue = std::fabs(v.doubleValue);
                vmbreak();
            }
            // STOREL local [, n]: pop the top into a local, converted to the local's type.
            vmcase(STOREL) {
                REQUIRE_OPERANDS(1);
                DEPTH(1);
                RuntimeValue& local = localSlot(m, localBase, OPERAND(1), pc);
                RuntimeValue& top = STACK[m.rsp];
                if (top.type == local.type) {
                    // Same plain type: no conversion needed.
                    switch (top.type) {
                    case INTEGER:
                    case BOOL:
                        local.intValue = top.intValue;
                        --m.rsp;
                        vmbreak();
                    case LONG:
                    case DATE:
                    case TIME:
                    case TIMESTAMP:
                        local.longValue = top.longValue;
                        --m.rsp;
                        vmbreak();
                    case DOUBLE:
                        local.doubleValue = top.doubleValue;
                        --m.rsp;
                        vmbreak();
                    case STRING:
                        m.textWritten(local);
                        takePoppedText(local.text, top.text);
                        --m.rsp;
                        vmbreak();
                    default:
                        break;
                    }
                }
                storeLocal(m, static_cast<int32_t>(&local - m.local_stack.data()), step->count >= 2 ? OPERAND(2) : 1);
                vmbreak();
            }
            // STOREG global: pop the top into a global, converted to its declared type.
            vmcase(STOREG) {
                REQUIRE_OPERANDS(1);
                DEPTH(1);
                storeGlobal(m, OPERAND(1), step->count >= 2 ? OPERAND(2) : 1, pc);
                vmbreak();
            }
            // STOZG global: reset a global to the empty value of its type.
            vmcase(STOZG) {
                REQUIRE_OPERANDS(1);
                resetGlobal(m, OPERAND(1), pc);
                vmbreak();
            }
            // STOZL local: reset a local to the empty value of its type (an array keeps its slot).
            vmcase(STOZL) {
                REQUIRE_OPERANDS(1);
                resetLocal(m, localSlot(m, localBase, OPERAND(1), pc));
                vmbreak();
            }
            // DECL local, type [, element type]: declare the next local; an array gets a new user array.
            vmcase(DECL)
            vmcase(DECLP) {
                REQUIRE_OPERANDS(2);
                const var_types type = checkedTag(OPERAND(2), pc);
                int32_t elementType = NOT_DEFINED;
                if (step->count >= 3) elementType = checkedTag(OPERAND(3), pc);
                declareLocal(m, OPERAND(1), type, elementType, op == OP_DECL, pc);
                LOAD_FRAME();  // the slots may have grown
                // A parameter's declaration and its LDPARX run as one step.
                if (static_cast<uint32_t>(pc + step->count + 1) < static_cast<uint32_t>(wholeLimit) &&
                    code[pc + step->count + 1] == makeInstructionWord(OP_LDPARX, 1)) {
                    pc += step->count + 1;
                    m.pc = pc;
                    loadParameter(m, OPERAND(1), pc);
                    pc += 2;
                    vmjump();
                }
                vmbreak();
            }
            // PUSH n: raise the stack pointer over values still lying in the slots.
            vmcase(PUSH) {
                REQUIRE_OPERANDS(1);
                m.rsp += OPERAND(1);
                if (m.rsp < -1) m.rsp = -1;
                CHECK_STACK_POINTER();
                vmbreak();
            }
            // POP n: drop n values.
            vmcase(POP) {
                REQUIRE_OPERANDS(1);
                DEPTH(OPERAND(1));
                m.rsp -= OPERAND(1);
                if (m.rsp < -1) m.rsp = -1;
                CHECK_STACK_POINTER();  // a negative count raises it
                vmbreak();
            }
            // LDVARL local: push a copy of a local; an XML local pushes a reference to it.
            vmcase(LDVARL) {
                REQUIRE_OPERANDS(1);
                const int32_t slot = localBase + OPERAND(1);
                RuntimeValue& local = localSlot(m, localBase, OPERAND(1), pc);
                // The commonest statement shapes that begin with a load run as one step, with the same effect
                // on the variables and the stack as their instructions one by one: x = x + c, the for loop's
                // x = step + x, x = x + text, and the comparison of two locals of one type before a skip.
                if (step->count == 1 && pc + 4 < codeSize) {
                    const int16_t* next = code + pc + 2;
                    const int16_t variableOperand = OPERAND(1);
                    // Whether the words from next[at] store back into the same local (no lambda: pc must stay
                    // in a register).
#define storesBack(at)                                                                                 \
    (pc + 2 + (at) + 1 < codeSize && next[(at)] == makeInstructionWord(OP_STOREL, 1) &&               \
     next[(at) + 1] == variableOperand)
                    switch (local.type) {
                    case INTEGER:
                        if (next[0] == makeInstructionWord(OP_LDINT, 1) &&
                            next[2] == makeInstructionWord(OP_ADD_II, 0) && storesBack(3)) {
                            local.intValue = static_cast<int32_t>(static_cast<uint32_t>(local.intValue) +
                                                                  static_cast<uint32_t>(int32_t{next[1]}));
                            pc += 7;
                            vmjump();
                        }
                        if (next[0] == makeInstructionWord(OP_LDINT, 1)) {
                            const int32_t c = next[1];
                            const int following = instructionOpcode(next[2]);
                            // x rel c, then SKP_One: the test of an if or a loop.
                            if (following >= OP_CMP_GE && following <= OP_CMP_LEQ &&
                                instructionOperandCount(next[2]) == 0 &&
                                next[3] == makeInstructionWord(OP_SKP_One, 0)) {
                                pc += 6;
                                if (relationHolds(following, local.intValue, c)) {
                                    if (static_cast<uint32_t>(pc) >= static_cast<uint32_t>(codeSize))
                                        throwArrayCheckError(pc, pc);
                                    pc += instructionOperandCount(code[pc]) + 1;
                                }
                                vmjump();
                            }
                            // x rel c before a skip: the test of a for loop with a constant bound.
                            if (following >= OP_SKP_GE && following <= OP_SKP_LEQ &&
                                instructionOperandCount(next[2]) == 0) {
                                pc += 5;
                                if (relationHolds(following + (OP_CMP_GE - OP_SKP_GE), local.intValue, c)) {
                                    if (static_cast<uint32_t>(pc) >= static_cast<uint32_t>(codeSize))
                                        throwArrayCheckError(pc, pc);
                                    pc += instructionOperandCount(code[pc]) + 1;
                                    JOIN_STEP_PUSH();
                                }
                                vmjump();
                            }
                            // x + c, x - c as a value.
                            if (next[2] == makeInstructionWord(OP_ADD_II, 0) ||
                                next[2] == makeInstructionWord(OP_SUB_II, 0)) {
                                const auto x = static_cast<uint32_t>(local.intValue);
                                const auto y = static_cast<uint32_t>(c);
                                const auto sum = static_cast<int32_t>(next[2] == makeInstructionWord(OP_ADD_II, 0)
                                                                          ? x + y
                                                                          : x - y);
                                RuntimeValue& v = pushSlot(m);
                                setValueTag(v, INTEGER);
                                v.intValue = sum;
                                pc += 5;
                                vmjump();
                            }
                        }
                        // The for loop's step: x = step + x, mostly followed by the jump back to the test.
                        if (next[0] == makeInstructionWord(OP_ADD_II, 0) && storesBack(1) && m.rsp >= 0) {
                            local.intValue = static_cast<int32_t>(static_cast<uint32_t>(STACK[m.rsp].intValue) +
                                                                  static_cast<uint32_t>(local.intValue));
                            --m.rsp;
                            pc += 5;
                            if (pc + 1 < codeSize && code[pc] == makeInstructionWord(OP_JMP, 1)) {
                                m.pc = pc;
                                spendJump(m);
                                pc = code[pc + 1];
                            }
                            vmjump();
                        }
                        [[fallthrough]];
                    case LONG:
                    case DOUBLE:
                    case BOOL:
                    case DATE:
                    case TIME:
                    case TIMESTAMP:
                        if (next[0] == makeInstructionWord(OP_LDVARL, 1)) {
                            const int opcode = instructionOpcode(next[2]);
                            const int64_t other = int64_t{localBase} + next[1];
                            if (opcode >= OP_SKP_GE && opcode <= OP_SKP_LEQ && instructionOperandCount(next[2]) == 0 &&
                                holdsIndex(m.local_stack, other) &&
                                m.local_stack[other].type == local.type) {
                                const RuntimeValue& right = m.local_stack[other];
                                const int relation = opcode + (OP_CMP_GE - OP_SKP_GE);
                                const bool holds =
                                    local.type == INTEGER || local.type == BOOL
                                        ? relationHolds(relation, local.intValue, right.intValue)
                                    : local.type == DOUBLE ? relationHolds(relation, local.doubleValue, right.doubleValue)
                                                           : relationHolds(relation, local.longValue, right.longValue);
                                pc += 5;
                                if (holds) {
                                    if (static_cast<uint32_t>(pc) >= static_cast<uint32_t>(codeSize))
                                        throwArrayCheckError(pc, pc);
                                    pc += instructionOperandCount(code[pc]) + 1;
                                    JOIN_STEP_PUSH();
                                }
                                vmjump();
                            }
                        }
                        break;
                    case STRING:
                        if (next[2] == makeInstructionWord(OP_CONC, 0) && storesBack(3)) {
                            const std::string* appended = nullptr;
                            if (next[0] == makeInstructionWord(OP_LDSTR, 1) &&
                                isValidIndex(m.currentPackage->stringLiterals, next[1])) {
                                appended = &m.currentPackage->stringLiterals[next[1]];
                            } else if (next[0] == makeInstructionWord(OP_LDVARL, 1)) {
                                const int64_t other = int64_t{localBase} + next[1];
                                if (holdsIndex(m.local_stack, other) &&
                                    m.local_stack[other].type == STRING)
                                    appended = &m.local_stack[other].text;
                            }
                            if (appended != nullptr && local.text.size() + appended->size() <= m.textLimit) {
                                m.textWritten(local);
                                local.text += *appended;  // appending a text to itself is well defined
                                pc += 7;
                                vmjump();
                            }
                        }
                        break;
                    default:
                        break;
                    }
                }
                if (local.type == XML) {
                    RuntimeValue& v = pushSlot(m);
                    setValueTag(v, XMLref);
                    v.intValue = slot;
                    v.longValue = frameSerial(m, m.callFrames[m.frameIndex]);
                    v.text.clear();
                } else if (local.type == STRING && loadedTextIsLent(code, codeSize, pc + 2)) {
                    RuntimeValue& v = pushSlot(m);
                    setValueTag(v, TEXTref);
                    v.intValue = slot;
                    v.text.clear();
                } else {
                    assignScalar(pushSlot(m), local);
                }
                vmbreak();
            }
            // LDVARG global: push a global's value (XML and JSON globals as references).
            vmcase(LDVARG) {
                REQUIRE_OPERANDS(1);
                loadGlobal(m, OPERAND(1), pc);
                vmbreak();
            }

#define ZEV_ARITH_CASE(name, X, Y, Op)                  \
    vmcase(name) {                                      \
        DEPTH(2);                                       \
        arithmetic<Kind::X, Kind::Y, Op>(STACK[m.rsp - 1], STACK[m.rsp]); \
        --m.rsp;                                        \
        vmbreak();                                      \
    }
#define ZEV_DIV_CASE(name, X, Y)                        \
    vmcase(name) {                                      \
        DEPTH(2);                                       \
        division<Kind::X, Kind::Y>(STACK[m.rsp - 1], STACK[m.rsp]); \
        --m.rsp;                                        \
        vmbreak();                                      \
    }
            // ADD_xy, SUB_xy, MUL_xy: a op b of the typed fields (x, y in I, L, F); integers wrap.
            // DIV_xy: a / b as a DOUBLE, whatever the operand types (division by zero gives inf or NaN).
            ZEV_TYPED_ARITHMETIC(ZEV_ARITH_CASE, ZEV_DIV_CASE)
#undef ZEV_ARITH_CASE
#undef ZEV_DIV_CASE

            // CONC: append b's text to a's.
            vmcase(CONC) {
                DEPTH(2);
                {
                    RuntimeValue& a = STACK[m.rsp - 1];
                    const std::string& appended = m.textAt(m.rsp);
                    m.requireTextFits("CONC", uint64_t{m.slotText(a).size()} + appended.size());
                    if (ZEV_RARELY(a.type == TEXTref)) {  // a lent local's text is the start of a new one
                        std::string joined;
                        joined.reserve(m.lentText(a).size() + appended.size());
                        joined += m.lentText(a);
                        joined += appended;
                        a.type = STRING;
                        a.text = std::move(joined);
                    } else {
                        a.text += appended;
                    }
                    --m.rsp;
                }
                vmbreak();
            }
            // A2I: text to INTEGER (low 32 bits; 0 when the text is no integer).
            vmcase(A2I) {
                DEPTH(1);
                RuntimeValue& v = STACK[m.rsp];
                const int32_t value = textToInt32(v.text);
                setValueTag(v, INTEGER);
                v.intValue = value;
                vmbreak();
            }
            // A2L: text to LONG (0 when the text is no integer).
            vmcase(A2L) {
                DEPTH(1);
                RuntimeValue& v = STACK[m.rsp];
                const int64_t parsed = textToInt64(v.text);
                setValueTag(v, LONG);
                v.longValue = parsed;
                vmbreak();
            }
            // I2A: INTEGER to its decimal text.
            vmcase(I2A) {
                DEPTH(1);
                RuntimeValue& v = STACK[m.rsp];
                setValueTag(v, STRING);
                v.text = std::to_string(v.intValue);
                vmbreak();
            }
            // L2A: LONG to its decimal text.
            vmcase(L2A) {
                DEPTH(1);
                RuntimeValue& v = STACK[m.rsp];
                setValueTag(v, STRING);
                v.text = std::to_string(v.longValue);
                vmbreak();
            }
            // A2F: text to DOUBLE; decimal commas become points (in the text too); 0.0 when unreadable.
            vmcase(A2F) {
                DEPTH(1);
                RuntimeValue& v = STACK[m.rsp];
                for (char& c : v.text)
                    if (c == ',') c = '.';
                const double parsed = textToDouble(v.text);
                setValueTag(v, DOUBLE);
                v.doubleValue = parsed;
                vmbreak();
            }
            // F2A: DOUBLE to text with six decimals.
            vmcase(F2A) {
                DEPTH(1);
                RuntimeValue& v = STACK[m.rsp];
                setValueTag(v, STRING);
                v.text = doubleToText(v.doubleValue);
                vmbreak();
            }
            // F2AF: a DOUBLE formatted with b, a printf format of exactly one floating conversion.
            vmcase(F2AF) {
                DEPTH(2);
                {
                    // Scoped: a dispatch jump must not leave the scope of a local with a destructor.
                    RuntimeValue& a = STACK[m.rsp - 1];
                    m.requireTextFits("F2AF", formattedDoubleSize(STACK[m.rsp].text, a.doubleValue, m.textLimit));
                    std::string text = formatDoubleText(STACK[m.rsp].text, a.doubleValue);
                    setValueTag(a, STRING);
                    a.text = std::move(text);
                    --m.rsp;
                }
                vmbreak();
            }
            // FLOOR: a DOUBLE rounded down.
            vmcase(FLOOR) {
                DEPTH(1);
                RuntimeValue& v = STACK[m.rsp];
                if (v.type == DOUBLE) v.doubleValue = roundedDown(v.doubleValue);
                vmbreak();
            }
            // ROUND: a as a DOUBLE rounded to b decimals, halves away from zero (b below zero: tens, hundreds ...).
            vmcase(ROUND) {
                DEPTH(2);
                const double digits = m.getfloatfromstack(m.rsp);
                const double x = m.getfloatfromstack(m.rsp - 1);
                RuntimeValue& a = STACK[m.rsp - 1];
                setValueTag(a, DOUBLE);
                a.doubleValue = roundToDigits(x, digits);
                --m.rsp;
                vmbreak();
            }
            // LDSTR index: push a text of the string pool.
            vmcase(LDSTR) {
                REQUIRE_OPERANDS(1);
                const auto& pool = m.currentPackage->stringLiterals;
                const int32_t index = OPERAND(1);
                checkArrayIndex(pool, index, pc);
                RuntimeValue& v = pushSlot(m);
                setValueTag(v, STRING);
                v.text = pool[index];
                vmbreak();
            }
            // LDNUM index: push a number of the number pool (INTEGER, LONG or DOUBLE by its text).
            vmcase(LDNUM) {
                REQUIRE_OPERANDS(1);
                const int32_t index = OPERAND(1);
                const auto& numbers = m.currentPackage->numberValues;
                if (static_cast<uint32_t>(index) < numbers.size()) {
                    assignScalar(pushSlot(m), numbers[index]);
                    vmbreak();
                }
                // A package placed in the list without the loader has no parsed pool.
                checkArrayIndex(m.currentPackage->numberLiterals, index, pc);
                assignValue(pushSlot(m), numberLiteralValue(m.currentPackage->numberLiterals[index]));
                vmbreak();
            }
            // ADDC / SUBC c: add / subtract a constant to an INTEGER, LONG or DOUBLE.
            vmcase(ADDC)
            vmcase(SUBC) {
                REQUIRE_OPERANDS(1);
                DEPTH(1);
                RuntimeValue& v = STACK[m.rsp];
                const int32_t c = op == OP_ADDC ? OPERAND(1) : -int32_t{OPERAND(1)};
                if (v.type == DOUBLE) v.doubleValue += c;
                else if (v.type == INTEGER)
                    v.intValue = static_cast<int32_t>(static_cast<uint32_t>(v.intValue) + static_cast<uint32_t>(c));
                else if (v.type == LONG)
                    v.longValue = static_cast<int64_t>(static_cast<uint64_t>(v.longValue) +
                                                       static_cast<uint64_t>(int64_t{c}));
                vmbreak();
            }

#define ZEV_MATH_CASE(name, expression)                 \
    vmcase(name) {                                      \
        DEPTH(1);                                       \
        const double x = m.getfloatfromstack(m.rsp);    \
        RuntimeValue& v = STACK[m.rsp];                 \
        v.doubleValue = (expression);                   \
        setValueTag(v, DOUBLE);                         \
        vmbreak();                                      \
    }
            // SIN, COS, TAN, aSin, aCos, aTan, SQRT, LN, LOG: the function of the top as a DOUBLE (radians;
            // domain errors give NaN or infinities).
            ZEV_MATH_CASE(SIN, std::sin(x))
            ZEV_MATH_CASE(COS, std::cos(x))
            ZEV_MATH_CASE(TAN, std::tan(x))
            ZEV_MATH_CASE(aSin, std::asin(x))
            ZEV_MATH_CASE(aCos, std::acos(x))
            ZEV_MATH_CASE(aTan, std::atan(x))
            ZEV_MATH_CASE(SQRT, std::sqrt(x))
            ZEV_MATH_CASE(LN, std::log(x))
            ZEV_MATH_CASE(LOG, std::log10(x))
#undef ZEV_MATH_CASE

            // XupY: a to the power b.
            vmcase(XupY) {
                DEPTH(2);
                const double base = m.getfloatfromstack(m.rsp - 1);
                const double exponent = m.getfloatfromstack(m.rsp);
                --m.rsp;
                RuntimeValue& v = STACK[m.rsp];
                v.doubleValue = std::pow(base, exponent);
                setValueTag(v, DOUBLE);
                vmbreak();
            }
            // XupP p: the top to a constant power.
            vmcase(XupP) {
                REQUIRE_OPERANDS(1);
                DEPTH(1);
                const double x = m.getfloatfromstack(m.rsp);
                RuntimeValue& v = STACK[m.rsp];
                v.doubleValue = std::pow(x, static_cast<double>(OPERAND(1)));
                setValueTag(v, DOUBLE);
                vmbreak();
            }
            // ATAN2: the arc tangent of a / b by both signs.
            vmcase(ATAN2) {
                DEPTH(2);
                const double y = m.getfloatfromstack(m.rsp - 1);
                const double x = m.getfloatfromstack(m.rsp);
                --m.rsp;
                RuntimeValue& v = STACK[m.rsp];
                v.doubleValue = std::atan2(y, x);
                setValueTag(v, DOUBLE);
                vmbreak();
            }
            // FACT: n! as a LONG, exact up to 20!; above that and below 0 an error (1 below 2).
            vmcase(FACT) {
                factorialOfTop(m, pc);
                vmbreak();
            }
            // PRINT: append the top to the console and pop it.
            vmcase(PRINT) {
                DEPTH(1);
                printValue(STACK[m.rsp]);
                --m.rsp;
                vmbreak();
            }
            // MOD: a remainder b, of a's type and with its sign, b taken whole.
            vmcase(MOD) {
                modulo(m, pc);
                vmbreak();
            }
            // LDPARX k: argument k of the call into local k, converted to the local's type.
            vmcase(LDPARX) {
                REQUIRE_OPERANDS(1);
                loadParameter(m, OPERAND(1), pc);
                vmbreak();
            }
            // THROW: raise the top's text as an error of the running function.
            vmcase(THROW) {
                throwThrown(m, pc);
            }
            // SWAP: exchange the two top values.
            vmcase(SWAP) {
                DEPTH(2);
                std::swap(STACK[m.rsp - 1], STACK[m.rsp]);
                vmbreak();
            }
            // REPEAT_STR: a's text n times over (n = 0 empties it, a negative n leaves it).
            vmcase(REPEAT_STR) {
                repeatText(m, pc);
                vmbreak();
            }
            // PRINT_DEBUGG: write the machine's position to the console.
            vmcase(PRINT_DEBUGG) {
                consoleOutput << "\n[PC: " << pc << ", SP: " << m.rsp << "]";
                vmbreak();
            }
            // ENTER name, params: open the call frame of the function being entered.
            vmcase(ENTER) {
                REQUIRE_OPERANDS(2);
                enterFrame(m, pending, OPERAND(1), OPERAND(2), pc);
                LOAD_FRAME();
                vmbreak();
            }
            // LDINT value [, 1]: push a small INTEGER, or a BOOL with the second operand.
            vmcase(LDINT) {
                REQUIRE_OPERANDS(1);
                const int32_t value = OPERAND(1);
                RuntimeValue& v = pushSlot(m);
                setValueTag(v, step->count >= 2 ? BOOL : INTEGER);
                v.intValue = value;
                vmbreak();
            }
            // LDARRVAL local / LDARRVAG global: replace the key on top by that element of the array.
            vmcase(LDARRVAL)
            vmcase(LDARRVAG) {
                REQUIRE_OPERANDS(1);
                RuntimeValue& variable = op == OP_LDARRVAL ? localSlot(m, localBase, OPERAND(1), pc)
                                                           : globalSlot(m, OPERAND(1), pc);
                if (variable.type == ARRAY) {
                    // By an integer index from an array of numbers of its declared type, in line; keys, other
                    // elements, a parameter of another element type and errors take the function.
                    const int32_t declared = op == OP_LDARRVAL ? parameterElementType(variable) : 0;
                    if (ZEV_USUALLY(holdsIndex(STACK, m.rsp) && isValidIndex(m.User_arrays, variable.intValue))) {
                        RuntimeValue& top = STACK[m.rsp];
                        const UserArray& array = m.User_arrays[variable.intValue];
                        if (top.type == INTEGER && (declared == NOT_DEFINED || declared == array.elementType) &&
                            array.readNumberInto(top, int64_t{top.intValue} - 1))
                            vmbreak();
                    }
                    readArrayElement(m, variable.intValue, declared, pc);
                } else if (variable.type >= XML && variable.type <= XMLref) {
                    // A conversion to a number right behind the read may take a JSON number whole.
                    const int32_t next = pc + step->count + 1;
                    const int following = next < codeSize ? steps[next].kind : 0;
                    if (documents::readElement(m, variable, op == OP_LDARRVAL ? localBase + OPERAND(1) : ~OPERAND(1),
                                               following))
                        step = steps + (pc = next);
                }
                vmbreak();
            }
            // STARRVAL / STARRVAG variable, mode [, count]: store into an element of the array.
            vmcase(STARRVAL)
            vmcase(STARRVAG) {
                REQUIRE_OPERANDS(2);
                RuntimeValue& variable = op == OP_STARRVAL ? localSlot(m, localBase, OPERAND(1), pc)
                                                           : globalSlot(m, OPERAND(1), pc);
                const int32_t count = step->count >= 3 ? OPERAND(3) : 1;
                if (variable.type == ARRAY) {
                    // A value of the element type by an integer index into an array of numbers, in line.
                    const int32_t mode = OPERAND(2);
                    if (ZEV_USUALLY((mode == 2 || mode == 8) && count == 1 && m.rsp >= 1 && holdsIndex(STACK, m.rsp) &&
                                    isValidIndex(m.User_arrays, variable.intValue))) {
                        const RuntimeValue& key = STACK[m.rsp - 1];
                        if (key.type == INTEGER &&
                            m.User_arrays[variable.intValue].storeNumberAt(int64_t{key.intValue} - 1, STACK[m.rsp])) {
                            m.rsp -= 2;
                            vmbreak();
                        }
                    }
                    writeArrayElement(m, variable.intValue, OPERAND(2), count, pc);
                } else if (variable.type >= XML && variable.type <= XMLref) {
                    documents::storeElement(m, variable, OPERAND(2), count);
                }
                vmbreak();
            }
            // EXPLODE: cut the text on top at every separator below it into a new array.
            vmcase(EXPLODE) {
                explode(m, pc);
                vmbreak();
            }
            // IMPLODE: join the texts of the array on top with the separator below it.
            vmcase(IMPLODE) {
                implode(m, pc);
                vmbreak();
            }

#define ZEV_CONVERT_CASE(name, tag, statement) \
    vmcase(name) {                             \
        DEPTH(1);                              \
        RuntimeValue& v = STACK[m.rsp];        \
        statement;                             \
        setValueTag(v, tag);                   \
        vmbreak();                             \
    }
            // Conversions between the number kinds, rewriting the top in place.
            ZEV_CONVERT_CASE(L2I, INTEGER, v.intValue = static_cast<int32_t>(static_cast<uint64_t>(v.longValue)))
            ZEV_CONVERT_CASE(D2I, INTEGER, v.intValue = static_cast<int32_t>(static_cast<uint64_t>(v.longValue)))
            ZEV_CONVERT_CASE(TS2I, INTEGER, v.intValue = static_cast<int32_t>(static_cast<uint64_t>(v.longValue)))
            ZEV_CONVERT_CASE(T2I, INTEGER, v.intValue = static_cast<int32_t>(static_cast<uint64_t>(v.longValue)))
            ZEV_CONVERT_CASE(B2I, INTEGER, (void)0)
            ZEV_CONVERT_CASE(F2I, INTEGER, v.intValue = doubleToInt32(v.doubleValue))
            ZEV_CONVERT_CASE(I2L, LONG, v.longValue = v.intValue)
            ZEV_CONVERT_CASE(B2L, LONG, v.longValue = v.intValue)
            ZEV_CONVERT_CASE(F2L, LONG, v.longValue = doubleToInt64(v.doubleValue))
            ZEV_CONVERT_CASE(D2L, LONG, (void)0)
            ZEV_CONVERT_CASE(T2L, LONG, (void)0)
            ZEV_CONVERT_CASE(TS2L, LONG, (void)0)
            ZEV_CONVERT_CASE(I2F, DOUBLE, v.doubleValue = v.intValue)
            ZEV_CONVERT_CASE(B2F, DOUBLE, v.doubleValue = v.intValue)
            ZEV_CONVERT_CASE(L2F, DOUBLE, v.doubleValue = static_cast<double>(v.longValue))
            ZEV_CONVERT_CASE(B2A, STRING, v.text.assign(1, v.intValue != 0 ? 'T' : 'F'))
            ZEV_CONVERT_CASE(INVERSE, BOOL, v.intValue = v.intValue == 0 ? 1 : 0)
#undef ZEV_CONVERT_CASE

            // USEC: push the microseconds since the run started (32 bits, wrapping).
            vmcase(USEC) {
                // Not taken at the start only when this code was decoded during the run (a package placed
                // without the loader, reached by a call): the run's time counts from here.
                if (m.runStart == notTakenRunStart) m.runStart = std::chrono::steady_clock::now();
                const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now() - m.runStart)
                                         .count();
                RuntimeValue& v = pushSlot(m);
                setValueTag(v, LONG);
                v.longValue = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(elapsed)));
                vmbreak();
            }
            // SIZEOFL local / SIZEOFG global [, path flag]: push the element count of an array variable (a
            // document's size at the path on top, or at its root).
            vmcase(SIZEOFL)
            vmcase(SIZEOFG) {
                REQUIRE_OPERANDS(1);
                RuntimeValue& variable = op == OP_SIZEOFL ? localSlot(m, localBase, OPERAND(1), pc)
                                                          : globalSlot(m, OPERAND(1), pc);
                if (variable.type >= XML && variable.type <= XMLref) {
                    documents::size(m, variable, step->count >= 2);
                    vmbreak();
                }
                const int32_t handle = variable.intValue;  // the push may move the stack, not the variable
                pushArraySize(m, handle);
                vmbreak();
            }
            // SETOPTION mode: 0 the Markdown style sheet path, 1 the Markdown HTML root, 2 the locale.
            vmcase(SETOPTION) {
                REQUIRE_OPERANDS(1);
                m.setOption(OPERAND(1));
                vmbreak();
            }
            // FROM_UTF / TO_UTF: a's text from UTF-8 into the character set b, or from it into UTF-8.
            vmcase(FROM_UTF)
            vmcase(TO_UTF) {
                convertCharset(m, op == OP_FROM_UTF, pc);
                vmbreak();
            }
            // TRY catch, end: open a TRY block whose errors go to the CATCH at the catch position.
            vmcase(TRY) {
                REQUIRE_OPERANDS(2);
                openTry(m, pc, OPERAND(1), OPERAND(2));
                vmbreak();
            }
            // TRYAGAIN flag [limit]: in a catch block, run the TRY body again while the limit allows.
            vmcase(TRYAGAIN) {
                REQUIRE_OPERANDS(1);
                if (m.tryIndex < 0) throw std::runtime_error("TRYAGAIN used outside catch block");
                TryFrame& frame = m.tryFrames[m.tryIndex];
                ++frame.retryCount;
                if (OPERAND(1) != 0) {
                    DEPTH(1);
                    frame.retryLimit = m.getintfromstack(m.rsp);
                    --m.rsp;
                }
                if (frame.retryLimit >= frame.retryCount) {
                    spendJump(m);
                    frame.inCatch = false;
                    pc = frame.retryPc;
                    vmjump();
                }
                vmbreak();
            }
            // ENDTRY: close the innermost TRY block.
            vmcase(ENDTRY) {
                if (m.tryIndex >= 0) --m.tryIndex;
                vmbreak();
            }
            // CATCH: the innermost TRY block is now in its catch block and takes no further errors.
            vmcase(CATCH) {
                if (m.tryIndex >= 0) m.tryFrames[m.tryIndex].inCatch = true;
                vmbreak();
            }
            // LASTERROR: push the message of the error being handled.
            vmcase(LASTERROR) {
                pushLastError(m);
                vmbreak();
            }
            // CLEARVARIABLE variable: empty a local (n >= 0) or global (~n).
            vmcase(CLEARVARIABLE) {
                REQUIRE_OPERANDS(1);
                const int32_t designator = OPERAND(1);
                clearVariable(m, designator >= 0 ? localSlot(m, localBase, designator, pc)
                                                 : globalSlot(m, ~designator, pc));
                vmbreak();
            }
            // LDDATETIME index, type: push a DATE, TIME or TIMESTAMP literal (seconds as decimal text).
            vmcase(LDDATETIME) {
                REQUIRE_OPERANDS(2);
                const auto& pool = m.currentPackage->numberLiterals;
                const int32_t index = OPERAND(1);
                checkArrayIndex(pool, index, pc);
                const int32_t tag = OPERAND(2);
                if (tag != DATE && tag != TIME && tag != TIMESTAMP) throwArrayCheckError(tag, pc);
                const int64_t seconds = leadingInt64(pool[index]);
                RuntimeValue& v = pushSlot(m);
                setValueTag(v, static_cast<var_types>(tag));
                v.longValue = seconds;
                vmbreak();
            }
            // URL_ENCODE: percent-encode every byte but the unreserved ones.
            vmcase(URL_ENCODE) {
                DEPTH(1);
                RuntimeValue& v = STACK[m.rsp];
                const uint64_t encodedSize = urlEncodedSize(v.text);
                m.requireTextFits("URL_ENCODE", encodedSize);
                v.text = urlEncode(v.text, static_cast<size_t>(encodedSize));
                vmbreak();
            }

#include "vm/families.inc"
#if !ZEV_COMPUTED_GOTO
            default:
                if (isSteppedOver(op)) goto op_skip;
                goto op_unavailable;
            }
#endif
        op_skip:
            vmbreak();
        op_unavailable:
            throwUnavailable(op);
#if ZEV_COMPUTED_GOTO
        writeDeferred:
            WRITE_DEFERRED();
            goto* table[op];
#endif
        } catch (const RunAborted& error) {
            WRITE_DEFERRED();
            makeErrorResult(result, generalErrorMessage(error, pc));
            return result;
        } catch (const std::invalid_argument& error) {
            WRITE_DEFERRED();
            if (!findCatchHandler(m, error.what())) {
                makeErrorResult(result, error.what());
                return result;
            }
        } catch (const std::system_error& error) {
            WRITE_DEFERRED();
            const std::string message = systemErrorMessage(error, pc);
            if (!findCatchHandler(m, message)) {
                makeErrorResult(result, message);
                return result;
            }
        } catch (const std::exception& error) {
            WRITE_DEFERRED();
            const std::string message = generalErrorMessage(error, pc);
            if (!findCatchHandler(m, message)) {
                makeErrorResult(result, message);
                return result;
            }
        }
        // A TRY block took the error: go on at its CATCH, in the frame and package that opened it.
        if (m.jumpBudget >= 0 && --m.jumpBudget < 0) {
            makeErrorResult(result, generalErrorMessage(RunAborted("Step limit of the run reached"), pc));
            return result;
        }
        pc = m.pc;
        LOAD_PACKAGE();
        LOAD_FRAME();
    }

finished:
    WRITE_DEFERRED();
    if (m.rsp < 0) setTextResult(result, "No result");
    else copyResult(result, STACK[m.rsp]);  // copyValue's rules, into the result's own storage
    return result;

#undef LOAD_PACKAGE
#undef LOAD_FRAME
#undef vmcase
#undef vmstep
#undef vmplain
#undef vmdispatch
#undef vmfetch
#undef vmjump
#undef vmgo
#undef continueIntoLoopStep
#undef continueIntoTaker
#undef FINISH_OPERATION_TEST
#undef FINISH_OPERATION_STORE
#undef storesBack
#undef CHECK_STACK_POINTER
#undef vmbreak
#undef OPERAND
#undef JOIN_STEP_PUSH
#undef REQUIRE_OPERANDS
#undef WRITE_DEFERRED
#undef STACK
#undef DEPTH
}
