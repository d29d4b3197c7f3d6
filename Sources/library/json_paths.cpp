/*
 * Finds, creates and lists nodes of JSON documents by dotted paths, and turns plain texts into
 * JSON. Two walks share splitPathComponents. The creating walk of jsonPathLookup and setJsonAtPath
 * takes 0-based number components; jsonPathLookup normalises its path itself, while setJsonAtPath
 * expects one that normalizeJsonPath has already treated. The reading walk, bracketWalk, serves
 * sizes, key lists and values, keeps the 1-based brackets and changes nothing: a step that finds
 * nothing ends it with null, which each reader turns into its own answer.
 */
#include "library/json_paths.h"

#include <cctype>
#include <climits>
#include <ctime>
#include <stdexcept>

#include "common/shared_time.h"
#include "common/utf8_check.h"
#include "core/runtime_value.h"
#include "library/number_text.h"

using nlohmann::json;

// The loop ends once position reaches the size, so "a..b." gives "a", "" and "b": an empty part
// between two dots counts, one after the last dot does not.
std::vector<std::string> splitPathComponents(const std::string& path) {
    std::vector<std::string> components;
    size_t position = 0;
    while (position < path.size()) {
        const size_t dot = path.find('.', position);
        if (dot == std::string::npos) {
            components.push_back(path.substr(position));
            break;
        }
        components.push_back(path.substr(position, dot - position));
        position = dot + 1;
    }
    return components;
}

void checkPathDepth(const std::vector<std::string>& components, const std::string& path) {
    if (components.size() > maxPathComponents) throw std::runtime_error("Path too deep: " + path);
}

namespace {

// Where the digits of an index text begin and end (after white space and a sign); "invalid stoi argument"
// without digits.
struct IndexDigits {
    bool negative = false;
    size_t begin = 0;
    size_t end = 0;
};

IndexDigits indexDigits(const std::string& text) {
    IndexDigits digits;
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) digits.negative = text[i++] == '-';
    digits.begin = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == digits.begin) throw std::invalid_argument("invalid stoi argument");
    digits.end = i;
    return digits;
}

// The decimal text of the index minus one, exact for any number of digits: "[n]" names the component n-1.
std::string indexBelowText(const std::string& text) {
    const IndexDigits at = indexDigits(text);
    // Leading zeros go, but the last digit stays: "007" becomes "7" and "000" becomes "0", which
    // the next test answers with "-1" whatever its sign.
    size_t first = at.begin;
    while (first + 1 < at.end && text[first] == '0') ++first;
    std::string digits = text.substr(first, at.end - first);
    if (digits == "0") return "-1";
    if (at.negative) {  // -(d + 1)
        // The magnitude grows by one with a carry: trailing nines turn to zeros and the digit
        // before them rises, so "-199" gives "-200". When all digits were nines, a leading 1 is
        // put in: "-99" gives "-100".
        size_t k = digits.size();
        while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
        if (k == 0) digits.insert(digits.begin(), '1');
        else ++digits[k - 1];
        return "-" + digits;
    }
    // Subtraction with a borrow: "100" becomes "199", then "099", and the zero in front is dropped
    // to leave "99". The loop needs no lower bound because zero has already returned, so some
    // digit is not '0'.
    size_t k = digits.size();  // d - 1, d > 0
    while (digits[k - 1] == '0') digits[--k] = '9';
    --digits[k - 1];
    if (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
    return digits;
}

}  // namespace

