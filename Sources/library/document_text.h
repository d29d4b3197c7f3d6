#pragma once
// The text forms of JSON and XML documents that function results and the string conversions give.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

// Indented by 4 per level, non-ASCII characters as UTF-8; invalid UTF-8 in a string is the library's type
// error 316. A text that would pass limit bytes (deep documents indent every line by their depth) is cut
// at limit + 1 bytes, so that the caller can refuse it without its being built whole.
std::string jsonToText(const nlohmann::json& json, size_t limit = SIZE_MAX);

// A document's root element as text: an element with text only gives that text, one without children the
// empty text, anything else the XML declaration line and the indented element. A document without a root
// element is the error "Specified key not found in XML document.".
std::string xmlDocumentText(const tinyxml2::XMLDocument& document);
// One element as text by the same rule; cut at limit + 1 bytes as jsonToText is.
std::string xmlElementToText(const tinyxml2::XMLElement& element, size_t limit = SIZE_MAX);
