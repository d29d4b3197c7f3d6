/*
 * Rebuilds, moves or converts whole values into array, XML, JSON and reference variables, and
 * holds the rule by which an array element takes a value of another type. storeComposite finds the
 * variable and branches on its tag: arrays are built from the top of the value stack, documents
 * are moved or converted into their holder, and references are either repointed or written through
 * to their node. Array stores send single values through storedElementValue and whole arrays
 * through appendArrayElements. Only an array store lowers the stack pointer here; the last pop
 * stays with the caller.
 */
#include "vm/composite_store.h"

#include <stdexcept>
#include <string>

#include "core/document_holders.h"
#include "library/date_builtins.h"
#include "library/xml_paths.h"
#include "vm/json_values.h"
#include "vm/xml_values.h"

using nlohmann::json;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

namespace {

// A text in an element of a number, flag, date or time array reads as the same text stored into one
// element reads (int(), long(), float(), the date converters).
void textIntoElement(RuntimeValue& element, const std::string& text, int32_t elementType) {
    switch (elementType) {
    case NOT_DEFINED:
    case INTEGER: element.intValue = textToInt32(text); break;
    case BOOL: element.intValue = textToFlag(text) ? 1 : 0; break;
    case LONG: element.longValue = textToInt64(text); break;
    case DOUBLE: element.doubleValue = textToDouble(text); break;
    case DATE: element.longValue = textToDate(text); break;
    case TIME: element.longValue = textToTime(text); break;
    case TIMESTAMP: element.longValue = textToTimestamp(text); break;
    default: break;
    }
}

// Arrays of numbers, flags, texts, dates and times (tags INTEGER to TIMESTAMP) take the elements of another
// array converted, as a store into one element converts ("5" becomes 5, 5 becomes "5"); the others take them
// as they are.
bool convertsElements(int32_t elementType) { return elementType >= INTEGER && elementType <= TIMESTAMP; }

// An empty source passes, so it takes the cheaper route without conversion. One element with a
// different tag is enough to send the whole source through appendConverted.
bool holdsOnly(const UserArray& source, int32_t elementType) {
    for (size_t i = 0; i < source.size(); ++i)
        if (source.tagAt(i) != elementType) return false;
    return true;
}

// The source's elements after the present ones, each value of another tag converted to the element type;
// keys and nested lists stay with their elements.
void appendConverted(const VirtualMachine& machine, UserArray& elements, const UserArray& source) {
    elements.reserve(elements.size() + source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        // Works on a copy of the element, so the source keeps its own value. Only the value part
        // is replaced when the tags differ, which is how the key and nested list survive the
        // conversion.
        ArrayElement element = source.element(i);
        if (element.value.type != elements.elementType)
            element.value = elementValueOf(machine, element.value, elements.elementType);
        elements.append(std::move(element));
    }
}

}  // namespace

// The result carries the tag elementType whatever the input was. Text bound for another type is
// parsed first, so "5" stored as INTEGER leaves through textIntoElement with intValue 5, while the
// number 5 stored as STRING goes through the switch and becomes "5".
RuntimeValue elementValueOf(const VirtualMachine& machine, const RuntimeValue& value, int32_t elementType) {
    RuntimeValue element(static_cast<var_types>(elementType));
    if (value.type == STRING && elementType != STRING) {
        textIntoElement(element, value.text, elementType);
        return element;
    }
    switch (elementType) {
    case NOT_DEFINED:
    case INTEGER:
    case BOOL:
        element.intValue = intOfValue(value);
        break;
    case LONG:
        element.longValue = longOfValue(value);
        break;
    case STRING:
        // Numbers, flags and dates as string() writes them.
        if (!scalarText(value, element.text)) element.text = machine.textOfValue(value);
        break;
    case DOUBLE:
        element.doubleValue = doubleOfValue(value);
        break;
    case DATE:
    case TIME:
    case TIMESTAMP:
        element.longValue = secondsOfValue(value, elementType);
        break;
    default:
        break;  // an empty value of the element type
    }
    return element;
}

