#include "vm/composite_store.h"

#include <stdexcept>
#include <string>

#include "core/opcodes.h"

RuntimeValue elementValueFromStack(const VirtualMachine& machine, int32_t index, int32_t elementType) {
    RuntimeValue element(static_cast<var_types>(elementType));
    switch (elementType) {
    case NOT_DEFINED:
    case INTEGER:
    case BOOL:
        element.intValue = machine.getintfromstack(index);
        break;
    case LONG:
        element.longValue = machine.getlongfromstack(index);
        break;
    case STRING:
        element.text = machine.getstringfromstack(index);
        break;
    case DOUBLE:
        element.doubleValue = machine.getfloatfromstack(index);
        break;
    case DATE:
    case TIME:
    case TIMESTAMP:
        element.longValue = machine.getdatetimefromstack(index, elementType);
        break;
    default:
        break;  // an empty value of the element type
    }
    return element;
}

namespace {

// h stack values become the array's elements; an ARRAY value among them contributes all its elements.
void storeIntoArray(VirtualMachine& machine, const RuntimeValue& variable, int32_t valueCount) {
    const int32_t count = valueCount < 1 ? 1 : valueCount;
    machine.checkStackDepth(count, machine.pc);
    UserArray& target = machine.userArray(variable.intValue);
    const int32_t elementType = target.elementType;
    std::vector<ArrayElement> elements;
    for (int32_t index = machine.rsp - count + 1; index <= machine.rsp; ++index) {
        const RuntimeValue& value = machine.valueStack[index];
        if (value.type == ARRAY) {
            if (value.intValue == variable.intValue) continue;  // its own elements are already gone
            UserArray& source = machine.userArray(value.intValue);
            for (const ArrayElement& element : source.elements) elements.push_back(copyArrayElement(element));
            if (source.temporary) machine.freeUserArray(value.intValue);
            continue;
        }
        ArrayElement element;
        element.value = elementValueFromStack(machine, index, elementType);
        elements.push_back(std::move(element));
    }
    // The slot may have moved if freeing changed nothing; look it up again.
    machine.userArray(variable.intValue).elements = std::move(elements);
    machine.rsp += 1 - count;
}

}  // namespace

void storeComposite(VirtualMachine& machine, int32_t stackIndex, int32_t variableIndex, bool global,
                    int32_t valueCount) {
    RuntimeValue* variable = nullptr;
    if (global) {
        if (machine.currentPackage == nullptr || !isValidIndex(machine.currentPackage->globalValues, variableIndex))
            throwArrayCheckError(variableIndex, machine.pc);
        variable = &machine.currentPackage->globalValues[variableIndex];
    } else {
        checkArrayIndex(machine.local_stack, variableIndex, machine.pc);
        variable = &machine.local_stack[variableIndex];
    }
    (void)stackIndex;
    switch (variable->type) {
    case ARRAY:
        storeIntoArray(machine, *variable, valueCount);
        return;
    case XML:
    case JSON:
    case JSONref:
    case XMLref:
        throw std::runtime_error(std::string("Instruction ") +
                                 std::string(opcodeName(global ? OP_STOREG : OP_STOREL)) +
                                 " is not available in this build");
    default:
        return;  // other kinds are left unchanged
    }
}
