// The translation instructions over the process-wide catalogue (vm/translation_builtins.h).
#include <climits>
#include <stdexcept>

#include "vm/container_builtins.h"
#include "vm/translation_builtins.h"
#include "vm/translation_cases.h"
#include "vm/virtual_machine.h"

namespace {

// The first of k arguments; a package announcing fewer than `least` or more than the stack holds is refused.
int32_t firstArgument(const VirtualMachine& machine, int32_t argumentCount, int32_t least) {
    if (argumentCount < least) VirtualMachine::throwStackUnderflow(argumentCount, machine.pc);
    machine.checkStackDepth(argumentCount, machine.pc);
    return machine.rsp - argumentCount + 1;
}

// Slot `index` (inside the stack or one above it) becomes the text; the stack pointer becomes index.
void placeText(VirtualMachine& machine, int32_t index, std::string text) {
    if (index == machine.rsp + 1) {
        RuntimeValue value(STRING);
        value.text = std::move(text);
        machine.push(value);
        return;
    }
    if (!holdsIndex(machine.valueStack, index)) VirtualMachine::throwStackUnderflow(machine.rsp - index + 1, machine.pc);
    RuntimeValue& target = machine.valueStack[static_cast<size_t>(index)];
    setValueTag(target, STRING);
    target.text = std::move(text);
    machine.rsp = index;
}

std::vector<std::string> textsFrom(const VirtualMachine& machine, int32_t first) {
    std::vector<std::string> texts;
    for (int32_t index = first; index <= machine.rsp; ++index) texts.push_back(machine.getstringfromstack(index));
    return texts;
}

}  // namespace

void translateBuiltin(VirtualMachine& machine, int32_t argumentCount) {
    const int32_t first = firstArgument(machine, argumentCount, 1);
    const std::string msgid = machine.getstringfromstack(first);
    std::string result;
    if (!msgid.empty()) result = substitutePlaceholders(lookupAndRecord(msgid), textsFrom(machine, first + 1), machine.textLimit, "ZEV_TR");
    placeText(machine, first, std::move(result));
}

void translatePluralBuiltin(VirtualMachine& machine, int32_t argumentCount) {
    const int32_t first = firstArgument(machine, argumentCount, 0);
    if (argumentCount < 3) {
        placeText(machine, first, "_n called with insufficient parameters");
        return;
    }
    const int32_t count = machine.getintfromstack(first + 2);
    const std::string msgid = machine.getstringfromstack(count == 1 ? first : first + 1);
    std::vector<std::string> arguments = textsFrom(machine, first + 3);
    if (arguments.empty()) arguments.push_back(std::to_string(count));
    std::string result;
    if (!msgid.empty()) result = substitutePlaceholders(lookupAndRecord(msgid), arguments, machine.textLimit, "ZEV_TRN");
    placeText(machine, first, std::move(result));
}

void clearTranslationBuiltin(VirtualMachine& machine) {
    clearTranslations();
    placeText(machine, machine.rsp + 1, "OK");
}

void updatePotBuiltin(VirtualMachine& machine, int32_t argumentCount) {
    // Operand 0 has no path slot of its own: the answer is pushed above the path it reads.
    const int32_t first = argumentCount == 0 ? machine.rsp + 1 : firstArgument(machine, argumentCount, 1);
    machine.checkStackDepth(1, machine.pc);
    const std::string path = machine.getstringfromstack(machine.rsp);
    if (path.empty()) {
        placeText(machine, first, "ZEV_UpdatePOT: missing path");
        return;
    }
    const std::unordered_set<std::string> msgids = takeMissingTranslations();
    if (msgids.empty()) {
        placeText(machine, first, "OK");
        return;
    }
    std::string reason;
    placeText(machine, first, writePotUpdate(path, msgids, &reason) ? "OK" : failedPotUpdateText(reason));
}

void loadTranslationBuiltin(VirtualMachine& machine) {
    machine.checkStackDepth(1, machine.pc);
    const int32_t slot = machine.rsp;
    const RuntimeValue& value = machine.valueStack[static_cast<size_t>(slot)];
    bool loaded = false;
    std::string refusal;  // a catalogue refused for its size says why, as an error
    if (value.type == CONTAINER) {
        std::string bytes = Container_GetData(machine, value, "TEXT");
        if (bytes.empty()) bytes = Container_GetData(machine, value, "FILE");
        // Only a stream without bytes fails; one holding just the mark loads as an empty catalogue.
        if (!bytes.empty()) {
            stripByteOrderMark(bytes);
            loaded = loadTranslationBytes(std::move(bytes), &refusal);
        }
    } else {
        std::string text = machine.getstringfromstack(slot);
        stripByteOrderMark(text);
        const TextLoad outcome = loadTranslationText(text, &refusal);
        loaded = outcome == TextLoad::loaded;
        if (refusal.empty() && (outcome == TextLoad::fileFailed || outcome == TextLoad::noCatalogue))
            throw std::runtime_error(failedPathText(text));
    }
    if (!refusal.empty()) throw std::runtime_error("ZEV_Load_TranslationPO: " + refusal);
    placeText(machine, slot, loaded ? "OK" : "ZEV_Load_TranslationPO: failed");
}
