// The JSON and XML operations of the run loop's cases (document_cases.h).
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/document_holders.h"
#include "core/opcodes.h"
#include "library/document_text.h"
#include "library/json_paths.h"
#include "library/number_text.h"
#include "library/xml_paths.h"
#include "vm/document_cases.h"
#include "vm/document_references.h"
#include "vm/json_values.h"
#include "vm/xml_values.h"

using nlohmann::json;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

// The mark a JSON path read leaves in the int field of the text it gives when a string, number or boolean
// was found there; JSON2STRING (string(j["name"])) gives such a text as it is.
constexpr int32_t memberTextMark = 1;

// The variable a signed operand names, and the designator a reference to it records.
RuntimeValue& signedVariable(VirtualMachine& m, int32_t operand, int32_t localBase, int32_t& designator) {
    // A negative operand names global ~operand of the current package, so -1 is global 0 and -3 is
    // global 2; any other operand is added to localBase. The designator passed back is the operand
    // itself for a global and the absolute slot for a local, so its sign still tells the two
    // apart. The result refers into the machine's own storage.
    if (operand < 0) {
        const int32_t global = ~operand;
        LoadedPackage* package = m.currentPackage;
        // The index must exist both in the values and in the declarations of the package; a
        // missing package is reported the same way.
        if (package == nullptr || !isValidIndex(package->globalValues, global) || !isValidIndex(package->globals, global))
            throwArrayCheckError(global, m.pc);
        designator = operand;
        return package->globalValues[static_cast<size_t>(global)];
    }
    // Added in 64 bits, so a large operand cannot wrap around to a valid slot before the check.
    const int64_t slot = int64_t{localBase} + operand;
    if (m.frameIndex < 0 || !holdsIndex(m.local_stack, slot)) throwArrayCheckError(slot, m.pc);
    designator = static_cast<int32_t>(slot);
    return m.local_stack[static_cast<size_t>(slot)];
}

// Paths are joined with a dot: "a" and "b.c" give "a.b.c". With an empty base the path stands
// alone, without a leading dot.
std::string joinedPath(const std::string& base, const std::string& path) {
    return base.empty() ? path : base + "." + path;
}

// The reference an operation on a variable works through: a document variable designated by itself (a local
// stamped with the serial of the running call's frame, which owns it), a reference variable handing on its own
// designator, stamp and text.
RuntimeValue referenceTo(const VirtualMachine& m, const RuntimeValue& variable, int32_t designator, var_types tag) {
    RuntimeValue reference;
    reference.type = tag;
    // Copying the three fields makes the new reference name the document's variable and not the
    // reference variable it came through, so references do not form chains.
    if (variable.type == JSONref || variable.type == XMLref) {
        reference.intValue = variable.intValue;
        reference.longValue = variable.longValue;
        reference.text = variable.text;
    } else {
        reference.intValue = designator;
        if (designator < 0) reference.longValue = globalReferenceStamp(m);
        else if (isValidIndex(m.callFrames, m.frameIndex))
            reference.longValue = frameSerial(m, m.callFrames[static_cast<size_t>(m.frameIndex)]);
    }
    return reference;
}

// A STRING is taken as it stands; a value of another type is converted by the machine.
std::string topText(const VirtualMachine& m) {
    const RuntimeValue& top = m.valueStack[static_cast<size_t>(m.rsp)];
    return top.type == STRING ? top.text : m.getstringfromstack(m.rsp);
}

// A key of the element reads: INTEGER, LONG or STRING.
std::string keyText(const RuntimeValue& key, const char* kind) {
    // Numbers are written unchanged here, so a read with key 3 looks for "3". The store keys of
    // storeKeyText are 1-based, and there 3 becomes "2".
    switch (key.type) {
    case INTEGER: return std::to_string(key.intValue);
    case LONG: return std::to_string(key.longValue);
    case STRING: return key.text;
    default: throw std::runtime_error(std::string("Invalid path type in ") + kind);
    }
}

