#pragma once
// XML documents addressed by paths, on tinyxml2: finding (and creating) elements along an element path
// ("a.b[2]", 1-based), the stores of elements and texts along a store path (normalised as the JSON store
// paths, a trailing "+" keeps the children already there, digit components step to siblings), sizes and key
// lists along a name path, attributes, and the conversions between XML and JSON. Every element is created
// by the document that will own it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

// The wrapper element of documents built by the xml constructor: copies unwrap it.
extern const char* const intermediateRootName;

// The XML 1.0 Name production, on UTF-8 text.
bool isXmlName(std::string_view name);
// A new element of the document with a name that comes from outside (a key, a path component); a name that
// is not an XML name raises "Invalid XML element name: <name>".
tinyxml2::XMLElement* newNamedElement(tinyxml2::XMLDocument& document, const std::string& name);

// The element at an element path below the document's root; an empty path gives the root. With create,
// missing elements (and a missing root) are made. Errors: "XML not initialized (findXmlNode)", "XML path
// referencing non-existent node: <name>, at path: <path>", "Path too deep: <path>". Null only when the
// document has no root and the path names none.
tinyxml2::XMLElement* findXmlNode(tinyxml2::XMLDocument& document, const std::string& path, bool create);

// Appends clones of source and its following siblings (the children of an "intermediateRoot" source
// instead) as the last children of target.
void copyXmlInto(tinyxml2::XMLDocument& document, const tinyxml2::XMLElement& source, tinyxml2::XMLElement& target);

// Stores a copy of source (and its following siblings) at a normalised store path. A source inside the
// target document is copied first, so the store never reads what it changes.
void insertXmlAtPath(tinyxml2::XMLDocument& target, const std::string& path, const tinyxml2::XMLElement& source,
                     bool append);

// Stores a text at a normalised path into the first element of each name; an index step raises "An XML text
// store takes no index: name[n]". An empty path stores nothing.
void setXmlTextAtPath(tinyxml2::XMLDocument& document, const std::string& path, const std::string& text, bool append);

// Name paths, each component "name" or "name[n]" (the n-th of that name, 1-based, as reads find it). The
// size is the number of child elements reached (1 for none, -1 for a missing element or none to start at);
// the keys are their names in document order. Keys from the root pass over a first component that names the
// root, as reads do.
int32_t xmlSizeAt(const tinyxml2::XMLElement* element, const std::string& path);
std::vector<std::string> listXmlKeys(const tinyxml2::XMLElement* element, const std::string& path,
                                     bool fromRoot = false);

// The element's attributes as children of an "intermediateRoot" root of document; false when it has none.
bool xmlAttributesDocument(const tinyxml2::XMLElement& element, tinyxml2::XMLDocument& document);
bool hasXmlAttributes(const tinyxml2::XMLElement& element);
// Every child element of source with a name and a text sets that attribute on target.
void setXmlAttributesFrom(const tinyxml2::XMLElement& source, tinyxml2::XMLElement& target);

// The element's text: its first child when that is a text node, comments skipped; null otherwise.
const char* xmlElementText(const tinyxml2::XMLElement& element);

// XML to JSON: members N for texts and children, N + "_" + attribute for attributes; siblings of one name
// make N a list of their items in document order (children, text or null; attributes as "@" + name and
// the text as "#text" beside them).
void xmlElementsToJson(nlohmann::json& object, const tinyxml2::XMLNode* first, bool startWithChildren);
nlohmann::json xmlDocumentToJson(const tinyxml2::XMLDocument& document);
nlohmann::json xmlNodeToJson(const tinyxml2::XMLElement* element);

// JSON to XML under a root "Root" (the document is cleared first); "attributes" objects become attributes,
// and so do members "@" + name of an object, whose member "#text" is the element's text.
// Numbers and booleans are the library's type error 302.
void jsonToXml(const nlohmann::json& json, tinyxml2::XMLDocument& document);
void jsonNodeToXml(const nlohmann::json& json, tinyxml2::XMLElement& parent, tinyxml2::XMLDocument& document);