int64_t readIndexText(const std::string& text) {
    const IndexDigits at = indexDigits(text);
    uint64_t value = 0;
    // The negative side reaches one further, to 2^63, as in two's complement.
    const uint64_t limit = at.negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    for (size_t i = at.begin; i < at.end; ++i) {
        const auto digit = static_cast<uint64_t>(text[i] - '0');
        // Tested before the multiplication, so value * 10 + digit can neither pass the limit nor
        // wrap around.
        if (value > (limit - digit) / 10) return at.negative ? INT64_MIN : INT64_MAX;
        value = value * 10 + digit;
    }
    // Negating in unsigned arithmetic also covers a magnitude of 2^63, which has no positive
    // int64_t to negate.
    return at.negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

NormalisedPath normalizeJsonPath(const std::string& path) {
    NormalisedPath result;
    std::string text = path;
    // Taken off before the loop, so that an empty bracket met there is known to stand in the wrong
    // place.
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "[]") == 0) {
        result.append = true;
        text.resize(text.size() - 2);
    }
    size_t position = 0;
    for (;;) {
        const size_t open = text.find('[', position);
        const size_t close = open == std::string::npos ? std::string::npos : text.find(']', open);
        // Without a complete pair of brackets the rest is copied as it stands, so "a[2" keeps its
        // bracket as part of a name.
        if (close == std::string::npos) {
            result.text.append(text, position, std::string::npos);
            break;
        }
        // Each pass copies the text before the bracket, then a dot and the lowered index:
        // "a[2][3]" becomes "a.1.2".
        result.text.append(text, position, open - position);
        const std::string index = text.substr(open + 1, close - open - 1);
        if (index.empty())
            throw std::runtime_error("Append to array notation must be placed at the end of the JSON/XML path\n" + path);
        result.text += '.';
        result.text += indexBelowText(index);
        position = close + 1;
    }
    return result;
}

namespace {

size_t checkedArrayIndex(const json& node, const std::string& component) {
    const int64_t index = readIndexText(component);
    // The sign is tested before the cast to size_t. A path with "[0]" arrives here as "-1" and is
    // refused, and so is an index equal to the size: elements are not created by number.
    if (index < 0 || static_cast<size_t>(index) >= node.size())
        throw std::runtime_error("Array index for JSON array is out of range");
    return static_cast<size_t>(index);
}

// One step of the bracket dialect; null when the step reads nothing (missing member, index outside the
// array). The library's type errors stand where a node is of the wrong kind.
const json* bracketStep(const json& node, const std::string& component) {
    if (!component.empty() && component.back() == ']') {
        const size_t open = component.find('[');
        const std::string name = component.substr(0, open == std::string::npos ? component.size() - 1 : open);
        // The text handed over still ends in "]", as in "2]", and the digit reader stops there. A
        // component such as "name]" without "[" passes an empty text and so raises the no-digits
        // error.
        const int64_t n = readIndexText(open == std::string::npos ? std::string() : component.substr(open + 1));
        // Called for its exception alone. The test must stay, since operator[] on a const object
        // with a missing key is undefined behaviour.
        if (!node.is_object()) (void)node[name];  // type error 305
        const auto member = node.find(name);
        if (member == node.end()) return nullptr;
        if (!member->is_array()) (void)(*member)[0];  // type error 305, numeric argument
        if (n < 1 || static_cast<size_t>(n) > member->size()) return nullptr;
        return &(*member)[static_cast<size_t>(n - 1)];
    }
    // A plain component names members only: "items.1" finds nothing in an array here, although the
    // creating walk takes it as the second element.
    if (!node.is_object()) return nullptr;
    const auto member = node.find(component);
    return member == node.end() ? nullptr : &*member;
}

// An empty path has no components and gives the node itself, so the readers can also be asked
// about a whole document.
const json* bracketWalk(const json& node, const std::string& path) {
    const json* current = &node;
    for (const std::string& component : splitPathComponents(path)) {
        current = bracketStep(*current, component);
        if (current == nullptr) return nullptr;
    }
    return current;
}

}  // namespace

