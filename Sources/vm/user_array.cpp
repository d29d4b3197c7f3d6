/*
 * Keeps an array as parallel columns: the elements in a compact form where that loses nothing,
 * plus keys and nested parts that stay empty until an element needs one. storeAt turns a compact
 * array into full values when an element does not fit, and the readers rebuild values from the
 * current form. A hash table maps each key to its first position, so a change of keys or order has
 * to update it too. Positions passed to the readers must lie within the array.
 */
#include "vm/user_array.h"

#include <cstring>
#include <functional>
#include <string_view>

#include "vm/virtual_machine.h"

namespace {

bool isIntTag(int32_t type) { return type == NOT_DEFINED || type == INTEGER || type == BOOL; }
bool isLongTag(int32_t type) { return type == LONG || type == DATE || type == TIME || type == TIMESTAMP; }

int64_t doubleBits(double value) {
    int64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double bitsDouble(int64_t bits) {
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Returned by reference where an array has no such text, key or nested part, so both must outlive
// the call. emptyText also serves as "no key".
const std::string emptyText;
const std::vector<ArrayElement> noElements;

constexpr uint64_t removedSlot = ~uint64_t{0};
constexpr size_t noSlot = ~size_t{0};

uint32_t keyHash(const std::string& key) {
    const uint64_t hash = std::hash<std::string_view>{}(key);
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

// Hash in the upper half, position + 1 in the lower, so that position 0 under hash 0 is not taken
// for an empty slot: hash 0xAB at position 4 gives 0x000000AB00000005.
uint64_t slotOf(uint32_t hash, size_t position) { return uint64_t{hash} << 32 | (position + 1); }

}  // namespace

UserArray::Form UserArray::formOf(int32_t type) {
    if (type == STRING) return Form::texts;
    if (isIntTag(type) || isLongTag(type) || type == DOUBLE) return Form::numbers;
    return Form::values;
}

// The compact forms keep one field; a value fits when it is of the array's type and its other fields are zero.
bool UserArray::holdsExactly(const RuntimeValue& value) const {
    if (value.type != elementType || value.payload != nullptr) return false;
    const bool noText = value.text.empty();
    const bool noDouble = doubleBits(value.doubleValue) == 0;
    if (form == Form::texts) return value.intValue == 0 && value.longValue == 0 && noDouble;
    if (isIntTag(elementType)) return noText && value.longValue == 0 && noDouble;
    if (isLongTag(elementType)) return noText && value.intValue == 0 && noDouble;
    return noText && value.intValue == 0 && value.longValue == 0;  // DOUBLE
}

// Swapping with fresh vectors lets go of the memory, which vector::clear would keep. elementType
// stays, and the form goes back to the one chosen for it even if the array had become values.
void UserArray::clear() {
    count = 0;
    form = formOf(elementType);
    std::vector<int64_t>().swap(numbers);
    std::vector<std::string>().swap(texts);
    std::vector<RuntimeValue>().swap(values);
    std::vector<std::string>().swap(keys);
    std::vector<uint64_t>().swap(keySlots);
    keySlotsUsed = 0;
    std::vector<NestedPart>().swap(parts);
}

void UserArray::reserve(size_t n) {
    if (count == 0) form = formOf(elementType);
    switch (form) {
    case Form::numbers: numbers.reserve(n); break;
    case Form::texts: texts.reserve(n); break;
    case Form::values: values.reserve(n); break;
    }
}

void UserArray::becomeValues() {
    if (form == Form::values) return;
    std::vector<RuntimeValue> all;
    all.reserve(count);
    // value() reads through form and the old columns, so both must stand until the last element is
    // copied out. Keys and parts go by position and need no change.
    for (size_t i = 0; i < count; ++i) all.push_back(value(i));
    std::vector<int64_t>().swap(numbers);
    std::vector<std::string>().swap(texts);
    values = std::move(all);
    form = Form::values;
}

// Overwrites element i, or appends when i equals count; i must not be larger. The key is used only
// for an append: an overwrite leaves key and nested part to the caller. newKeyHash, when given,
// promises that the key is not in the index yet.
void UserArray::storeAt(size_t i, RuntimeValue&& value, const std::string& key, const uint32_t* newKeyHash) {
    if (count == 0) form = formOf(elementType);
    // One misfit converts the whole array: a STRING stored into an INTEGER array of 1000 numbers
    // first turns all 1000 into RuntimeValues.
    if (form != Form::values && !holdsExactly(value)) becomeValues();
    const bool appending = i == count;
    switch (form) {
    case Form::numbers: {
        const int64_t bits = isIntTag(elementType)    ? int64_t{value.intValue}
                             : isLongTag(elementType) ? value.longValue
                                                      : doubleBits(value.doubleValue);
        if (appending) numbers.push_back(bits);
        else numbers[i] = bits;
        break;
    }
    case Form::texts:
        if (appending) texts.push_back(std::move(value.text));
        else texts[i] = std::move(value.text);
        break;
    case Form::values:
        if (appending) values.push_back(std::move(value));
        else values[i] = std::move(value);
        break;
    }
    if (appending) noteAppended(key, newKeyHash);
}

// The element just appended (count includes it) gets its key and an empty nested part where those are kept.
void UserArray::noteAppended(const std::string& key, const uint32_t* newKeyHash) {
    ++count;
    if (!parts.empty()) parts.emplace_back();
    if (keys.empty()) {
        if (key.empty()) return;
        // The first real key: earlier elements get empty keys, of which only the first is indexed.
        // With count 3 after the append, keys becomes "", "", key, and "" is indexed at 0.
        keys.assign(count - 1, std::string());
        keys.push_back(key);
        if (count > 1) indexKey(std::string(), 0);
    } else {
        keys.push_back(key);
    }
    if (newKeyHash != nullptr) placeNewKey(*newKeyHash, count - 1);
    else indexKey(key, count - 1);
}

void UserArray::append(RuntimeValue&& value) { storeAt(count, std::move(value), emptyText); }

void UserArray::append(ArrayElement&& element) {
    storeAt(count, std::move(element.value), element.tagText);
    if (element.tagNumber != 0 || !element.nested.empty())
        setPart(count - 1, element.tagNumber, std::move(element.nested));
}

// The new value takes nothing over from the old element: the key is emptied and the nested part
// dropped, whereas setValue leaves both and storeKeyed keeps the key.
void UserArray::replace(size_t i, RuntimeValue&& value) {
    storeAt(i, std::move(value), emptyText);
    if (!keys.empty()) setKey(i, emptyText);
    if (!parts.empty()) parts[i] = NestedPart{};
}

void UserArray::storeKeyed(const std::string& key, RuntimeValue&& value) {
    const uint32_t hash = keyHash(key);
    // Without a key column there is no index to probe; findKey then answers 0 for the empty key in
    // a non-empty array and -1 otherwise.
    const int32_t found = keys.empty() ? findKey(key) : positionOf(key, hash);
    if (found < 0) {
        storeAt(count, std::move(value), key, keys.empty() ? nullptr : &hash);
        return;
    }
    storeAt(static_cast<size_t>(found), std::move(value), emptyText);
    if (!parts.empty()) parts[static_cast<size_t>(found)] = NestedPart{};
}

// The bits must already be encoded for elementType as storeAt does it, and a non-empty array must
// be in the numbers form. A position at or past the end appends, whatever its distance.
void UserArray::placeNumber(size_t i, int64_t bits) {
    if (count == 0) form = Form::numbers;
    if (i < count) {
        numbers[i] = bits;
        if (!keys.empty()) setKey(i, emptyText);
        if (!parts.empty()) parts[i] = NestedPart{};
        return;
    }
    numbers.push_back(bits);
    noteAppended(emptyText);
}

void UserArray::setValue(size_t i, RuntimeValue&& value) { storeAt(i, std::move(value), emptyText); }

namespace {

template <class T>
void permuteColumn(std::vector<T>& column, const std::vector<int32_t>& rows) {
    if (column.empty()) return;
    std::vector<T> moved;
    moved.reserve(column.size());
    for (const int32_t row : rows) moved.push_back(std::move(column[static_cast<size_t>(row)]));
    column.swap(moved);
}

}  // namespace

// rows[n] is the old position of the element that lands at n, so {2, 0, 1} brings the last of
// three to the front. Each position must occur exactly once, because elements are moved out and a
// repeated one would be read after its move.
void UserArray::permute(const std::vector<int32_t>& rows) {
    permuteColumn(numbers, rows);
    permuteColumn(texts, rows);
    permuteColumn(values, rows);
    permuteColumn(parts, rows);
    if (keys.empty()) return;
    permuteColumn(keys, rows);
    // The stored positions no longer hold, so the index is built anew; going upward leaves each
    // key on its first holder.
    std::vector<uint64_t>().swap(keySlots);
    keySlotsUsed = 0;
    for (size_t i = 0; i < count; ++i) indexKey(keys[i], i);
}

void UserArray::setTexts(std::vector<std::string>&& pieces) {
    clear();
    count = pieces.size();
    // clear() has already chosen the texts form for STRING. Under another elementType the pieces
    // fit no compact column and are kept as STRING values.
    if (elementType == STRING) {
        texts = std::move(pieces);
        return;
    }
    form = Form::values;
    values.reserve(count);
    for (std::string& piece : pieces) {
        RuntimeValue text;
        text.type = STRING;
        text.text = std::move(piece);
        values.push_back(std::move(text));
    }
}

RuntimeValue UserArray::value(size_t i) const {
    if (form == Form::values) return values[i];
    RuntimeValue result;
    result.type = static_cast<var_types>(elementType);
    if (form == Form::texts) result.text = texts[i];
    else if (isIntTag(elementType)) result.intValue = static_cast<int32_t>(numbers[i]);
    else if (isLongTag(elementType)) result.longValue = numbers[i];
    else result.doubleValue = bitsDouble(numbers[i]);
    return result;
}

// Moves texts and full values out and copies numbers. The element keeps its place and count does
// not change, so its content must not be relied on afterwards.
RuntimeValue UserArray::takeValue(size_t i) {
    if (form == Form::values) return std::move(values[i]);
    if (form == Form::texts) {
        RuntimeValue result;
        result.type = STRING;
        result.text = std::move(texts[i]);
        return result;
    }
    return value(i);
}

// A compact array answers 0 for a field it does not keep, which is right because holdsExactly let
// only zeros in there.
int32_t UserArray::intField(size_t i) const {
    if (form == Form::values) return values[i].intValue;
    return form == Form::numbers && isIntTag(elementType) ? static_cast<int32_t>(numbers[i]) : 0;
}

int64_t UserArray::longField(size_t i) const {
    if (form == Form::values) return values[i].longValue;
    return form == Form::numbers && isLongTag(elementType) ? numbers[i] : 0;
}

double UserArray::doubleField(size_t i) const {
    if (form == Form::values) return values[i].doubleValue;
    return form == Form::numbers && elementType == DOUBLE ? bitsDouble(numbers[i]) : 0.0;
}

const std::string& UserArray::textField(size_t i) const {
    if (form == Form::values) return values[i].text;
    return form == Form::texts ? texts[i] : emptyText;
}

// The array's tag decides, not the element's own: a STRING kept in an INTEGER array is read as
// INTEGER through its intValue. Only JSON takes the element whole.
void UserArray::readInto(RuntimeValue& top, size_t i) const {
    const auto tag = static_cast<var_types>(elementType);
    if (tag == JSON) {
        top = value(i);
        return;
    }
    setValueTag(top, tag);
    switch (tag) {
    case NOT_DEFINED:
    case INTEGER:
    case BOOL:
        top.intValue = intField(i);
        break;
    case LONG:
    case DATE:
    case TIME:
    case TIMESTAMP:
        top.longValue = longField(i);
        break;
    case STRING:
        top.text = textField(i);
        break;
    case DOUBLE:
        top.doubleValue = doubleField(i);
        break;
    default:
        break;
    }
}

int32_t UserArray::findKey(const std::string& key) const {
    if (keys.empty()) return key.empty() && count > 0 ? 0 : -1;
    return indexedPosition(key);
}

const std::string& UserArray::key(size_t i) const { return keys.empty() ? emptyText : keys[i]; }

const std::vector<ArrayElement>& UserArray::nested(size_t i) const {
    return parts.empty() ? noElements : parts[i].nested;
}

ArrayElement UserArray::element(size_t i) const {
    ArrayElement result;
    result.value = value(i);
    result.tagText = key(i);
    if (!parts.empty()) {
        result.tagNumber = parts[i].tagNumber;
        result.nested = parts[i].nested;
    }
    return result;
}

void UserArray::startKeys() {
    if (!keys.empty() || count == 0) return;
    keys.assign(count, std::string());
    indexKey(std::string(), 0);
}

// Keeps the index on each key's first position: the old key moves on to its next holder, if any.
void UserArray::setKey(size_t i, const std::string& key) {
    if (keys.empty() && key.empty()) return;
    startKeys();
    std::string& current = keys[i];
    if (current == key) return;
    // The index is changed while keys[i] still holds the old key, because entrySlot confirms a
    // match by reading it. No holder can precede i, so the search starts after it: with keys a, b,
    // a, renaming position 0 moves the entry of a to 2.
    if (indexedPosition(current) == static_cast<int32_t>(i)) {
        size_t next = i + 1;
        while (next < count && keys[next] != current) ++next;
        if (next < count) moveKey(current, next);
        else unindexKey(current);
    }
    current = key;
    indexKey(key, i);
}


// The slot of the key's entry, or noSlot; an entry matches when its hash half and its key both do.
size_t UserArray::entrySlot(const std::string& key, uint32_t hash) const {
    if (keySlots.empty()) return noSlot;
    const size_t mask = keySlots.size() - 1;
    // Linear probing from the hash's low bits. placeNewKey leaves at least three tenths of the
    // slots empty, so the loop ends.
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const uint64_t slot = keySlots[at];
        if (slot == 0) return noSlot;
        // The removed mark is ruled out first, as its low half would give a position far outside
        // keys.
        if (slot != removedSlot && static_cast<uint32_t>(slot >> 32) == hash &&
            keys[static_cast<uint32_t>(slot) - 1] == key)
            return at;
    }
}

int32_t UserArray::positionOf(const std::string& key, uint32_t hash) const {
    const size_t at = entrySlot(key, hash);
    return at == noSlot ? -1 : static_cast<int32_t>(static_cast<uint32_t>(keySlots[at]) - 1);
}

int32_t UserArray::indexedPosition(const std::string& key) const { return positionOf(key, keyHash(key)); }

void UserArray::indexKey(const std::string& key, size_t position) {
    const uint32_t hash = keyHash(key);
    const size_t present = entrySlot(key, hash);
    if (present != noSlot) {
        // A lower position takes the entry over, as 1 does from a stored 4; a duplicate appended
        // later changes nothing.
        if (static_cast<uint32_t>(keySlots[present]) - 1 > position) keySlots[present] = slotOf(hash, position);
        return;
    }
    placeNewKey(hash, position);
}

void UserArray::placeNewKey(uint32_t hash, size_t position) {
    // Removed marks count as used, since they lengthen probes like live entries. With 16 slots the
    // 12th used one brings the rebuild (120 > 112); with no table yet, the first key does.
    if ((keySlotsUsed + 1) * 10 > keySlots.size() * 7) rebuildKeySlots();
    const size_t mask = keySlots.size() - 1;
    size_t at = hash & mask;
    while (keySlots[at] != 0 && keySlots[at] != removedSlot) at = (at + 1) & mask;
    if (keySlots[at] == 0) ++keySlotsUsed;
    keySlots[at] = slotOf(hash, position);
}

void UserArray::moveKey(const std::string& key, size_t position) {
    const uint32_t hash = keyHash(key);
    const size_t at = entrySlot(key, hash);
    if (at != noSlot) keySlots[at] = slotOf(hash, position);
}

void UserArray::unindexKey(const std::string& key) {
    const size_t at = entrySlot(key, keyHash(key));
    // Marked, not zeroed: an empty slot would end the probe for keys placed further along.
    // keySlotsUsed goes on counting it until it is reused or a rebuild drops it.
    if (at != noSlot) keySlots[at] = removedSlot;
}

// Room for twice the live entries at least (removed marks are dropped), a power of two.
void UserArray::rebuildKeySlots() {
    size_t live = 0;
    for (const uint64_t slot : keySlots) live += slot != 0 && slot != removedSlot;
    // 11 live entries ask for 24 slots and so get 32; a table full of removed marks may keep its
    // size or shrink.
    size_t capacity = 16;
    while (capacity < (live + 1) * 2) capacity *= 2;
    std::vector<uint64_t> old(capacity, 0);
    old.swap(keySlots);
    keySlotsUsed = live;
    const size_t mask = keySlots.size() - 1;
    for (const uint64_t slot : old) {
        if (slot == 0 || slot == removedSlot) continue;
        // The slot carries its hash, so the keys need not be read or hashed again.
        size_t at = static_cast<uint32_t>(slot >> 32) & mask;
        while (keySlots[at] != 0) at = (at + 1) & mask;
        keySlots[at] = slot;
    }
}

void UserArray::setPart(size_t i, int32_t tagNumber, std::vector<ArrayElement>&& nested) {
    // parts is either empty or as long as the array; the first part fills it up to count.
    if (parts.empty()) parts.resize(count);
    parts[i].tagNumber = tagNumber;
    parts[i].nested = std::move(nested);
}

void UserArray::appendCopies(const UserArray& source) {
    if (&source == this) {
        // Growing a vector while reading from it would invalidate the source range, so a copy is
        // made and consumed instead.
        UserArray copy = source;
        appendTaken(std::move(copy));
        return;
    }
    if (source.count != 0 && source.elementType == elementType && source.form == formOf(elementType) &&
        source.keys.empty() && source.parts.empty() && keys.empty() && parts.empty()) {
        // Whole columns: the copies of values are deep, as value by value.
        reserve(count + source.count);
        if (count == 0) form = source.form;
        if (form == source.form) {
            numbers.insert(numbers.end(), source.numbers.begin(), source.numbers.end());
            texts.insert(texts.end(), source.texts.begin(), source.texts.end());
            values.insert(values.end(), source.values.begin(), source.values.end());
            count += source.count;
            return;
        }
    }
    reserve(count + source.count);
    for (size_t i = 0; i < source.count; ++i) append(source.element(i));
}

void UserArray::appendTaken(UserArray&& source) {
    if (&source == this) {
        UserArray copy = source;
        appendTaken(std::move(copy));
        return;
    }
    // An empty array takes over the whole source, keys and index included, but keeps its own
    // temporary flag.
    if (count == 0 && keys.empty() && parts.empty() && source.elementType == elementType) {
        const bool keepTemporary = temporary;
        *this = std::move(source);
        temporary = keepTemporary;
        source.clear();
        return;
    }
    if (source.form == Form::texts && source.keys.empty() && source.parts.empty() && keys.empty() &&
        parts.empty() && source.elementType == elementType && (count == 0 || form == Form::texts)) {
        if (count == 0) form = Form::texts;
        texts.reserve(count + source.count);
        for (std::string& text : source.texts) texts.push_back(std::move(text));
        count += source.count;
        source.clear();
        return;
    }
    // No shortcut fits, so the elements are copied; the source still ends up empty, as on the
    // other paths.
    appendCopies(source);
    source.clear();
}

void UserArray::assign(const UserArray& source) {
    if (&source == this) return;
    *this = source;  // RuntimeValue copies are deep: no two values share a holder
}
