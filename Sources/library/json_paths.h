#pragma once
// JSON documents addressed by paths: the component splitter shared with the XML paths, the normalised
// dialect of stores and references ("items[2].name" is "items.1.name", a trailing "[]" appends), the
// bracket dialect of reads, sizes and key lists ("items[2]" is 1-based, a bare number is a member name),
// and the conversions of plain values into JSON. Everything works on plain nlohmann::json values; the
// machine's side (variables, references, arrays) is in vm/json_values.h.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// Walks that may create nodes refuse paths of more components than this: both document libraries copy
// and print recursively.
constexpr size_t maxPathComponents = 512;
// A text given to valueToJson that nests deeper than this stays a string.
constexpr int maxJsonTextDepth = 512;

// Components separated by '.': an empty text has none, a trailing '.' adds nothing, a leading '.' gives an
// empty component.
std::vector<std::string> splitPathComponents(const std::string& path);

// "Path too deep: " + path when the path has more than maxPathComponents components.
void checkPathDepth(const std::vector<std::string>& components, const std::string& path);

// A decimal index as the index readers read it (leading white space and a sign, up to the first non-digit):
// std::invalid_argument "invalid stoi argument" without digits. Beyond the 64-bit range the nearest limit:
// such an index names nothing in any document.
int64_t readIndexText(const std::string& text);

struct NormalisedPath {
    std::string text;
    bool append = false;
};
// A trailing "[]" sets the append flag; every "[n]" becomes ".n-1"; an empty bracket anywhere else raises
// the append message naming the path as passed.
NormalisedPath normalizeJsonPath(const std::string& path);

// The node at a normalised path below root, creating missing members (also when the caller only reads).
nlohmann::json& jsonPathLookup(nlohmann::json& root, const std::string& path);

// Stores value at a normalised path (the last component always names a member); with append the member
// becomes an array and receives the value.
void setJsonAtPath(nlohmann::json& root, const std::string& path, const nlohmann::json& value, bool append);

// Bracket dialect. A missing member, or an element reference outside 1 .. size or after a missing member,
// is never read: the size is -1, the key list empty, the read "?".
int32_t jsonSizeAt(const nlohmann::json& node, const std::string& path);
std::vector<std::string> listJsonKeys(const nlohmann::json& node, const std::string& path);

// A key read: an object or array comes back as a document, anything else as text (strings as they are,
// booleans "true"/"false", integers whole, doubles as "%f", null empty, a missing member "?"). A double
// also comes back whole, for the conversions to numbers, which its six-decimal text would round.
struct JsonRead {
    bool isDocument = false;
    bool isMemberText = false;  // the text of a string, number or boolean found there (not "?" or a null's "")
    bool isFloating = false;    // a floating number found there, in number
    double number = 0.0;
    nlohmann::json document;
    std::string text;
};
JsonRead getJsonPathValue(const nlohmann::json& node, const std::string& key);

// A document that holds a text that is no UTF-8 can never be written out, so no such text goes in: a string or
// member name that is not UTF-8 raises "Not a UTF-8 text: byte 0xE9 at offset 3; JSON holds only UTF-8 texts".
void requireJsonUtf8(std::string_view text);
// The same check of every string and member name of a document built from outside texts (XML).
void requireJsonUtf8Document(const nlohmann::json& document);

// A text as valueToJson converts it: parsed when it starts (after space, tab, CR and LF) with '{' or '[',
// is strictly valid and nests at most maxJsonTextDepth levels; otherwise a JSON string (requireJsonUtf8).
nlohmann::json jsonFromText(const std::string& text);

// Seconds as a UTC calendar text under a strftime format.
std::string secondsToUtcText(int64_t seconds, const char* format);
// DATE "%4Y-%m-%d", TIME "%H:%M:%S", TIMESTAMP "%4Y-%m-%dT%H:%M:%S" (years below 1000 with their leading zeros,
// as ISO 8601 writes them and date() reads them back); null for any other tag.
const char* dateFormatOfTag(int32_t tag);

// The error object that replaces a stored or constructed JSON that is neither object nor array.
nlohmann::json jsonErrorObject(const std::string& key, const nlohmann::json& value);
// True when json is an object or array; otherwise json becomes the error object for key.
void keepObjectOrArray(nlohmann::json& document, const std::string& key);
