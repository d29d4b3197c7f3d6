#pragma once
// The elements of one user array. An array holds its scalars by its declared element type: 8 bytes a number,
// one text a STRING element. A value the declared type cannot hold exactly (another tag, a document, a
// field that the tag does not name) turns the array into full values until it is cleared, so every read
// gives what the stored value held. Keys and nested lists live apart, only once an element has one; an index
// from key to its first position keeps keyed reads and stores the same cost whatever the array's size.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/runtime_value.h"

// One slot of the machine's user-array table; an ARRAY value's handle is the slot index. elementType 0 = free.
struct UserArray {
    int32_t elementType = NOT_DEFINED;
    bool temporary = false;

    UserArray() = default;
    UserArray(int32_t type, bool isTemporary) : elementType(type), temporary(isTemporary) {}

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    // No elements, no keys; the storage is given back.
    void clear();
    void reserve(size_t n);

    // Appends an element without key.
    void append(RuntimeValue&& value);
    void append(const RuntimeValue& value) { append(RuntimeValue(value)); }
    // Appends a whole element: value, key and nested list.
    void append(ArrayElement&& element);
    // Element i becomes the value alone: its key and nested list go (a store by position).
    void replace(size_t i, RuntimeValue&& value);
    // The first element with the key gets the value (and loses a nested list), or a new one is appended.
    void storeKeyed(const std::string& key, RuntimeValue&& value);
    // Element i's value changes; its key and nested list stay.
    void setValue(size_t i, RuntimeValue&& value);
    // Element k becomes the whole element that was at rows[k] (value, key and nested list), for every k;
    // rows is a permutation of the positions. The key index follows.
    void permute(const std::vector<int32_t>& rows);
    // Whether the array keeps its elements as numbers (or will, being empty): placeNumber may be used.
    bool holdsNumbers() const { return count == 0 ? formOf(elementType) == Form::numbers : form == Form::numbers; }
    // Element i (i == size() appends) becomes the number of the array's type given as its bits: an int32, an
    // int64 or a double's bytes; as replace, its key and nested list go.
    void placeNumber(size_t i, int64_t bits);
    // All elements become these texts, without keys.
    void setTexts(std::vector<std::string>&& texts);

    // The tag of element i's value.
    var_types tagAt(size_t i) const { return form == Form::values ? values[i].type : static_cast<var_types>(elementType); }
    // A copy of element i's value with its tag.
    RuntimeValue value(size_t i) const;
    // Element i's value where the array holds full values, else the copy made in scratch.
    const RuntimeValue& valueRef(size_t i, RuntimeValue& scratch) const {
        if (form == Form::values) return values[i];
        scratch = value(i);
        return scratch;
    }
    // Element i's value handed over; the element is left for setValue.
    RuntimeValue takeValue(size_t i);
    // The raw fields of element i's value (zero / empty where its tag names another field).
    int32_t intField(size_t i) const;
    int64_t longField(size_t i) const;
    double doubleField(size_t i) const;
    const std::string& textField(size_t i) const;
    // What a successful element read leaves on top: the field the array's element type names.
    void readInto(RuntimeValue& top, size_t i) const;
    // readInto of element index (from 0) of an array that keeps its elements as numbers, for a top that holds no
    // document; false, having changed nothing, for any other array or top or an index out of range.
    bool readNumberInto(RuntimeValue& top, int64_t index) const {
        if (form != Form::numbers || static_cast<uint64_t>(index) >= count || top.payload != nullptr) return false;
        const int64_t bits = numbers[static_cast<size_t>(index)];
        switch (elementType) {
        case INTEGER:
        case BOOL:
            top.intValue = static_cast<int32_t>(bits);
            break;
        case LONG:
        case DATE:
        case TIME:
        case TIMESTAMP:
            top.longValue = bits;
            break;
        case DOUBLE:
            std::memcpy(&top.doubleValue, &bits, sizeof bits);
            break;
        default:
            return false;
        }
        top.type = static_cast<var_types>(elementType);
        return true;
    }
    // placeNumber of a value of the element type at the present element index (from 0) of an array that keeps
    // numbers without keys or nested lists; false, having changed nothing, in any other case.
    bool storeNumberAt(int64_t index, const RuntimeValue& value) {
        if (form != Form::numbers || static_cast<uint64_t>(index) >= count || value.type != elementType ||
            !keys.empty() || !parts.empty())
            return false;
        int64_t bits = 0;
        switch (elementType) {
        case INTEGER:
        case BOOL:
            bits = value.intValue;
            break;
        case LONG:
        case DATE:
        case TIME:
        case TIMESTAMP:
            bits = value.longValue;
            break;
        case DOUBLE:
            std::memcpy(&bits, &value.doubleValue, sizeof bits);
            break;
        default:
            return false;
        }
        numbers[static_cast<size_t>(index)] = bits;
        return true;
    }

    // The first position that holds the key (no key counts as the empty one), or -1.
    int32_t findKey(const std::string& key) const;
    const std::string& key(size_t i) const;
    int32_t tagNumber(size_t i) const { return parts.empty() ? 0 : parts[i].tagNumber; }
    const std::vector<ArrayElement>& nested(size_t i) const;
    // A copy of the whole element.
    ArrayElement element(size_t i) const;

    // Copies of every element of the source after the present ones.
    void appendCopies(const UserArray& source);
    // The same, the elements moved: the source is left empty.
    void appendTaken(UserArray&& source);
    // This array becomes a copy of the source, element type and temporary mark included.
    void assign(const UserArray& source);

private:
    enum class Form : uint8_t { numbers, texts, values };
    struct NestedPart {
        int32_t tagNumber = 0;
        std::vector<ArrayElement> nested;
    };

    static Form formOf(int32_t type);
    bool holdsExactly(const RuntimeValue& value) const;
    void becomeValues();
    // i == count appends, with the key; newKeyHash, when given, is the hash of a key known to be absent.
    void storeAt(size_t i, RuntimeValue&& value, const std::string& key, const uint32_t* newKeyHash = nullptr);
    void noteAppended(const std::string& key, const uint32_t* newKeyHash = nullptr);
    void placeNewKey(uint32_t hash, size_t position);
    void startKeys();
    void setKey(size_t i, const std::string& key);
    void setPart(size_t i, int32_t tagNumber, std::vector<ArrayElement>&& nested);

    size_t count = 0;
    Form form = Form::numbers;
    std::vector<int64_t> numbers;     // Form::numbers: the int, long or double bits by elementType
    std::vector<std::string> texts;   // Form::texts
    std::vector<RuntimeValue> values; // Form::values
    std::vector<std::string> keys;    // empty while no element has a key, else one per element
    // Each key's first position, while keys is in use: open addressing over slots of (hash << 32 | position + 1),
    // 0 free, all ones a removed entry; the key itself is read from keys.
    std::vector<uint64_t> keySlots;
    size_t keySlotsUsed = 0;  // entries and removed marks
    size_t entrySlot(const std::string& key, uint32_t hash) const;
    int32_t indexedPosition(const std::string& key) const;
    void indexKey(const std::string& key, size_t position);  // a present key keeps the smaller position
    int32_t positionOf(const std::string& key, uint32_t hash) const;
    void moveKey(const std::string& key, size_t position);
    void unindexKey(const std::string& key);
    void rebuildKeySlots();
    std::vector<NestedPart> parts;    // empty while no element has a nested list, else one per element
};
