#pragma once
// XML values of the machine: the resolution of XML references and the conversions of machine values into
// XML texts and elements.
#include <string>

#include <tinyxml2.h>

#include "vm/virtual_machine.h"

// The document of the XML variable an XML reference designates (designatedVariable checks the designator);
// a variable of another kind or without holder raises noHolderText.
tinyxml2::XMLDocument& designatedXmlDocument(VirtualMachine& machine, const RuntimeValue& reference,
                                             const char* noHolderText);

// The element an XML reference designates (findXmlNode of its path). A value of another tag raises
// "Getting ref from ref, not being a reference".
tinyxml2::XMLElement* resolveXmlRef(VirtualMachine& machine, const RuntimeValue& reference, bool create);

// The text a scalar is stored as in an XML element (empty for arrays, documents and references).
std::string valueToXmlText(const RuntimeValue& value);

// Appends an element called name holding the value to the document's root ("intermediateRoot" made when
// the document has none).
void appendValueAsXml(VirtualMachine& machine, const RuntimeValue& value, tinyxml2::XMLDocument& document,
                      const std::string& name);