// The result refers into root and is valid only while that node stays in place; growing an array
// that holds it may move it.
json& jsonPathLookup(json& root, const std::string& path) {
    const std::string normalised = normalizeJsonPath(path).text;
    const std::vector<std::string> components = splitPathComponents(normalised);
    // Refused before the walk starts, so a path that is too deep creates nothing.
    checkPathDepth(components, path);
    json* node = &root;
    for (const std::string& component : components) {
        if (node->is_array()) {
            node = &(*node)[checkedArrayIndex(*node, component)];
            continue;
        }
        if (node->is_object()) {
            const auto member = node->find(component);
            // An existing member is taken whatever its kind, even null or a number; only a further
            // component finds out whether it can be entered.
            if (member != node->end()) {
                node = &*member;
                continue;
            }
        }
        if (!node->is_null() && !node->is_object()) (void)(*node)[component];  // type error 305
        // Must come before operator[], which would already insert the name.
        requireJsonUtf8(component);
        json& created = (*node)[component];
        // An empty object rather than null, so a lookup of a missing "a.b" leaves {"a":{"b":{}}}
        // behind.
        created = json::object();
        node = &created;
    }
    return *node;
}

void setJsonAtPath(json& root, const std::string& path, const json& value, bool append) {
    const std::vector<std::string> components = splitPathComponents(path);
    checkPathDepth(components, path);
    // Checking the whole path first means a bad name changes nothing. The dot is ASCII, so
    // splitting valid UTF-8 at dots leaves valid components.
    requireJsonUtf8(path);  // its components name members
    if (components.empty()) {
        // An empty path addresses the root, which can only be appended to; a plain store there
        // does nothing, and an append replaces a root that is no array.
        if (!append) return;
        if (!root.is_array()) root = json::array();
        root.push_back(value);
        return;
    }
    json* node = &root;
    for (size_t k = 0; k + 1 < components.size(); ++k) {
        const std::string& component = components[k];
        if (node->is_array()) {
            node = &(*node)[checkedArrayIndex(*node, component)];
            continue;
        }
        json& member = (*node)[component];  // a null node becomes an object; scalars: type error 305
        // A scalar or null on the way is replaced and its value lost: storing 1 at "a.b" in
        // {"a":5} gives {"a":{"b":1}}, where jsonPathLookup would raise a type error.
        if (!member.is_object() && !member.is_array()) member = json::object();
        node = &member;
    }
    if (node->is_array()) (void)(*node)[components.back()];  // type error 305: the last one names a member
    json& member = (*node)[components.back()];
    if (append) {
        // Appending to a member that is no array discards its old value: 6 appended to {"a":5}
        // gives {"a":[6]}.
        if (!member.is_array()) member = json::array();
        member.push_back(value);
    } else {
        member = value;
    }
}

int32_t jsonSizeAt(const json& node, const std::string& path) {
    const json* reached = bracketWalk(node, path);
    if (reached == nullptr) return -1;
    if (reached->is_object() || reached->is_array()) return static_cast<int32_t>(reached->size());
    // A scalar counts as one, and so does a null that is present.
    return 1;
}

std::vector<std::string> listJsonKeys(const json& node, const std::string& path) {
    std::vector<std::string> keys;
    const json* reached = bracketWalk(node, path);
    if (reached == nullptr) return keys;
    if (reached->is_object()) {
        for (auto member = reached->begin(); member != reached->end(); ++member) keys.push_back(member.key());
    } else if (reached->is_array()) {
        // An array gives a single entry, the 1-based reference just past its end: "[4]" for three
        // elements, "[1]" for none. A scalar gives no entry.
        keys.push_back("[" + std::to_string(reached->size() + 1) + "]");
    }
    return keys;
}