// The node a JSON or JSONref variable works on.
json& jsonNodeOf(VirtualMachine& m, const RuntimeValue& variable) {
    // The result refers to the node inside the document, so a write through it changes the
    // variable. Anything that may add members to the document should be done before this call,
    // since nodes can move when it grows.
    if (variable.type == JSONref) return resolveJsonRef(m, variable);
    JsonHolder* holder = variable.json();
    if (holder == nullptr) throw std::runtime_error("JSON allocation error. ");
    return holder->document;
}

// A value stored into a JSON node: arrays by arrayToJson (a checked handle), anything else by valueToJson.
json storedJson(VirtualMachine& m, const RuntimeValue& value, const char* badHandle) {
    // The caller passes the message for a bad array handle, so each instruction keeps its own
    // wording.
    if (value.type == ARRAY) {
        if (!isValidIndex(m.User_arrays, value.intValue)) throw std::runtime_error(badHandle);
        return arrayToJson(m, m.User_arrays[static_cast<size_t>(value.intValue)]);
    }
    return valueToJson(m, value);
}

// The result of an operation placed at stack index `index` (the top, or one above it), which becomes the top.
void placeAt(VirtualMachine& m, int32_t index, RuntimeValue&& value) {
    // The vector may be longer than the part in use, as rsp alone marks the top. With size 5,
    // index 4 overwrites a slot and index 5 appends one. Appending can move the whole vector, so
    // references to stack values must not be used after this call.
    checkStackSlot(m.valueStack, index);
    if (index == static_cast<int32_t>(m.valueStack.size())) m.valueStack.push_back(std::move(value));
    else m.valueStack[static_cast<size_t>(index)] = std::move(value);
    m.rsp = index;
}

RuntimeValue textValue(std::string text) {
    RuntimeValue value;
    value.type = STRING;
    value.text = std::move(text);
    return value;
}

// The tag can be given because a BOOL keeps its 1 or 0 in the same field.
RuntimeValue integerValue(int32_t number, var_types tag = INTEGER) {
    RuntimeValue value;
    value.type = tag;
    value.intValue = number;
    return value;
}

// A carriage return stands between items, not after the last: "a" and "b" give "a\rb", and an
// empty list gives an empty text.
std::string joinedLines(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += '\r';
        text += items[i];
    }
    return text;
}

// The decimal text of n - 1, without wrapping below the lowest long.
std::string oneLessText(int64_t n) {
    // Subtracting 1 from INT64_MIN would overflow, which is undefined, so that one result is
    // written out as text.
    return n == INT64_MIN ? std::string("-9223372036854775809") : std::to_string(n - 1);
}

// A store key as a path: a text as it is; a number is 1-based (the first element is "0"). A float key must
// be whole, since its fraction would name no element.
std::string storeKeyText(const RuntimeValue& key) {
    switch (key.type) {
    case STRING:
        return key.text;
    case LONG:
        return oneLessText(key.longValue);
    case DOUBLE: {
        const double number = key.doubleValue;
        // The key 3.0 passes and becomes "2"; 2.5, an infinity or NaN is refused.
        if (!std::isfinite(number) || std::trunc(number) != number)
            throw std::runtime_error("A float key must be a whole number: " + doubleToText(number));
        // The upper bound is excluded because 2^63 can be held by a double but not by int64_t, and
        // casting a value out of range is undefined. The lower bound, -2^63, fits exactly.
        if (number < -9223372036854775808.0 || number >= 9223372036854775808.0)
            throw std::runtime_error("Float key out of range: " + doubleToText(number));
        return oneLessText(static_cast<int64_t>(number));
    }
    default:
        // Widened before the subtraction, so the lowest int32_t does not overflow. Types without a
        // case of their own use their int field as the number.
        return std::to_string(int64_t{key.intValue} - 1);
    }
}

