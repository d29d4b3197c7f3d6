#pragma once
// Small readers of parsed parts shared by the table and conditional-format readers: names are matched
// without their namespace prefix, as the workbook reader matches them.
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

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

// Namespace declarations a kept element needs: each prefix it uses that it does not declare itself,
// taken from its ancestors in the part it was read from.
inline void declareUsedPrefixes(const tinyxml2::XMLElement* source, tinyxml2::XMLElement* copy)
{
    std::unordered_set<std::string> used, declared;
    auto note = [&](const char* name) {
        const std::string text = name;
        const size_t colon = text.find(':');
        if (colon == std::string::npos) return;
        const std::string prefix = text.substr(0, colon);
        if (prefix == "xmlns") declared.insert(text.substr(colon + 1));
        else if (prefix != "xml") used.insert(prefix);
    };
    std::vector<const tinyxml2::XMLElement*> pending{source};
    while (!pending.empty()) {
        const tinyxml2::XMLElement* element = pending.back();
        pending.pop_back();
        note(element->Name());
        for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next()) note(a->Name());
        for (const tinyxml2::XMLElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) pending.push_back(c);
    }
    for (const std::string& prefix : used) {
        if (declared.count(prefix)) continue;
        const std::string attributeName = "xmlns:" + prefix;
        for (const tinyxml2::XMLNode* up = source->Parent(); up; up = up->Parent()) {
            const tinyxml2::XMLElement* ancestor = up->ToElement();
            if (!ancestor) continue;
            if (const char* uri = ancestor->Attribute(attributeName.c_str())) {
                copy->SetAttribute(attributeName.c_str(), uri);
                break;
            }
        }
    }
}

// The element as read, printed in the compact form, with the declarations it needs to stand elsewhere.
inline std::string keptElementText(const tinyxml2::XMLElement* source)
{
    tinyxml2::XMLDocument copy;
    tinyxml2::XMLNode* node = source->DeepClone(&copy);
    copy.InsertEndChild(node);
    declareUsedPrefixes(source, node->ToElement());
    return printedCompact(copy);
}

}  // namespace xmlread
