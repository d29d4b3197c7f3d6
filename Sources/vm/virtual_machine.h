#pragma once
// The state of one run of one package function, and the small stack, index and value helpers that every
// opcode uses. A machine lives for one FileMaker call; what lasts between calls lives in the installed
// packages and in the built-ins' global tables.
#include <array>
#include <chrono>
#include <cstdint>
#include <locale>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/loaded_package.h"
#include "core/runtime_value.h"
#include "library/text_builtins.h"
#include "vm/user_array.h"

struct ContainerEntry;  // one FileMaker binary-data object, owned by the container built-ins

// One active call. Frame 0 is the function FileMaker called.
struct CallFrame {
    int32_t returnPc = 0;
    int32_t paramBase = 0;  // valueStack index of the first argument
    int32_t savedRsp = 0;   // rsp at ENTER, arguments still on the stack
    int32_t localBase = 0;  // local_stack index of local 0
    int32_t localTop = -1;  // last live local of this frame
    int32_t nameIndex = 0;  // string-pool index of the function's name
    int32_t paramCount = 0;
    int32_t argCount = 0;
    LoadedPackage* callerPackage = nullptr;
    // Unique among all frames of all machines of the process: a reference to a local records it, so that it
    // can tell its variable from whatever later takes the slot (see designatedVariable). Given when the first
    // such reference is made (frameSerial); 0 until then, which no reference carries.
    mutable int64_t serial = 0;
};

// One open TRY block.
struct TryFrame {
    int32_t frameIndex = -1;
    int32_t retryPc = 0;
    int32_t catchPc = 0;
    int32_t endPc = 0;
    std::string lastError;
    int32_t retryCount = 0;
    int32_t retryLimit = 3;
    bool inCatch = false;
    // rsp when TRY ran: a caught error puts the stack back here, so values the function keeps below a
    // TRY body (a for loop's step) survive.
    int32_t savedRsp = -1;
};

// Thrown by the limits that end a run whatever TRY blocks are open.
struct RunAborted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr int32_t maxCallDepth = 100000;

// The longest text a script value may hold unless a host sets its machine otherwise (1 GiB).
constexpr size_t defaultTextLimit = size_t{1} << 30;
// The first frame serial of a new machine: each machine counts its frames in a range of 2^32 of its own.
int64_t newFrameSerialBase();

// What the cuts of a text local lent to the built-ins (TEXTref) have learnt of its text, while the local holds
// that text: every write of a local's text forgets it (VirtualMachine::textWritten).
struct LentTextWalk {
    const RuntimeValue* owner = nullptr;
    const char* data = nullptr;
    size_t size = 0;
    TextWalk walk;
};

struct VirtualMachine {
    int32_t pc = 0;
    int32_t rsp = -1;
    int32_t frameIndex = -1;
    int32_t localTop = -1;
    int32_t tryIndex = -1;
    // The run loop's address of local 0 of the running frame, set with its count of the frame's slots; read only
    // for a local that count admits.
    RuntimeValue* frameLocals = nullptr;
    std::vector<RuntimeValue> valueStack;
    std::vector<RuntimeValue> local_stack;
    std::vector<CallFrame> callFrames;
    std::vector<UserArray> User_arrays;
    std::vector<TryFrame> tryFrames;
    std::vector<std::shared_ptr<ContainerEntry>> containers;
    std::string markdownCssPath;
    std::string markdownHtmlRoot;
    int32_t httpStatus = 0;
    std::string httpHeaders;
    LoadedPackage* currentPackage = nullptr;
    std::locale locale;
    std::locale textLocale;  // locale's language and territory with UTF-8 as the encoding, made with it
    bool localeReady = false;

    // The FileMaker expression environment of the call, handed on untouched to the cases that talk to
    // FileMaker.
    void* hostEnvironment = nullptr;
    // Jumps (and calls) left before the run is aborted; negative = no limit. Test harnesses bound runs.
    int64_t jumpBudget = -1;
    // Longest text that concatenation and repetition may build; beyond it they fail instead of exhausting
    // the host's memory.
    size_t textLimit = defaultTextLimit;
    std::chrono::steady_clock::time_point runStart{};
    // The last serial given to a frame (CallFrame::serial); it only grows, over runs and recycling alike.
    mutable int64_t lastFrameSerial = newFrameSerialBase();
    // The walks over the texts of the last few lent locals, the oldest replaced first.
    std::array<LentTextWalk, 4> textWalks{};
    uint32_t nextTextWalk = 0;

