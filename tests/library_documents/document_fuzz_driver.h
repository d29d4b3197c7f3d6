/*
 * Turns a byte string into at most 64 steps on one JSON and one XML document that both live
 * through the whole run, so each step meets what the earlier ones left. Bytes deals out the input,
 * randomPath and randomJson draw from it, and runDocumentSteps picks the operation and catches
 * what it throws. Two of the operations convert one document into the other, which mixes their
 * states. The same input gives the same steps.
 */
#pragma once
// One fuzz input as a bounded run of JSON and XML stores and reads with random paths, keys and values; every
// failure must be an exception with a message, never a crash or a hang. Shared by the libFuzzer target
// (tests/fuzz_documents) and the seeded test that runs it in every build.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/document_holders.h"
#include "library/document_text.h"
#include "library/json_paths.h"
#include "library/xml_paths.h"

namespace zevfuzz {

// A cursor over input it does not own. Past the end next() gives 0, so a step begun on the last
// bytes still finishes; done() then ends the run.
struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    bool done() const { return at >= size; }
};

// Joins up to six pieces. The dot is left out when its byte is divisible by 3, so pieces also
// fuse: a and [1] become a[1], b and 0 become b0. Used-up input gives the empty path.
inline std::string randomPath(Bytes& in) {
    static const char* const pieces[] = {"a", "b", "c", "0", "1", "2", "[1]", "[2]", "[0]", "[]", "+", ".",
                                         "[x]", "b[2]", "Root", "intermediateRoot", "", "[99999999999]"};
    const size_t count = in.next() % 7;
    std::string path;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0 && in.next() % 3 != 0) path += '.';
        path += pieces[in.next() % (sizeof pieces / sizeof pieces[0])];
    }
    return path;
}

inline nlohmann::json randomJson(Bytes& in) {
    switch (in.next() % 8) {
    case 0: return nullptr;
    case 1: return in.next() - 128;
    case 2: return 2.5;
    case 3: return "t";
    case 4: return in.next() % 2 == 0;
    case 5: return nlohmann::json::parse(R"({"a": {"b": "x"}, "c": ["y", "z"]})");
    case 6: return nlohmann::json::parse(R"(["a", {"attributes": {"id": "1"}, "b": "v"}])");
    // Nought to seven opening brackets before a single closing one: only one opening bracket makes
    // a balanced array, the others try the handling of broken text.
    default: return jsonFromText(std::string(in.next() % 8, '[') + "]");
    }
}

inline void runDocumentSteps(const uint8_t* data, size_t size) {
    Bytes in{data, size};
    nlohmann::json document;
    XmlHolder xml;
    for (int step = 0; step < 64 && !in.done(); ++step) {
        try {
            const uint8_t operation = in.next() % 16;
            // Drawn before the switch, so operations that ignore the path use up its bytes too.
            const std::string path = randomPath(in);
            switch (operation) {
            case 0: {
                const NormalisedPath normalised = normalizeJsonPath(path);
                setJsonAtPath(document, normalised.text, randomJson(in), normalised.append);
                break;
            }
            case 1: jsonPathLookup(document, path); break;
            case 2: jsonSizeAt(document, path); break;
            case 3: listJsonKeys(document, path); break;
            case 4: getJsonPathValue(document, path); break;
            case 5: findXmlNode(xml.document, path, in.next() % 2 == 0); break;
            case 6: {
                const NormalisedPath normalised = normalizeJsonPath(path);
                setXmlTextAtPath(xml.document, normalised.text, "v", normalised.append);
                break;
            }
            case 7: {
                const NormalisedPath normalised = normalizeJsonPath(path);
                // The source is either an element found in the target document itself, which the
                // insertion then changes while reading it, or the root of a separate document
                // converted from JSON.
                if (in.next() % 2 == 0) {
                    if (const tinyxml2::XMLElement* own = findXmlNode(xml.document, randomPath(in), false))
                        insertXmlAtPath(xml.document, normalised.text, *own, normalised.append);
                } else {
                    tinyxml2::XMLDocument source;
                    jsonToXml(randomJson(in), source);
                    insertXmlAtPath(xml.document, normalised.text, *source.RootElement(), normalised.append);
                }
                break;
            }
            case 8: xmlSizeAt(xml.document.RootElement(), path); break;
            case 9: listXmlKeys(xml.document.RootElement(), path); break;
            case 10: document = xmlDocumentToJson(xml.document); break;
            case 11: jsonToXml(document, xml.document); break;
            case 12: cloneXmlHolder(xml); break;
            case 13: jsonToText(document); break;
            case 14: xmlDocumentText(xml.document); break;
            default: {
                tinyxml2::XMLDocument attributes;
                if (const tinyxml2::XMLElement* root = xml.document.RootElement())
                    xmlAttributesDocument(*root, attributes);
                break;
            }
            }
        } catch (const std::exception&) {
            // a message for the script; the documents stay usable
        }
        // Keep the documents small: the run is about paths, not sizes.
        if (document.dump().size() > 100000) document = nullptr;
    }
}

}  // namespace zevfuzz