// Chooses between three routes: converting element by element, moving the source's elements, or
// copying them. The source is freed only if it is temporary and is not the target, so a caller
// must not use a temporary handle again after this call.
void appendArrayElements(VirtualMachine& machine, UserArray& elements, int32_t handle, int32_t target) {
    UserArray& source = machine.userArray(handle);
    const int32_t elementType = elements.elementType;
    // Types outside the converting range, JSON among them, count as fitting whatever the source
    // holds. Their elements are therefore taken over unchanged and do not reach elementValueOf,
    // which would return an empty value for them.
    const bool fits = !convertsElements(elementType) || holdsOnly(source, elementType);
    // The target is left alive here even when it is marked temporary, because storeIntoArray looks
    // it up again by the same handle to put the new content in place.
    if (handle == target) {
        // Appending an array to itself: the elements it has now, once.
        const UserArray copy = source;
        if (fits) elements.appendCopies(copy);
        else appendConverted(machine, elements, copy);
        return;
    }
    if (!fits) {
        appendConverted(machine, elements, source);
        if (source.temporary) machine.freeUserArray(handle);
    } else if (source.temporary) {
        // The move has to come before the free, since afterwards the handle no longer stands for
        // these elements.
        elements.appendTaken(std::move(source));  // freed just below: its elements move
        machine.freeUserArray(handle);
    } else {
        elements.appendCopies(source);
    }
}

// Types without a getter return an empty value before the index is looked at, so a bad index
// raises an error only for the types listed in the switch. The getter's name serves the error text
// alone; the conversion itself is elementValueOf's.
RuntimeValue elementValueFromStack(const VirtualMachine& machine, int32_t index, int32_t elementType) {
    // The getter of the element type names a bad index; other types read nothing.
    const char* getter = nullptr;
    switch (elementType) {
    case NOT_DEFINED:
    case INTEGER:
    case BOOL: getter = "getintfromstack"; break;
    case LONG: getter = "getlongfromstack"; break;
    case STRING: getter = "getstringfromstack"; break;
    case DOUBLE: getter = "getfloatfromstack"; break;
    case DATE:
    case TIME:
    case TIMESTAMP: getter = "getdatetimefromstack"; break;
    default: return RuntimeValue(static_cast<var_types>(elementType));
    }
    if (!holdsIndex(machine.valueStack, index)) throwGetterRange(getter, index);
    return elementValueOf(machine, machine.valueStack[index], elementType);
}

// JSON needs its own route because elementValueOf has no case for it and would give back an empty
// value with the JSON tag.
RuntimeValue storedElementValue(VirtualMachine& machine, int32_t index, int32_t elementType) {
    return elementType == JSON ? jsonValueFromStack(machine, index) : elementValueFromStack(machine, index, elementType);
}

