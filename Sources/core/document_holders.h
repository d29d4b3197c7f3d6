#pragma once
// The owned documents of XML and JSON values. Kept apart from runtime_value.h so that code which only moves
// values around does not pull in the XML and JSON libraries.
#include <atomic>
#include <cstdint>
#include <memory>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

struct XmlHolder {
    int32_t id = 0;
    // tinyxml2's defaults: entities processed, whitespace preserved.
    tinyxml2::XMLDocument document{true, tinyxml2::PRESERVE_WHITESPACE};
};

struct JsonHolder {
    int32_t id = 0;
    nlohmann::json document;  // null when made
};

// A new holder whose document is a deep copy of the source's (printed and parsed again).
std::unique_ptr<XmlHolder> cloneXmlHolder(const XmlHolder& source);

// Counts the changes of the elements of any XML document (a store, a parse, a document emptied or freed): what
// the path reads learnt of a document's children holds only while the count stands.
extern std::atomic<uint64_t> xmlDocumentChanges;
inline void xmlDocumentsChanged() { xmlDocumentChanges.fetch_add(1, std::memory_order_relaxed); }
