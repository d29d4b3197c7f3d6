#pragma once
// The one value cell of the language: stack slots, locals, globals and array elements are all RuntimeValues.
// The type tags double as the compiler's static types and are stored in compiled packages.
#include <cstdint>
#include <string>
#include <vector>

// Value type tags. Stored as signed 32-bit numbers in packages; never renumber.
enum var_types : int32_t {
    NOT_DEFINED = 0,
    INTEGER = 1,     // intValue
    LONG = 2,        // longValue
    STRING = 3,      // text (UTF-8 bytes)
    BOOL = 4,        // intValue, 1 or 0
    DOUBLE = 5,      // doubleValue
    DATE = 6,        // longValue, seconds
    TIME = 7,        // longValue, seconds
    TIMESTAMP = 8,   // longValue, seconds
    ARRAY = 9,       // intValue: slot in the machine's user-array table
    XML = 10,        // payload: XmlHolder
    JSON = 11,       // payload: JsonHolder
    JSONref = 12,    // intValue names the variable (>= 0 local slot, -(n+1) global n), text is the path;
                     // longValue: for a local, the serial of its call's frame (0: never set, designates nothing)
    XMLref = 13,     // as JSONref
    CONTAINER = 14,  // intValue: entry in the machine's container table
    // Never in a package, only on the machine's stack: a text local lent to the built-in that reads the slot
    // next, which reads the local's text where it lies (intValue: the local_stack slot; text stays empty).
    TEXTref = 15,
};

constexpr bool isValidVarType(int32_t tag) { return tag >= NOT_DEFINED && tag <= CONTAINER; }
// JSONref or XMLref.
constexpr bool isReferenceTag(int32_t tag) { return (tag | 1) == XMLref; }
// The plain number kinds, which convert into one another (a type of the compiler's or a value's tag).
constexpr bool isNumericType(int32_t type) { return type == INTEGER || type == LONG || type == DOUBLE; }

struct XmlHolder;   // core/document_holders.h
struct JsonHolder;  // core/document_holders.h

// Every field starts zeroed. Copies are deep: an XML or JSON document belongs to exactly one value.
// Only the fields that the tag names carry meaning; copying carries exactly those (see copyValue).
struct RuntimeValue {
    var_types type = NOT_DEFINED;
    std::string text;
    int32_t intValue = 0;
    int64_t longValue = 0;
    double doubleValue = 0.0;
    void* payload = nullptr;  // XmlHolder for XML, JsonHolder for JSON, else null

    RuntimeValue() noexcept {}  // provided: a value-initialized one is not zero-filled whole first
    // makeValue: the given tag, empty text, a fresh holder for XML (empty document) and JSON (null document).
    explicit RuntimeValue(var_types tag) : type(tag) {
        if (tag == XML || tag == JSON) payload = newHolder(tag);
    }
    RuntimeValue(const RuntimeValue& source);  // copyValue rules
    RuntimeValue(RuntimeValue&& source) noexcept;
    RuntimeValue& operator=(const RuntimeValue& source);  // frees the old holder, then copyValue rules
    RuntimeValue& operator=(RuntimeValue&& source) noexcept;
    // Inline: a value without a document (nearly every one) goes without a call.
    ~RuntimeValue() {
        if (payload != nullptr) releaseHolder(type, payload);
    }

    // The holder, or null when the tag is not XML / JSON.
    XmlHolder* xml() const { return type == XML ? static_cast<XmlHolder*>(payload) : nullptr; }
    JsonHolder* json() const { return type == JSON ? static_cast<JsonHolder*>(payload) : nullptr; }

    // The empty document of an XML or JSON tag; what a value of the tag holds is released by its tag.
    static void* newHolder(var_types tag);
    static void releaseHolder(var_types tag, void* payload);
};

// One element of a user array; copies and destroys its nested tree whole.
struct ArrayElement {
    std::vector<ArrayElement> nested;
    std::string tagText;
    int32_t tagNumber = 0;
    RuntimeValue value;
};

// Copies what a value of the source's tag carries, for every tag but XML and JSON (whose holder the caller
// deep-copies): the text, the double, or the integer and long. The target's tag is left to the caller.
inline void copyPlainFields(RuntimeValue& target, const RuntimeValue& source) {
    switch (source.type) {
    case STRING:
        target.text = source.text;
        break;
    case DOUBLE:
        target.doubleValue = source.doubleValue;
        break;
    case JSONref:
    case XMLref:
        target.intValue = source.intValue;
        target.longValue = source.longValue;
        target.text = source.text;
        break;
    default:
        target.intValue = source.intValue;
        target.longValue = source.longValue;
        break;
    }
}

RuntimeValue makeValue(var_types tag);
RuntimeValue copyValue(const RuntimeValue& source);
// Frees what the value owns (holder, text) and leaves it NOT_DEFINED with all fields zero.
void destroyValue(RuntimeValue& value);
// Changes the tag of a living value: frees the old holder, zeroes every field, makes a holder for XML / JSON.
void retypeValue(RuntimeValue& value, var_types tag);
ArrayElement copyArrayElement(const ArrayElement& source);