    VirtualMachine();
    ~VirtualMachine();
    VirtualMachine(const VirtualMachine&) = delete;
    VirtualMachine& operator=(const VirtualMachine&) = delete;

    void reset();

    // Stack primitives.
    void checkStackDepth(int32_t n, int32_t atPc) const {
        if (rsp - n + 1 < 0) throwStackUnderflow(n, atPc);
    }
    // A built-in about to build a text of size bytes fails instead when that passes textLimit.
    void requireTextFits(const char* operation, uint64_t size) const {
        if (size > textLimit) throwTextTooLong(operation, textLimit);
    }
    void setStackValue(int32_t index, const RuntimeValue& value);
    void push(const RuntimeValue& value) {
        setStackValue(rsp + 1, value);
        ++rsp;
    }

    // Value getters: index is an absolute valueStack position.
    int32_t getintfromstack(int32_t index) const;
    int64_t getlongfromstack(int32_t index) const;
    double getfloatfromstack(int32_t index) const;
    std::string getstringfromstack(int32_t index) const;
    int64_t getdatetimefromstack(int32_t index, int32_t target) const;
    // getstringfromstack's rule for a value anywhere (a JSON text is held to textLimit).
    std::string textOfValue(const RuntimeValue& v) const;
    // The text of a stack slot read where it lies: a lent local's (TEXTref) or the slot's own, without a copy.
    const std::string& textAt(int32_t index) const;
    // The same for a slot in hand.
    const std::string& slotText(const RuntimeValue& v) const { return v.type == TEXTref ? lentText(v) : v.text; }
    const std::string& lentText(const RuntimeValue& v) const;
    // What the cuts of the slot's text have learnt, kept for a lent local's text; a slot's own text is read once,
    // so it gets the scratch walk, fresh.
    TextWalk& textWalkAt(int32_t index, TextWalk& scratch);
    // A local's (or any variable's) text changes: what the cuts learnt of its old text goes.
    void textWritten(const RuntimeValue& variable) {
        for (LentTextWalk& lent : textWalks)
            if (lent.owner == &variable) lent.owner = nullptr;
    }
    void forgetTextWalks() { textWalks = {}; }

    bool valueTruth(int32_t index) const;
    bool isZeroValue() const;
    // -1, 0 or 1: bytes while both are ASCII, then the collation; 0 only for the same bytes.
    int compareTexts(const std::string& left, const std::string& right);
    bool compareTopTexts(int32_t relation);
    bool compareTopDoubles(int32_t relation) const;
    bool compareTopInts(int32_t relation) const;
    bool compareTopLongs(int32_t relation) const;
    bool arrayRowLess(int32_t rowA, int32_t rowB, const std::vector<int32_t>& keys,
                      const std::vector<int32_t>& directions);

    void buildMachineLocale();
    const std::locale& machineLocale() {
        if (!localeReady) buildMachineLocale();
        return locale;
    }
    // The locale's language and territory with UTF-8 as the encoding, whatever the name says: the machine's
    // texts are always UTF-8 (the collation keeps the name as given).
    const std::locale& machineTextLocale() {
        if (!localeReady) buildMachineLocale();
        return textLocale;
    }
    void setOption(int32_t mode);

    // User-array slots.
    int32_t allocateUserArray(int32_t elementType, bool temporary);
    void freeUserArray(int32_t handle);
    UserArray& userArray(int32_t handle);  // checked: "Index out of range: User_arrays"
    std::vector<UserArray>& userArrays() { return User_arrays; }

    // Accessors of the current call.
    std::string currentFunctionName() const;
    const std::vector<std::string>* currentStringPool() const;
    RuntimeValue& localVariable(int32_t i) { return local_stack[callFrames[frameIndex].localBase + i]; }