namespace {

// h stack values become the array's elements; an ARRAY value among them contributes all its elements. The
// new content is built apart, so the array itself among them gives the elements it had.
void storeIntoArray(VirtualMachine& machine, const RuntimeValue& variable, int32_t valueCount) {
    // A count of 0 or less is treated as 1, so at least the top value is stored. The depth check
    // must come before the loop, which starts count - 1 places below the top: with rsp 5 and count
    // 3 it reads slots 3, 4 and 5.
    const int32_t count = valueCount < 1 ? 1 : valueCount;
    machine.checkStackDepth(count, machine.pc);
    const int32_t elementType = machine.userArray(variable.intValue).elementType;
    UserArray elements(elementType, false);
    for (int32_t index = machine.rsp - count + 1; index <= machine.rsp; ++index) {
        const RuntimeValue& value = machine.valueStack[index];
        if (value.type == ARRAY) {
            appendArrayElements(machine, elements, value.intValue, variable.intValue);
            continue;
        }
        elements.append(storedElementValue(machine, index, elementType));
    }
    // The array is looked up only now, so no reference to it is held while the loop frees
    // temporary arrays. Until this point its content is untouched, and a conversion that throws
    // leaves it as it was.
    UserArray& stored = machine.userArray(variable.intValue);
    // The flag is copied over first because the assignment below replaces the whole object, and
    // the array built above was created with false.
    elements.temporary = stored.temporary;
    stored = std::move(elements);
    // Leaves one value for the caller to pop. With rsp 5 and count 3, rsp becomes 3, and the
    // caller's pop brings it to 2, just below the first stored value.
    machine.rsp += 1 - count;
}

// The source's document moves into the variable; the source is left empty, so popping it frees nothing.
void moveDocument(RuntimeValue& variable, RuntimeValue& source) {
    // After the swap the source holds the variable's former document, and destroying the source
    // releases it. Both values must carry the same kind of payload, which the callers ensure by
    // comparing tags first.
    std::swap(variable.payload, source.payload);
    destroyValue(source);
}

// The reference points into the source's holder, so it must not be used after the source has been
// moved from or destroyed.
const json& jsonSourceDocument(const RuntimeValue& source) {
    const JsonHolder* holder = source.json();
    if (holder == nullptr) throw std::runtime_error("JSON Allocation error");
    return holder->document;
}

const XMLDocument& xmlSourceDocument(const RuntimeValue& source) {
    const XmlHolder* holder = source.xml();
    if (holder == nullptr) throw std::runtime_error("XML Allocation error");
    return holder->document;
}

XMLDocument& targetXmlDocument(RuntimeValue& variable) {
    XmlHolder* holder = variable.xml();
    if (holder == nullptr) throw std::runtime_error("XML Allocation error");
    return holder->document;
}

// The JSON a source gives a JSON variable or the node of a JSON reference (a JSON source is copied).
json jsonForStore(VirtualMachine& machine, RuntimeValue& source, int32_t stackIndex) {
    // Each branch returns by value, so the result is independent of the source's document and
    // stays valid while the target is being changed.
    switch (source.type) {
    case JSON: return jsonSourceDocument(source);
    case JSONref: return resolveJsonRef(machine, source);
    default: return getJsonFromStack(machine, stackIndex);
    }
}

void storeIntoXml(VirtualMachine& machine, RuntimeValue& variable, RuntimeValue& source) {
    switch (source.type) {
    // The two calls are made only for their null checks. They must run before the swap, so that a
    // missing holder on either side throws while both values are still unchanged.
    case XML:
        (void)xmlSourceDocument(source);
        (void)targetXmlDocument(variable);
        moveDocument(variable, source);
        return;
    case XMLref: {
        const XMLElement* element = resolveXmlRef(machine, source, false);
        XMLDocument& document = targetXmlDocument(variable);
        // In tinyxml2 a node belongs to the document that created it and can be inserted only
        // there. The clone is therefore made by the variable's own document rather than by the one
        // the reference points into.
        XMLNode* clone = element != nullptr ? element->DeepClone(&document) : nullptr;
        if (clone == nullptr) throw std::runtime_error("Could not clone from an XMLref to an XML variable: " + source.text);
        document.InsertEndChild(clone);
        xmlDocumentsChanged();
        return;
    }
    case JSON: {
        const json& node = jsonSourceDocument(source);
        jsonToXml(node, targetXmlDocument(variable));
        return;
    }
    case JSONref: {
        const json node = resolveJsonRef(machine, source);
        jsonToXml(node, targetXmlDocument(variable));
        return;
    }
    default:
        throw std::runtime_error("Storing a simple variable to an XML variable");
    }
}

// An XMLref source only repoints the variable: the three fields naming the node are copied and no
// document changes. Every other accepted source leaves the reference alone and inserts nodes below
// the element it names.
void storeIntoXmlReference(VirtualMachine& machine, RuntimeValue& variable, RuntimeValue& source) {
    if (source.type == XMLref) {
        variable.intValue = source.intValue;
        variable.longValue = source.longValue;
        variable.text = source.text;
        return;
    }
    // Refused before the reference is resolved, so a simple value gets no further than this check
    // and the target document is not involved.
    if (source.type != XML && source.type != JSON && source.type != JSONref)
        throw std::runtime_error("Storing a simple variable to an XMLref variable");
    XMLElement* target = resolveXmlRef(machine, variable, true);
    if (target == nullptr) throw std::runtime_error("XML not initialized (findXmlNode)");
    XMLDocument& document = *target->GetDocument();
    if (source.type == XML) {
        // Only the children of the source's root are inserted, not the root itself: storing
        // <a><b/><c/></a> adds b and c below the target. The lambda lets a document without a root
        // throw before the reference is bound.
        const XMLElement& root = [&]() -> const XMLElement& {
            const XMLElement* element = xmlSourceDocument(source).RootElement();
            if (element == nullptr) throw std::runtime_error("XML not initialized (findXmlNode)");
            return *element;
        }();
        for (const XMLNode* node = root.FirstChild(); node != nullptr; node = node->NextSibling()) {
            XMLNode* clone = node->DeepClone(&document);
            if (clone == nullptr)
                throw std::runtime_error("Could not clone from an XML to an XMLref variable: " + variable.text);
            target->InsertEndChild(clone);
            // Reported after each insertion rather than once at the end. If a later clone fails
            // and throws, the children already inserted stay in the document and their change has
            // been announced.
            xmlDocumentsChanged();
        }
        return;
    }
    // The JSON is converted in a document of its own and then cloned into the target's. Unlike the
    // XML case above, the converted root element itself is inserted, not just its children.
    XMLDocument converted;
    jsonToXml(source.type == JSON ? jsonSourceDocument(source) : json(resolveJsonRef(machine, source)), converted);
    XMLNode* clone = converted.RootElement() != nullptr ? converted.RootElement()->DeepClone(&document) : nullptr;
    if (clone == nullptr)
        throw std::runtime_error("Could not clone from JSON/JSON_NODE to an XMLref variable: " + variable.text);
    target->InsertEndChild(clone);
    xmlDocumentsChanged();
}

}  // namespace