JsonRead getJsonPathValue(const json& node, const std::string& key) {
    JsonRead result;
    const json* reached = bracketWalk(node, key);
    if (reached == nullptr) {
        // isMemberText stays false here, which tells a missing member from a stored string "?".
        result.text = "?";
        return result;
    }
    switch (reached->type()) {
    case json::value_t::object:
    case json::value_t::array:
        result.isDocument = true;
        result.document = *reached;
        break;
    case json::value_t::string:
        result.text = reached->get_ref<const std::string&>();
        break;
    case json::value_t::boolean:
        result.text = reached->get<bool>() ? "true" : "false";
        break;
    case json::value_t::number_integer:
        result.text = std::to_string(reached->get<int64_t>());
        break;
    case json::value_t::number_unsigned:
        result.text = std::to_string(reached->get<uint64_t>());
        break;
    case json::value_t::number_float:
        result.isFloating = true;
        result.number = reached->get<double>();
        result.text = doubleToText(result.number);
        break;
    default:
        // Returns before isMemberText is set, so a null differs from a stored empty string.
        return result;  // null (and the library's binary kind) read as the empty text
    }
    result.isMemberText = !result.isDocument;
    return result;
}

namespace {

// The deepest bracket nesting of a JSON text, strings skipped; a cheap bound before the library parses.
int jsonTextDepth(const std::string& text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > deepest) deepest = depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

void requireJsonUtf8(std::string_view text) {
    const size_t offset = invalidUtf8Offset(text);
    if (offset == std::string_view::npos) return;
    static const char hex[] = "0123456789ABCDEF";
    // Unsigned, because a negative char would give a negative index into hex after the shift.
    const auto byte = static_cast<unsigned char>(text[offset]);
    throw std::runtime_error(std::string("Not a UTF-8 text: byte 0x") + hex[byte >> 4] + hex[byte & 15] +
                             " at offset " + std::to_string(offset) + "; JSON holds only UTF-8 texts");
}

// Recurses once for each nesting level; numbers, booleans and nulls hold no text and pass.
void requireJsonUtf8Document(const json& document) {
    if (document.is_string()) {
        requireJsonUtf8(document.get_ref<const std::string&>());
    } else if (document.is_object()) {
        for (auto member = document.begin(); member != document.end(); ++member) {
            requireJsonUtf8(member.key());
            requireJsonUtf8Document(member.value());
        }
    } else if (document.is_array()) {
        for (const json& item : document) requireJsonUtf8Document(item);
    }
}

json jsonFromText(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && (text[first] == '{' || text[first] == '[') &&
        jsonTextDepth(text) <= maxJsonTextDepth) {
        // With exceptions turned off, a syntax error yields a discarded value, and the text then
        // falls through to become a string.
        json parsed = json::parse(text, nullptr, false);
        if (!parsed.is_discarded()) return parsed;  // the parser takes only UTF-8
    }
    requireJsonUtf8(text);
    // The whole text is kept, leading white space included: "42" becomes the string "42", not a
    // number.
    return json(text);
}

std::string secondsToUtcText(int64_t seconds, const char* format) {
    std::tm fields{};
    secondsToTimeFields(seconds, fields);
    char buffer[80];
    // strftime returns 0 when the result does not fit the buffer, which gives an empty text.
    const size_t length = std::strftime(buffer, sizeof buffer, format, &fields);
    return std::string(buffer, length);
}

const char* dateFormatOfTag(int32_t tag) {
    switch (tag) {
    case DATE: return "%4Y-%m-%d";
    case TIME: return "%H:%M:%S";
    case TIMESTAMP: return "%4Y-%m-%dT%H:%M:%S";
    // Callers have to test for null before formatting, as strftime needs a format.
    default: return nullptr;
    }
}

json jsonErrorObject(const std::string& key, const json& value) {
    json error = json::object();
    error["ERROR"]["Message"] =
        "Invalid JSON asignment; need to have key/Value pairs. The resulting JSON was not an object";
    error["ERROR"]["Key"] = key;
    // Stored as serialised text, so a string value appears with its quotes.
    error["ERROR"]["Value"] = value.dump();
    return error;
}

void keepObjectOrArray(json& document, const std::string& key) {
    // The error object is built completely from the old document before the assignment replaces
    // it.
    if (!document.is_object() && !document.is_array()) document = jsonErrorObject(key, document);
}