    [[noreturn]] static void throwStackUnderflow(int32_t n, int32_t atPc);
    [[noreturn]] static void throwTextTooLong(const char* operation, size_t limit);
};

// The serial of a live frame, given on first need: most calls never make a reference to a local.
inline int64_t frameSerial(const VirtualMachine& m, const CallFrame& frame) {
    if (frame.serial == 0) frame.serial = ++m.lastFrameSerial;
    return frame.serial;
}

// i >= 0 and i < vector.size() for an i of the 32-bit range, compared in bytes: the size of a vector of
// records would cost a division by the record size on every check.
template <class T>
inline bool holdsIndex(const std::vector<T>& vector, int64_t i) {
    const auto bytes = static_cast<uint64_t>(reinterpret_cast<const char*>(vector.data() + vector.size()) -
                                             reinterpret_cast<const char*>(vector.data()));
    return static_cast<uint64_t>(i) * sizeof(T) < bytes;
}

// Index checks. checkArrayIndex and checkGlobalIndex raise "Array check error: <i> pc: <pc>".
[[noreturn]] void throwArrayCheckError(int64_t index, int64_t atPc);
template <class T>
inline void checkArrayIndex(const std::vector<T>& vector, int64_t i, int32_t atPc) {
    if (!holdsIndex(vector, i)) throwArrayCheckError(i, atPc);
}
inline void checkGlobalIndex(const std::vector<variable>& globals, int64_t i, int32_t atPc) {
    checkArrayIndex(globals, i, atPc);
}
// One past the end is allowed: the slot a push appends.
void checkStackSlot(const std::vector<RuntimeValue>& vector, int64_t i);
template <class Table>
inline bool isValidIndex(const Table& table, int64_t i) {
    return i >= 0 && i < static_cast<int64_t>(table.size());
}

int32_t findArrayKey(const UserArray& array, const std::string& key);

// Copy and retype rules of the machine. assignValue copies only the fields of the source's tag; the target's
// other fields keep what they held.
void assignValue(RuntimeValue& target, const RuntimeValue& source);
// Changes the tag, releasing an XML or JSON holder of the old tag; other fields stay unless a holder had to go.
inline void setValueTag(RuntimeValue& value, var_types tag) {
    if (value.payload != nullptr || tag == XML || tag == JSON) {
        if (value.type != tag) retypeValue(value, tag);
        return;
    }
    value.type = tag;
}
void assignArrayElement(ArrayElement& target, const ArrayElement& source);
void assignUserArray(UserArray& target, const UserArray& source);
void assignTryFrame(TryFrame& target, const TryFrame& source);

double valueToDoubleOrInf(const RuntimeValue& value, bool high);
// x rounded to n decimals (n below zero: to tens, hundreds, ...), halves away from zero; digits past what x
// holds leave it as it is, digits far below zero give 0.
double roundToDigits(double x, double digits);
// n! for n up to maxFactorialArgument (1 below 2); the largest factorial a LONG holds is 20!.
constexpr int32_t maxFactorialArgument = 20;
int64_t factorial(int32_t n);
// The text string() gives a number, flag, date, time or timestamp; false for every other tag.
bool scalarText(const RuntimeValue& v, std::string& text);

// Locale-free readers of a text's leading number, as atoi / strtoll / strtod read them (C locale).
int32_t leadingInt32(const std::string& text);
int64_t leadingInt64(const std::string& text);
double leadingDouble(const std::string& text);
// A text read as a number of a type as int(), long() and float() read it (the whole text; an int keeps the
// low 32 bits; a comma is the point; 0 when it is no number), and as a flag: "T", "true" (any case) or a
// number other than 0, around white space. One rule for a text stored into a variable or an array element.
int32_t textToInt32(const std::string& text);
int64_t textToInt64(const std::string& text);
double textToDouble(const std::string& text);
bool textToFlag(const std::string& text);
// Truncation of a double toward zero; NaN and values beyond the range give the lowest value, as the
// processor's own conversion does. Inline: the run loop converts with them on its usual paths.
inline int32_t doubleToInt32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}
inline int64_t doubleToInt64(double value) {
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(value);
}