void storeComposite(VirtualMachine& machine, int32_t stackIndex, int32_t variableIndex, bool global,
                    int32_t valueCount) {
    RuntimeValue* variable = nullptr;
    // A missing package is reported as a bad index, like a number outside the package's globals.
    if (global) {
        if (machine.currentPackage == nullptr || !isValidIndex(machine.currentPackage->globalValues, variableIndex))
            throwArrayCheckError(variableIndex, machine.pc);
        variable = &machine.currentPackage->globalValues[variableIndex];
    } else {
        checkArrayIndex(machine.local_stack, variableIndex, machine.pc);
        variable = &machine.local_stack[variableIndex];
    }
    // Arrays leave before stackIndex is checked, because storeIntoArray works from rsp and the
    // value count and checks the depth itself.
    if (variable->type == ARRAY) {
        storeIntoArray(machine, *variable, valueCount);
        return;
    }
    // Relies on the four document and reference tags lying together between XML and XMLref. The
    // default branch of the switch below counts on this too: after XML, JSON and JSONref, only
    // XMLref is left.
    if (variable->type < XML || variable->type > XMLref) return;  // other kinds are left unchanged
    checkArrayIndex(machine.valueStack, stackIndex, machine.pc);
    RuntimeValue& source = machine.valueStack[static_cast<size_t>(stackIndex)];
    switch (variable->type) {
    case XML:
        storeIntoXml(machine, *variable, source);
        return;
    case JSON: {
        // A JSON source gives up its document instead of being copied, which is possible because
        // the caller pops it afterwards. Both holders are checked first, so a failure leaves both
        // values as they were.
        if (source.type == JSON) {
            (void)jsonSourceDocument(source);
            if (variable->json() == nullptr) throw std::runtime_error("JSON Allocation error");
            moveDocument(*variable, source);
            return;
        }
        json stored = jsonForStore(machine, source, stackIndex);
        JsonHolder* holder = variable->json();
        if (holder == nullptr) throw std::runtime_error("JSON Allocation error");
        holder->document = std::move(stored);
        return;
    }
    case JSONref: {
        if (source.type == JSONref) {
            variable->intValue = source.intValue;
            variable->longValue = source.longValue;
            variable->text = source.text;
            return;
        }
        // The new value is complete before the target node is resolved, so a failing conversion
        // throws with the node unchanged. A JSON source is copied here and keeps its document.
        json stored = jsonForStore(machine, source, stackIndex);
        resolveJsonRef(machine, *variable) = std::move(stored);
        return;
    }
    default:
        storeIntoXmlReference(machine, *variable, source);
        return;
    }
}
