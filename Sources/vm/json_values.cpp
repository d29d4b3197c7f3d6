#include "vm/json_values.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "core/document_holders.h"
#include "library/json_paths.h"
#include "library/xml_paths.h"
#include "vm/xml_values.h"

using nlohmann::json;

namespace {

// Whether local slot `slot` still belongs to the call whose frame had the serial: a live frame, the last one
// whose locals begin at or below the slot (the running one, usually; else found by halving, as deep recursion
// passes references down).
bool slotOfLiveFrame(const VirtualMachine& machine, int32_t slot, int64_t serial) {
    if (slot > machine.localTop || !isValidIndex(machine.callFrames, machine.frameIndex)) return false;
    const auto live = machine.callFrames.begin() + machine.frameIndex + 1;
    if (live[-1].localBase <= slot) return live[-1].serial == serial;
    const auto above = std::upper_bound(machine.callFrames.begin(), live, slot,
                                        [](int32_t s, const CallFrame& frame) { return s < frame.localBase; });
    return above != machine.callFrames.begin() && above[-1].serial == serial;
}

}  // namespace

RuntimeValue& designatedVariable(VirtualMachine& machine, const RuntimeValue& reference) {
    const int32_t designator = reference.intValue;
    if (designator >= 0) {
        // Every reference to a local that the machine makes carries its call's serial; one without was never
        // set (declared, or copied or passed on from one), and its designator 0 would reach the first local.
        if (reference.longValue == 0) throw std::runtime_error("Reference is not set");
        // A reference kept past its call would reach whatever variable takes the slot next.
        if (!slotOfLiveFrame(machine, designator, reference.longValue))
            throw std::runtime_error("Reference to a variable of a function that has returned");
        if (!holdsIndex(machine.local_stack, designator)) throwArrayCheckError(designator, machine.pc);
        return machine.local_stack[static_cast<size_t>(designator)];
    }
    LoadedPackage* package = machine.currentPackage;
    if (reference.longValue != 0) {
        // The package index + 1 in the low 32 bits, the install's stamp above them (globalReferenceStamp).
        const int64_t indexPlusOne = reference.longValue & 0xFFFFFFFF;
        const int64_t install = reference.longValue >> 32;
        if (reference.longValue < 0 || indexPlusOne == 0 || indexPlusOne > static_cast<int64_t>(loadedPackages.size()) ||
            loadedPackages[static_cast<size_t>(indexPlusOne - 1)].installStamp != install)
            throw std::runtime_error("Reference to a global of a package that is no longer installed");
        package = &loadedPackages[static_cast<size_t>(indexPlusOne - 1)];
    }
    const int32_t global = ~designator;
    if (package == nullptr || !isValidIndex(package->globalValues, global)) throwArrayCheckError(global, machine.pc);
    return package->globalValues[static_cast<size_t>(global)];
}

int64_t globalReferenceStamp(const VirtualMachine& machine) {
    const LoadedPackage* package = machine.currentPackage;
    if (package == nullptr || loadedPackages.empty()) return 0;
    const LoadedPackage* first = loadedPackages.data();
    const std::less<const LoadedPackage*> before;
    if (before(package, first) || !before(package, first + loadedPackages.size())) return 0;
    return static_cast<int64_t>(package->installStamp) << 32 | (static_cast<int64_t>(package - first) + 1);
}

json& designatedJsonDocument(VirtualMachine& machine, const RuntimeValue& reference) {
    JsonHolder* holder = designatedVariable(machine, reference).json();
    if (holder == nullptr) throw std::runtime_error("JSON allocation error. ");
    return holder->document;
}

json& resolveJsonRef(VirtualMachine& machine, const RuntimeValue& reference) {
    return jsonPathLookup(designatedJsonDocument(machine, reference), reference.text);
}

