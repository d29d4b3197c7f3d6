/*
 * Turns XML and JSON values into text and keeps a function's result usable when it refers to a
 * variable of the closing frame. An XML reference carries its path as text and is looked up in the
 * variable it designates, so detaching must happen while the frame's variables still exist.
 */
#include "vm/document_references.h"

#include <new>
#include <stdexcept>

#include "core/document_holders.h"
#include "library/document_text.h"
#include "library/xml_paths.h"
#include "vm/json_values.h"
#include "vm/virtual_machine.h"
#include "vm/xml_values.h"

std::string xmlValueToText(VirtualMachine& machine, const RuntimeValue& value, size_t limit) {
    if (value.type != XML && value.type != XMLref) throw std::runtime_error("Invalid type for XML to string conversion.");
    const tinyxml2::XMLElement* element = nullptr;
    if (value.type == XML) {
        const XmlHolder* holder = value.xml();
        if (holder == nullptr) throw std::runtime_error("XML allocation error.");
        element = holder->document.RootElement();
    } else {
        tinyxml2::XMLDocument& document = [&]() -> tinyxml2::XMLDocument& {
            XmlHolder* holder = designatedVariable(machine, value).xml();
            if (holder == nullptr) throw std::runtime_error("XML allocation error.");
            return holder->document;
        }();
        // A document without a root leaves element null, so the shared check below reports the key
        // as not found.
        if (document.RootElement() != nullptr) element = findXmlNode(document, value.text, false);
    }
    if (element == nullptr) throw std::runtime_error("Specified key not found in XML document.");
    return xmlElementToText(*element, limit);
}

std::string jsonReferenceText(VirtualMachine& machine, const RuntimeValue& reference) {
    return jsonToText(resolveJsonRef(machine, reference));
}

void detachReturnedReference(VirtualMachine& machine, const CallFrame& frame, RuntimeValue& result) {
    // a global's, or a caller's variable (a frame without a serial was never referred to)
    if (result.intValue < 0 || frame.serial == 0 || result.longValue != frame.serial) return;
    RuntimeValue value(result.type == JSONref ? JSON : XML);
    try {
        if (result.type == JSONref) {
            value.json()->document = resolveJsonRef(machine, result);
        } else {
            const XmlHolder* holder = designatedVariable(machine, result).xml();
            if (holder == nullptr) return;
            const tinyxml2::XMLElement* element = holder->document.RootElement();
            // An empty path designates the root itself, so the lookup runs only for a non-empty
            // one.
            if (element != nullptr && !result.text.empty()) element = resolveXmlRef(machine, result, false);
            tinyxml2::XMLDocument& document = value.xml()->document;
            // A tinyxml2 node belongs to one document, so the element is cloned into the new
            // document before it is inserted there.
            if (element != nullptr) document.InsertEndChild(element->DeepClone(&document));
            xmlDocumentsChanged();
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory does not mean the reference is unresolvable, so it goes on to the
        // caller.
        throw;
    } catch (const std::exception&) {
        return;
    }
    // Assigned last, so every earlier exit leaves the reference untouched.
    result = std::move(value);
}
