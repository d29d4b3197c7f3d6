// Construction, reset and the stack, index and array-slot primitives of the machine.
#include <string>

#include "common/console_output.h"
#include "vm/virtual_machine.h"

// Takes the next number of a process-wide counter and puts it above the low 32 bits: the first
// call returns 1 << 32 = 4294967296, the second twice that. Serials counted up from one base thus
// stay apart from another's for 2^32 steps. Relaxed order is enough, as nothing but the number's
// uniqueness matters.
int64_t newFrameSerialBase() {
    static std::atomic<int64_t> machines{0};
    return (machines.fetch_add(1, std::memory_order_relaxed) + 1) << 32;
}

VirtualMachine::VirtualMachine() = default;

// Members go in reverse order of declaration: locale, texts, containers, try frames, arrays, frames, locals,
// values.
VirtualMachine::~VirtualMachine() = default;

// Values, locals, call frames and TRY records stay in their vectors, only their indexes drop to
// -1, so later pushes overwrite them. The arrays themselves are dropped: a handle taken before the
// reset no longer holds.
void VirtualMachine::reset() {
    rsp = -1;
    frameIndex = -1;
    localTop = -1;
    tryIndex = -1;
    User_arrays.clear();
    forgetTextWalks();
}

void VirtualMachine::throwTextTooLong(const char* operation, size_t limit) {
    throw std::length_error(std::string(operation) + ": the text would exceed " + std::to_string(limit) + " bytes");
}

void VirtualMachine::throwStackUnderflow(int32_t n, int32_t atPc) {
    throw std::invalid_argument("Stack underflow: " + std::to_string(n) + " pc: " + std::to_string(atPc));
}

void throwArrayCheckError(int64_t index, int64_t atPc) {
    throw std::invalid_argument("Array check error: " + std::to_string(index) + " pc: " + std::to_string(atPc));
}

// The position just past the end passes too: a size of 3 admits 0 to 3, so passing does not prove
// that the slot exists.
void checkStackSlot(const std::vector<RuntimeValue>& vector, int64_t i) {
    if (i < 0 || i > static_cast<int64_t>(vector.size()))
        throw std::runtime_error("Invalid rsp value for local_stack.");
}

void throwGetterRange(const char* getter, int32_t index) {
    throw std::runtime_error(std::string(getter) + ": User stack over or underflow:" + std::to_string(index));
}

// The handle is the index of the first slot whose element type is NOT_DEFINED, the mark of a free
// slot.
int32_t VirtualMachine::allocateUserArray(int32_t elementType, bool temporary) {
    for (size_t i = 0; i < User_arrays.size(); ++i) {
        if (User_arrays[i].elementType == NOT_DEFINED) {
            User_arrays[i].elementType = elementType;
            User_arrays[i].clear();
            User_arrays[i].temporary = temporary;
            return static_cast<int32_t>(i);
        }
    }
    // Growing may move the vector, so a UserArray reference held across this call can dangle,
    // while handles stay good.
    User_arrays.emplace_back(elementType, temporary);
    return static_cast<int32_t>(User_arrays.size() - 1);
}

void VirtualMachine::freeUserArray(int32_t handle) {
    if (!isValidIndex(User_arrays, handle)) return;
    UserArray& slot = User_arrays[handle];
    // The slot is marked free, not erased, since erasing would shift the handles of the arrays
    // after it.
    slot.elementType = NOT_DEFINED;
    slot.clear();
    slot.temporary = false;
}

UserArray& VirtualMachine::userArray(int32_t handle) {
    if (!isValidIndex(User_arrays, handle)) throw std::invalid_argument("Index out of range: User_arrays");
    return User_arrays[handle];
}

int32_t findArrayKey(const UserArray& array, const std::string& key) {
    return array.findKey(key);
}

std::string VirtualMachine::currentFunctionName() const {
    if (currentPackage == nullptr || !isValidIndex(callFrames, frameIndex)) return {};
    const int32_t nameIndex = callFrames[frameIndex].nameIndex;
    if (!isValidIndex(currentPackage->stringLiterals, nameIndex)) return {};
    return currentPackage->stringLiterals[nameIndex];
}

const std::vector<std::string>* VirtualMachine::currentStringPool() const {
    return currentPackage == nullptr ? nullptr : &currentPackage->stringLiterals;
}

void assignArrayElement(ArrayElement& target, const ArrayElement& source) {
    if (&target == &source) return;
    // Resizing first gives each nested source element a counterpart, then the recursion copies
    // level by level.
    target.nested.resize(source.nested.size());
    for (size_t i = 0; i < source.nested.size(); ++i) assignArrayElement(target.nested[i], source.nested[i]);
    target.tagText = source.tagText;
    target.tagNumber = source.tagNumber;
    assignValue(target.value, source.value);
}

void assignUserArray(UserArray& target, const UserArray& source) {
    target.assign(source);
}

void assignTryFrame(TryFrame& target, const TryFrame& source) { target = source; }