json xmlValueToJson(VirtualMachine& machine, const RuntimeValue& value) {
    if (value.type == XMLref) return xmlNodeToJson(resolveXmlRef(machine, value, true));
    const XmlHolder* holder = value.xml();
    if (holder == nullptr) throw std::runtime_error("XML Allocation error");
    return xmlDocumentToJson(holder->document);
}

json valueToJson(VirtualMachine& machine, const RuntimeValue& value) {
    switch (value.type) {
    case INTEGER: return json(value.intValue);
    case LONG: return json(value.longValue);
    case STRING: return jsonFromText(value.text);
    case BOOL: return json(value.intValue != 0);
    case DOUBLE: return json(value.doubleValue);
    case DATE:
    case TIME:
    case TIMESTAMP: return json(secondsToUtcText(value.longValue, dateFormatOfTag(value.type)));
    case JSON: {
        const JsonHolder* holder = value.json();
        if (holder == nullptr) throw std::runtime_error("JSON allocation error. ");
        return holder->document;
    }
    case JSONref: return resolveJsonRef(machine, value);
    case XML:
    case XMLref: return xmlValueToJson(machine, value);
    default: return json();  // NOT DEFINED, arrays, containers
    }
}

json elementToJson(VirtualMachine& machine, const ArrayElement& element) {
    if (element.tagNumber > 0) {
        json nested;
        for (const ArrayElement& item : element.nested) nested.push_back(elementToJson(machine, item));
        return nested;
    }
    return valueToJson(machine, element.value);
}

json arrayToJson(VirtualMachine& machine, const UserArray& array) {
    json result;
    RuntimeValue scratch;
    for (size_t k = 0; k < array.size(); ++k) {
        if (array.tagNumber(k) > 0) {
            json nested;
            for (const ArrayElement& item : array.nested(k)) nested.push_back(elementToJson(machine, item));
            result.push_back(std::move(nested));
        } else {
            result.push_back(valueToJson(machine, array.valueRef(k, scratch)));
        }
    }
    return result;
}

json getJsonFromStack(VirtualMachine& machine, int32_t index) {
    if (!holdsIndex(machine.valueStack, index))
        throw std::runtime_error("getJsonFromStack: User stack over or underflow:" + std::to_string(index));
    const RuntimeValue& value = machine.valueStack[static_cast<size_t>(index)];
    switch (value.type) {
    case INTEGER:
    case BOOL: return json(value.intValue);
    case LONG:
    case DATE:
    case TIME:
    case TIMESTAMP: return json(value.longValue);
    case STRING: requireJsonUtf8(value.text); return json(value.text);
    case DOUBLE: return json(value.doubleValue);
    case JSON: {
        const JsonHolder* holder = value.json();
        if (holder == nullptr) throw std::runtime_error("JSON Allocation error");
        return holder->document;
    }
    case JSONref: return resolveJsonRef(machine, value);
    case XML:
    case XMLref: return xmlValueToJson(machine, value);
    default: return json();  // NOT DEFINED, arrays, containers
    }
}

RuntimeValue jsonValueFromStack(VirtualMachine& machine, int32_t index) {
    if (!holdsIndex(machine.valueStack, index))
        throw std::runtime_error("getJsonFromStack: User stack over or underflow:" + std::to_string(index));
    const RuntimeValue& source = machine.valueStack[static_cast<size_t>(index)];
    if (source.type == JSON) return source;
    RuntimeValue value(JSON);
    json& document = value.json()->document;
    switch (source.type) {
    case XML:
    case XMLref:
    case JSONref:
        // A document as the store into a json variable converts it.
        document = getJsonFromStack(machine, index);
        break;
    default:
        // Anything else as CONVERT2JSON makes it for `j = v`: a text of JSON parsed, a list from an array, and
        // what is no object or list the error object.
        document = source.type == ARRAY ? arrayToJson(machine, machine.userArray(source.intValue))
                                        : valueToJson(machine, source);
        keepObjectOrArray(document, "");
        break;
    }
    return value;
}