// The returned element belongs to the document the value holds, so it can be used only while that
// value stays unchanged.
const XMLElement& rootOfXmlSource(const RuntimeValue& value) {
    const XmlHolder* holder = value.xml();
    if (holder == nullptr) throw std::runtime_error("XML Allocation error");
    const XMLElement* root = holder->document.RootElement();
    if (root == nullptr) throw std::runtime_error("XML not initialized (findXmlNode)");
    return *root;
}

}  // namespace

namespace documents {

// The key on top is replaced by the result, so the stack depth stays the same. A JSON read looks
// the value up at once; an XML read only builds a reference with a longer path, so a missing
// element is not noticed here.
bool readElement(VirtualMachine& m, const RuntimeValue& variable, int32_t designator, int following) {
    m.checkStackDepth(1, m.pc);
    RuntimeValue& top = m.valueStack[static_cast<size_t>(m.rsp)];
    if (variable.type == JSON || variable.type == JSONref) {
        // The key is copied out first, because the result is written into the slot it came from.
        const std::string key = keyText(top, "JSON");
        JsonRead read = getJsonPathValue(jsonNodeOf(m, variable), key);
        // The shortcut applies only to floating numbers that are converted by the next
        // instruction. Each branch stores the type that instruction would have produced, and
        // returning true keeps the caller from converting it again.
        if (read.isFloating && (following == OP_A2F || following == OP_A2L || following == OP_A2I)) {
            // float(j["p"]), long(...), int(...): the number the document holds, converted as a float is.
            if (following == OP_A2F) {
                setValueTag(top, DOUBLE);
                top.doubleValue = read.number;
            } else if (following == OP_A2L) {
                setValueTag(top, LONG);
                top.longValue = doubleToInt64(read.number);
            } else {
                setValueTag(top, INTEGER);
                top.intValue = doubleToInt32(read.number);
            }
            return true;
        }
        if (read.isDocument) {
            // A document found at the path gets a holder of its own before it replaces the key.
            RuntimeValue value(JSON);
            value.json()->document = std::move(read.document);
            top = std::move(value);
        } else {
            setValueTag(top, STRING);
            top.text = std::move(read.text);
            // The field is written in both cases because the slot held the key before: an INTEGER
            // key of 1 has the same number as the mark, and jsonToString would take a leftover for
            // it.
            top.intValue = read.isMemberText ? memberTextMark : 0;
        }
        return false;
    }
    std::string path = keyText(top, "XML");
    RuntimeValue reference = referenceTo(m, variable, designator, XMLref);
    // The new key is added behind the path the variable already carries: a reference at "a" read
    // with key "b" gives "a.b".
    reference.text = joinedPath(reference.text, path);
    setValueTag(top, XMLref);
    top.intValue = reference.intValue;
    top.longValue = reference.longValue;
    top.text = std::move(reference.text);
    return false;
}

// In the keyed form the value is on top with its key below it; a count of 1 means there is no key
// and the path is empty. The arguments are removed at the end and no result is pushed, so an error
// on the way leaves them on the stack.
void storeElement(VirtualMachine& m, const RuntimeValue& variable, int32_t mode, int32_t count) {
    const bool isJson = variable.type == JSON || variable.type == JSONref;
    if (mode == 4 || mode == 6) {
        // The append forms push no key: each stored value goes to the end of the root (or the node).
        const int32_t values = mode == 4 ? 1 : std::max(count, int32_t{1});
        m.checkStackDepth(values, m.pc);
        if (!isJson) throw std::runtime_error("Append without a path is not supported for XML variables");
        // The values are converted before the node is resolved: a reference among them may create members
        // in the same document.
        std::vector<json> stored;
        // Runs from the lowest argument up, so the values are appended in the order they were
        // pushed: with rsp 9 and three values, 7, 8, 9.
        for (int32_t index = m.rsp - values + 1; index <= m.rsp; ++index)
            stored.push_back(storedJson(m, m.valueStack[static_cast<size_t>(index)], "Index out of range: User_arrays"));
        json& node = jsonNodeOf(m, variable);
        for (const json& value : stored) setJsonAtPath(node, std::string(), value, true);
        m.rsp -= values;
        return;
    }
    m.checkStackDepth(std::max(count, int32_t{1}), m.pc);
    const RuntimeValue& value = m.valueStack[static_cast<size_t>(m.rsp)];
    std::string keyPath;
    std::string keyName;  // the key as the store names it
    bool numberKey = false;
    // A count of 0 also comes here and needs a key and a value, so the depth is checked again for
    // two.
    if (count != 1) {
        m.checkStackDepth(2, m.pc);
        const RuntimeValue& key = m.valueStack[static_cast<size_t>(m.rsp - 1)];
        keyName = storeKeyText(key);
        keyPath = keyName;
        numberKey = key.type != STRING;
    }
    if (isJson) {
        const NormalisedPath path = normalizeJsonPath(keyPath);
        // As in the append form, the value is converted before the node is resolved. It is then a
        // separate copy, so a document can also be stored into a part of itself.
        const json stored = storedJson(m, value, "Index out of range: User_arrays");
        json& node = jsonNodeOf(m, variable);
        setJsonAtPath(node, path.text, stored, path.append);
        keepObjectOrArray(node, path.text);
    } else {
        XMLDocument* target = nullptr;
        if (variable.type == XML) {
            XmlHolder* holder = variable.xml();
            if (holder == nullptr) throw std::runtime_error("XML allocation error. Saving XML to variable");
            target = &holder->document;
        } else {
            target = &designatedXmlDocument(m, variable, "XML Allocation error");
            // The target is the whole document, so the path must start at its root: the path of
            // the reference goes in front of the key.
            keyPath = joinedPath(variable.text, keyPath);
        }
        const NormalisedPath path = normalizeJsonPath(keyPath);
        switch (value.type) {
        case ARRAY:
            (void)m.userArray(value.intValue);
            throw std::runtime_error("Not yet implemented (Arrays to XML)");
        case XML:
            // The source root is fetched from the value's own holder, and rootOfXmlSource throws
            // when there is no holder or no root element.
            insertXmlAtPath(*target, path.text, rootOfXmlSource(value), path.append);
            break;
        case XMLref: {
            const XMLElement* source = resolveXmlRef(m, value, false);
            if (source == nullptr) throw std::runtime_error("XML not initialized (findXmlNode)");
            insertXmlAtPath(*target, path.text, *source, path.append);
            break;
        }
        case JSON:
        case JSONref: {
            const json* source = nullptr;
            if (value.type == JSON) {
                const JsonHolder* holder = value.json();
                if (holder == nullptr) throw std::runtime_error("JSON Allocation error");
                source = &holder->document;
            } else {
                source = &resolveJsonRef(m, value);
            }
            // JSON is turned into a temporary document first. tinyxml2 nodes belong to their
            // document and this one ends with the case, so insertXmlAtPath must copy the element
            // and not keep it.
            XMLDocument converted;
            jsonToXml(*source, converted);
            insertXmlAtPath(*target, path.text, *converted.RootElement(), path.append);
            break;
        }
        default:
            // A number key names the element one less, as in JSON: "0" for 1, which no XML name can be.
            if (numberKey) throw std::runtime_error("Invalid XML element name: " + keyName);
            setXmlTextAtPath(*target, path.text, valueToXmlText(value), path.append);
            break;
        }
    }
    // Only the value goes when there was no key; otherwise the key goes with it.
    m.rsp -= count == 1 ? 1 : 2;
}

// With a path the size replaces it on the stack; without one it is pushed. At rsp 4 the result
// lands in slot 4 or slot 5.
void size(VirtualMachine& m, const RuntimeValue& variable, bool hasPath) {
    if (hasPath) m.checkStackDepth(1, m.pc);
    const std::string path = hasPath ? topText(m) : std::string();
    int32_t result = 0;
    if (variable.type == JSON || variable.type == JSONref) {
        const json& node = jsonNodeOf(m, variable);
        // Without a path an object or array counts its direct members, null counts 0, and a single
        // text, number or boolean counts 1.
        if (hasPath) result = jsonSizeAt(node, path);
        else result = node.is_object() || node.is_array() ? static_cast<int32_t>(node.size()) : node.is_null() ? 0 : 1;
    } else {
        const XMLElement* element = nullptr;
        if (variable.type == XML) {
            const XmlHolder* holder = variable.xml();
            if (holder == nullptr) throw std::runtime_error("XML allocation error. ");
            element = holder->document.RootElement();
        } else {
            element = resolveXmlRef(m, variable, false);
        }
        // The path is empty when none was given, so the same call measures the element itself.
        result = xmlSizeAt(element, path);
    }
    placeAt(m, hasPath ? m.rsp : m.rsp + 1, integerValue(result));
}

// The keys are gathered in a local list before placeAt writes the result, because topText still
// has to read the path from the slot that may be overwritten.
void listKeys(VirtualMachine& m, int32_t operand, bool hasPath, int32_t localBase) {
    int32_t designator = 0;
    const RuntimeValue& variable = signedVariable(m, operand, localBase, designator);
    if (hasPath) m.checkStackDepth(1, m.pc);
    std::vector<std::string> keys;
    switch (variable.type) {
    case JSON:
    case JSONref:
        keys = listJsonKeys(jsonNodeOf(m, variable), hasPath ? topText(m) : std::string());
        break;
    case XML:
    case XMLref: {
        // A document variable is made into a reference with an empty path, so both XML kinds are
        // resolved by the same call.
        const RuntimeValue reference = referenceTo(m, variable, designator, XMLref);
        const XMLElement* element = resolveXmlRef(m, reference, false);
        if (element == nullptr) throw std::runtime_error("XML not initialized (findXmlNode)");
        // Without a path a document lists its root's name; a path lists the children there.
        const bool atRoot = reference.text.empty() && element->Parent() == element->GetDocument();
        // For a root element "r" the list without a path is just "r".
        if (atRoot && !hasPath) keys.emplace_back(element->Name());
        else keys = listXmlKeys(element, hasPath ? topText(m) : std::string(), atRoot);
        break;
    }
    default:  // an array: its element count, any path left on the stack
        placeAt(m, m.rsp + 1, textValue(std::to_string(m.userArray(variable.intValue).size())));
        return;
    }
    placeAt(m, hasPath ? m.rsp : m.rsp + 1, textValue(joinedLines(keys)));
}

// Only builds the reference and does not look the path up, so an element that does not exist
// raises no error here. The path text on top is replaced by a reference of the document's kind.
void findElement(VirtualMachine& m, int32_t operand, int32_t localBase) {
    m.checkStackDepth(1, m.pc);
    int32_t designator = 0;
    const RuntimeValue& variable = signedVariable(m, operand, localBase, designator);
    var_types tag = NOT_DEFINED;
    if (variable.type == JSON || variable.type == JSONref) tag = JSONref;
    else if (variable.type == XML || variable.type == XMLref) tag = XMLref;
    else return;  // the compiler emits FINDELEMENT for document variables only
    RuntimeValue reference = referenceTo(m, variable, designator, tag);
    reference.text = joinedPath(reference.text, topText(m));
    placeAt(m, m.rsp, std::move(reference));
}

// Serves both the question whether an element has attributes and the reading of them; onlyAsk
// selects the first. The element is resolved before anything is written to the stack, so an error
// leaves a given path in place.
void attributes(VirtualMachine& m, int32_t operand, bool hasPath, int32_t localBase, bool onlyAsk) {
    int32_t designator = 0;
    const RuntimeValue& variable = signedVariable(m, operand, localBase, designator);
    // A variable of another kind stays untagged, which resolveXmlRef refuses.
    RuntimeValue reference;
    if (variable.type == XML || variable.type == XMLref) reference = referenceTo(m, variable, designator, XMLref);
    if (hasPath) {
        m.checkStackDepth(1, m.pc);
        // The path is added to that of the variable, so a reference at "a" with path "b" asks for
        // the element "a.b".
        reference.text = joinedPath(reference.text, topText(m));
    }
    const XMLElement* element = resolveXmlRef(m, reference, false);
    if (element == nullptr) throw std::runtime_error("NO XML in source ref");
    RuntimeValue result;
    if (onlyAsk) {
        result = integerValue(hasXmlAttributes(*element) ? 1 : 0, BOOL);
    } else {
        RuntimeValue document(XML);
        // The attributes come back as an XML document. When xmlAttributesDocument answers false
        // the result is a BOOL of 0, so a caller has to expect either type.
        if (xmlAttributesDocument(*element, document.xml()->document)) result = std::move(document);
        else result = integerValue(0, BOOL);
    }
    placeAt(m, hasPath ? m.rsp : m.rsp + 1, std::move(result));
}

// The top holds the XML value whose root supplies the attributes. With a count of 2 the path lies
// below it; with another count the variable's own path is used.
void setAttributes(VirtualMachine& m, int32_t operand, int32_t count, int32_t localBase) {
    const int32_t values = count == 2 ? 2 : 1;
    m.checkStackDepth(values, m.pc);
    int32_t designator = 0;
    const RuntimeValue& variable = signedVariable(m, operand, localBase, designator);
    RuntimeValue reference = referenceTo(m, variable, designator, XMLref);
    if (values == 2) reference.text = joinedPath(reference.text, m.getstringfromstack(m.rsp - 1));
    // The search starts at the document and not at the referenced element, so reference.text must
    // hold the full path.
    XMLElement* element =
        findXmlNode(designatedXmlDocument(m, reference, "XML allocation error (findXmlNode)"), reference.text, false);
    const RuntimeValue& top = m.valueStack[static_cast<size_t>(m.rsp)];
    // When the target is not found, or the top has no XML or no root element, the document stays
    // as it is; the arguments are removed all the same.
    if (element != nullptr && top.xml() != nullptr)
        if (const XMLElement* source = top.xml()->document.RootElement()) setXmlAttributesFrom(*source, *element);
    m.rsp -= values;
}

void jsonToString(VirtualMachine& m) {
    m.checkStackDepth(1, m.pc);
    RuntimeValue& top = m.valueStack[static_cast<size_t>(m.rsp)];
    std::string text;
    if (top.type == JSON) {
        if (top.json() == nullptr) throw std::runtime_error("Converting JSON to String, but no JSON ellement. ");
        text = jsonToText(top.json()->document, m.textLimit);
    } else if (top.type == JSONref) {
        // The text is finished in a local before the tag changes, because the top still holds the
        // designator and path the reference is resolved by.
        text = jsonToText(resolveJsonRef(m, top), m.textLimit);
    } else if (top.type == STRING && top.intValue == memberTextMark) {
        // The mark was set by readElement. A member text such as Ann therefore stays Ann and does
        // not gain the quotes of a JSON text.
        return;  // a path read of a text, number or boolean: its own text already
    } else {
        throw std::runtime_error("JSON2STRING but no JSON parameter");
    }
    m.requireTextFits("JSON2STRING", text.size());
    setValueTag(top, STRING);
    top.text = std::move(text);
}

void convertToJson(VirtualMachine& m, int32_t count, bool arrayMode) {
    // A negative count would put base above the top by more than one slot, so it is refused before
    // it is used.
    if (count < 0) throwArrayCheckError(count, m.pc);
    m.checkStackDepth(count, m.pc);
    // With rsp 9 and count 4 the arguments are 6 to 9. With count 0 base is rsp + 1, so the result
    // is pushed without replacing anything.
    const int32_t base = m.rsp - count + 1;
    json result;
    std::string lastKey;
    if (arrayMode) {
        // Starts as an array and not as null, so a call without values still gives an empty array.
        result = json::array();
        for (int32_t index = base; index <= m.rsp; ++index) {
            const RuntimeValue& value = m.valueStack[static_cast<size_t>(index)];
            if (value.type != ARRAY) result.push_back(valueToJson(m, value));
            else if (isValidIndex(m.User_arrays, value.intValue))
                result.push_back(arrayToJson(m, m.User_arrays[static_cast<size_t>(value.intValue)]));
        }
    } else if (count == 1) {
        result = storedJson(m, m.valueStack[static_cast<size_t>(base)], "Index out of range: User arrays");
    } else {
        // Keys and values alternate: with base 6 and count 4 the keys are at 6 and 8, their values
        // at 7 and 9.
        for (int32_t pair = 0; pair < count / 2; ++pair) {
            const RuntimeValue& key = m.valueStack[static_cast<size_t>(base + 2 * pair)];
            if (key.type != STRING)
                throw std::runtime_error("Key pair out of sequence, Initialize JSON object with key value pair");
            lastKey = key.text;
            // Keys are checked on the way in because nlohmann::json accepts invalid UTF-8 and
            // throws only when the document is written as text.
            requireJsonUtf8(lastKey);
            // The result starts as null, and the first key turns it into an object. A key given
            // twice keeps the later value.
            result[lastKey] =
                storedJson(m, m.valueStack[static_cast<size_t>(base + 2 * pair + 1)], "Index out of range(2): User arrays");
        }
    }
    keepObjectOrArray(result, lastKey);
    RuntimeValue value(JSON);
    value.json()->document = std::move(result);
    // Writing to base replaces the first argument and drops the others, so this must come after
    // the last read from the stack.
    placeAt(m, base, std::move(value));
}

void convertToXml(VirtualMachine& m, int32_t count) {
    if (count < 0) throwArrayCheckError(count, m.pc);
    m.checkStackDepth(count, m.pc);
    const int32_t base = m.rsp - count + 1;
    RuntimeValue result(XML);
    // Refers to the document inside the result, which is filled in place; it must not be used once
    // the result has been moved to the stack.
    XMLDocument& document = result.xml()->document;
    if (count == 1) {
        const RuntimeValue& value = m.valueStack[static_cast<size_t>(base)];
        if (value.type == ARRAY) {
            if (!isValidIndex(m.User_arrays, value.intValue)) throw std::runtime_error("Index out of range: User arrays");
        } else if (value.type == STRING && !value.text.empty() && value.text[0] == '<') {
            xmlDocumentsChanged();
            if (document.Parse(value.text.c_str(), value.text.size()) != tinyxml2::XML_SUCCESS)
                throw std::runtime_error("XML parsing error.");
        } else {
            // A single value has no name of its own, so it is added under intermediateRootName.
            appendValueAsXml(m, value, document, intermediateRootName);
        }
    } else {
        for (int32_t pair = 0; pair < count / 2; ++pair) {
            // Names go through getstringfromstack, so a name of another type is converted, where
            // convertToJson insists on a STRING key.
            const std::string name = m.getstringfromstack(base + 2 * pair);
            const RuntimeValue& value = m.valueStack[static_cast<size_t>(base + 2 * pair + 1)];
            if (value.type == ARRAY) {
                if (!isValidIndex(m.User_arrays, value.intValue))
                    throw std::runtime_error("Index out of range(2): User arrays");
                continue;
            }
            appendValueAsXml(m, value, document, name);
        }
    }
    placeAt(m, base, std::move(result));
}

void xmlToString(VirtualMachine& m) {
    m.checkStackDepth(1, m.pc);
    RuntimeValue& top = m.valueStack[static_cast<size_t>(m.rsp)];
    // The text is built in a local while the top still holds the document or reference it is read
    // from; only after the length check does it replace the value.
    std::string text = xmlValueToText(m, top, m.textLimit);
    m.requireTextFits("XML2STRING", text.size());
    setValueTag(top, STRING);
    top.text = std::move(text);
}

}  // namespace documents