// The process-wide locale name machines build their locale from (set_locale changes it).
std::string& globalLocaleName();

// Runs one installed function on a reset machine that holds the parameters (last one on top) and returns the
// result, which is also stored in `result`. Errors never escape: they become an error result.
RuntimeValue& runFunction(VirtualMachine& machine, RuntimeValue& result, FunctionLocation function,
                          void* environment = nullptr);

// Error routing (around every step of the run loop).
bool findCatchHandler(VirtualMachine& machine, const std::string& message);
void makeErrorResult(RuntimeValue& result, const std::string& message);
// When set, the host is FileMaker Server: error results are also written as a console line.
extern bool isFileMakerServer;

// ------------------------------------------------------------------------------------------------------
// Inline getters: the run loop reads operands through these.

[[noreturn]] void throwGetterRange(const char* getter, int32_t index);

// The getters' rules for a value anywhere (an array element, a stack value).
inline int32_t intOfValue(const RuntimeValue& v) {
    switch (v.type) {
    case NOT_DEFINED:
    case INTEGER:
    case BOOL:
    case ARRAY:
        return v.intValue;
    case LONG:
    case DATE:
    case TIME:
    case TIMESTAMP:
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v.longValue)));
    case STRING:
        return leadingInt32(v.text);
    case DOUBLE:
        return doubleToInt32(v.doubleValue);
    default:
        return 0;
    }
}

inline int64_t longOfValue(const RuntimeValue& v) {
    switch (v.type) {
    case NOT_DEFINED:
    case INTEGER:
    case BOOL:
        return v.intValue;
    case LONG:
    case DATE:
    case TIME:
    case TIMESTAMP:
        return v.longValue;
    case STRING:
        return leadingInt64(v.text);
    case DOUBLE:
        return doubleToInt64(v.doubleValue);
    default:
        return 1;
    }
}

inline double doubleOfValue(const RuntimeValue& v) {
    switch (v.type) {
    case NOT_DEFINED:
    case INTEGER:
    case BOOL:
        return v.intValue;
    case LONG:
    case DATE:
    case TIME:
    case TIMESTAMP:
        return static_cast<double>(v.longValue);
    case STRING:
        return leadingDouble(v.text);
    case DOUBLE:
        return v.doubleValue;
    default:
        return 1.0;
    }
}

// Seconds of a value for a DATE, TIME or TIMESTAMP target (texts are read in the target's format).
int64_t secondsOfValue(const RuntimeValue& v, int32_t target);

inline int32_t VirtualMachine::getintfromstack(int32_t index) const {
    if (!holdsIndex(valueStack, index)) throwGetterRange("getintfromstack", index);
    return intOfValue(valueStack[index]);
}

inline int64_t VirtualMachine::getlongfromstack(int32_t index) const {
    if (!holdsIndex(valueStack, index)) throwGetterRange("getlongfromstack", index);
    return longOfValue(valueStack[index]);
}

inline double VirtualMachine::getfloatfromstack(int32_t index) const {
    if (!holdsIndex(valueStack, index)) throwGetterRange("getfloatfromstack", index);
    return doubleOfValue(valueStack[index]);
}

inline void assignValue(RuntimeValue& target, const RuntimeValue& source) {
    if (&target == &source) return;
    switch (source.type) {
    case XML:
    case JSON:
        target = source;  // a deep copy into a new holder
        return;
    default:
        break;
    }
    if (target.payload != nullptr) retypeValue(target, source.type);
    target.type = source.type;
    copyPlainFields(target, source);
}

inline void VirtualMachine::setStackValue(int32_t index, const RuntimeValue& value) {
    const auto size = static_cast<int32_t>(valueStack.size());
    if (index >= 0 && index < size) {
        assignValue(valueStack[index], value);
        return;
    }
    if (index < 0) throw std::runtime_error("Stack underflow: rsp is negative.");
    if (index > size) throw std::runtime_error("Stack overflow: rsp exceeds stack size.");
    valueStack.push_back(copyValue(value));
}
