/*
 * Resolves XML references to elements and turns machine values into XML. A reference leads to its
 * variable, then to the holder's document, and the path in the reference's text then selects the
 * element. Appending builds on both: scalars become element text, while documents and references
 * are copied in as elements.
 */
#include "vm/xml_values.h"

#include <stdexcept>

#include "core/document_holders.h"
#include "library/json_paths.h"
#include "library/number_text.h"
#include "library/xml_paths.h"
#include "vm/json_values.h"

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

XMLDocument& designatedXmlDocument(VirtualMachine& machine, const RuntimeValue& reference, const char* noHolderText) {
    XmlHolder* holder = designatedVariable(machine, reference).xml();
    if (holder == nullptr) throw std::runtime_error(noHolderText);
    return holder->document;
}

XMLElement* resolveXmlRef(VirtualMachine& machine, const RuntimeValue& reference, bool create) {
    if (reference.type != XMLref) throw std::runtime_error("Getting ref from ref, not being a reference");
    return findXmlNode(designatedXmlDocument(machine, reference, "XML allocation error (findXmlNode)"),
                       reference.text, create);
}

std::string valueToXmlText(const RuntimeValue& value) {
    switch (value.type) {
    case INTEGER:
    case BOOL: return std::to_string(value.intValue);
    case LONG: return std::to_string(value.longValue);
    case STRING: return value.text;
    case DOUBLE: return doubleToText(value.doubleValue);
    case DATE:
    case TIME:
    case TIMESTAMP: return secondsToUtcText(value.longValue, dateFormatOfTag(value.type));
    default: return std::string();
    }
}

void appendValueAsXml(VirtualMachine& machine, const RuntimeValue& value, XMLDocument& document,
                      const std::string& name) {
    // Called ahead of the first edit, so it has run even if resolving a reference below throws.
    xmlDocumentsChanged();
    XMLElement* root = document.RootElement();
    if (root == nullptr) root = document.InsertFirstChild(document.NewElement(intermediateRootName))->ToElement();
    XMLElement* element = newNamedElement(document, name);
    // Linked before its content is known: a value without holder or root element, or a reference
    // that finds nothing, leaves an empty element behind.
    root->InsertEndChild(element);
    switch (value.type) {
    case STRING:
        element->SetText(value.text.c_str());
        break;
    case XML:
        if (const XmlHolder* holder = value.xml())
            if (const XMLElement* source = holder->document.RootElement()) copyXmlInto(document, *source, *element);
        break;
    case XMLref:
        if (const XMLElement* source = resolveXmlRef(machine, value, false)) copyXmlInto(document, *source, *element);
        break;
    default:
        // Tags without a text form, such as arrays, arrive here as an empty string.
        element->SetText(valueToXmlText(value).c_str());
        break;
    }
}
