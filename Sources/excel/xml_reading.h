#pragma once
// Small readers of parsed parts shared by the table and conditional-format readers: names are matched
// without their namespace prefix, as the workbook reader matches them.
#include <cstring>
#include <string>

#include <tinyxml2.h>

namespace xmlread {

inline const char* localName(const char* name)
{
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

inline bool isNamed(const tinyxml2::XMLElement* element, const char* name)
{
    return std::strcmp(localName(element->Name()), name) == 0;
}

inline const tinyxml2::XMLAttribute* findAttribute(const tinyxml2::XMLElement* element, const char* name)
{
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next())
        if (std::strcmp(localName(a->Name()), name) == 0 && std::strncmp(a->Name(), "xmlns", 5) != 0) return a;
    return nullptr;
}

inline bool hasAttribute(const tinyxml2::XMLElement* element, const char* name) { return findAttribute(element, name) != nullptr; }

inline std::string attribute(const tinyxml2::XMLElement* element, const char* name)
{
    const tinyxml2::XMLAttribute* a = findAttribute(element, name);
    return a ? a->Value() : "";
}

// "1" and "true" are true, as the schema's boolean reads; an absent attribute gives the default.
inline bool booleanAttribute(const tinyxml2::XMLElement* element, const char* name, bool absent)
{
    const tinyxml2::XMLAttribute* a = findAttribute(element, name);
    if (!a) return absent;
    const std::string value = a->Value();
    return value == "1" || value == "true";
}

inline const tinyxml2::XMLElement* child(const tinyxml2::XMLElement* element, const char* name)
{
    for (const tinyxml2::XMLElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement())
        if (isNamed(c, name)) return c;
    return nullptr;
}

// The text of an element printed back in the compact form (entities written again).
inline std::string printedCompact(const tinyxml2::XMLNode& node)
{
    tinyxml2::XMLPrinter printer(nullptr, true);
    node.Accept(&printer);
    return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0));
}

}  // namespace xmlread
