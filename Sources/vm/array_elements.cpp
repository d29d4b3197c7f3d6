#include "vm/array_elements.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "common/gcc_false_positives.h"
#include "common/text_room.h"
#include "vm/composite_store.h"

namespace {

// The missing-key marks: -1, "-", -1.0 and -1 seconds. The key on top becomes a value of the element type,
// so that a store or a return reads the mark, not the key's text.
void markMissingKey(RuntimeValue& top, int32_t elementType) {
    switch (elementType) {
    case NOT_DEFINED:
    case INTEGER:
    case BOOL:
        setValueTag(top, static_cast<var_types>(elementType));
        top.intValue = -1;
        break;
    case STRING:
        // GCC 12's -Wrestrict is a false positive on this std::string assignment (GCC bugs 105329, 105651).
        ZEV_RESTRICT_FALSE_POSITIVE_BEGIN
        top.text = "-";
        ZEV_RESTRICT_FALSE_POSITIVE_END
        break;
    case DOUBLE:
        setValueTag(top, DOUBLE);
        top.doubleValue = -1.0;
        break;
    case LONG:
    case DATE:
    case TIME:
    case TIMESTAMP:
        setValueTag(top, static_cast<var_types>(elementType));
        top.longValue = -1;
        break;
    default:
        break;
    }
}

// The bits a numbers array keeps for stack value index, converted as elementValueFromStack converts it.
int64_t numberBits(const VirtualMachine& m, int32_t index, int32_t elementType) {
    switch (elementType) {
    case LONG:
        return m.getlongfromstack(index);
    case DATE:
    case TIME:
    case TIMESTAMP:
        return m.getdatetimefromstack(index, elementType);
    case DOUBLE: {
        const double value = m.getfloatfromstack(index);
        int64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }
    default:
        return m.getintfromstack(index);
    }
}

}  // namespace

void readArrayElement(VirtualMachine& m, int32_t handle, int32_t declaredType, int32_t pc) {
    m.checkStackDepth(1, pc);
    UserArray& array = m.userArray(handle);
    RuntimeValue& top = m.valueStack[m.rsp];
    // A parameter declared with another element type than the caller's array has reads as its own type.
    const bool converts = declaredType != NOT_DEFINED && declaredType != array.elementType &&
                          declaredType <= TIMESTAMP && array.elementType <= TIMESTAMP;
    size_t position = 0;
    if (top.type == STRING) {
        const int32_t found = array.findKey(top.text);
        if (found < 0) {
            markMissingKey(top, converts ? declaredType : array.elementType);
            return;
        }
        position = static_cast<size_t>(found);
    } else {
        const int64_t index = int64_t{m.getintfromstack(m.rsp)} - 1;
        if (index < 0 || index >= static_cast<int64_t>(array.size())) throw std::invalid_argument("Index out of range");
        position = static_cast<size_t>(index);
    }
    if (converts) {
        RuntimeValue scratch;
        top = elementValueOf(m, array.valueRef(position, scratch), declaredType);
        return;
    }
    array.readInto(top, position);
}

void writeArrayElement(VirtualMachine& m, int32_t handle, int32_t mode, int32_t count, int32_t pc) {
    m.checkStackDepth(1, pc);
    m.checkStackDepth(count, pc);
    UserArray& array = m.userArray(handle);
    const bool appends = mode == 0 || mode == 1 || mode == 4 || mode == 6;
    if (appends) {
        // An array among the values appends its elements.
        const int32_t values = mode == 6 ? (count < 1 ? 1 : count) : 1;
        bool arrays = false;
        for (int32_t index = m.rsp - values + 1; index <= m.rsp; ++index) arrays |= m.valueStack[index].type == ARRAY;
        if (arrays) {
            // Built apart: the array itself among the values gives the elements it had.
            UserArray added(array.elementType, false);
            for (int32_t index = m.rsp - values + 1; index <= m.rsp; ++index) {
                const RuntimeValue& value = m.valueStack[index];
                if (value.type == ARRAY) appendArrayElements(m, added, value.intValue, -1);
                else added.append(storedElementValue(m, index, added.elementType));
            }
            m.userArray(handle).appendTaken(std::move(added));
            m.rsp -= values;
            return;
        }
    }
    if (array.holdsNumbers() && mode != 6 && m.valueStack[m.rsp].type != STRING) {
        const int64_t bits = numberBits(m, m.rsp, array.elementType);
        if (mode == 0 || mode == 1 || mode == 4) {
            array.placeNumber(array.size(), bits);
            --m.rsp;
            return;
        }
        if ((mode == 2 || mode == 8) && m.rsp >= 1 && m.valueStack[m.rsp - 1].type != STRING) {
            const int64_t position = int64_t{m.getintfromstack(m.rsp - 1)} - 1;
            if (position < 0 || position > static_cast<int64_t>(array.size()))
                throw std::invalid_argument("Index out of range");
            array.placeNumber(static_cast<size_t>(position), bits);
            m.rsp -= 2;
            return;
        }
    }
    if (mode == 6) {
        const int32_t values = count < 1 ? 1 : count;
        for (int32_t index = m.rsp - values + 1; index <= m.rsp; ++index)
            array.append(storedElementValue(m, index, array.elementType));
        m.rsp -= values;
        return;
    }
    RuntimeValue value = storedElementValue(m, m.rsp, array.elementType);
    switch (mode) {
    case 0:
    case 1:
    case 4:
        array.append(std::move(value));
        break;
    case 2:
    case 8: {
        m.checkStackDepth(2, pc);
        const RuntimeValue& key = m.valueStack[m.rsp - 1];
        if (key.type == STRING) {
            array.storeKeyed(key.text, std::move(value));
        } else {
            const int64_t position = int64_t{m.getintfromstack(m.rsp - 1)} - 1;
            const auto size = static_cast<int64_t>(array.size());
            if (position < 0 || position > size) throw std::invalid_argument("Index out of range");
            if (position == size) array.append(std::move(value));
            else array.replace(static_cast<size_t>(position), std::move(value));
        }
        --m.rsp;  // the key
        break;
    }
    default:
        break;
    }
    --m.rsp;  // the value
}

void explode(VirtualMachine& m, int32_t pc) {
    m.checkStackDepth(2, pc);
    const std::string& separator = m.valueStack[m.rsp - 1].text;
    const std::string& text = m.valueStack[m.rsp].text;
    std::vector<std::string> pieces;
    if (!separator.empty()) {
        size_t total = 1;  // counted first, so the pieces are placed once
        for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, at + separator.size()))
            ++total;
        // Held to the text limit before any piece is made: the pieces' bytes and a record for each, so that a
        // text of separators cannot make more records than the limit holds.
        const uint64_t pieceBytes = text.size() - (total - 1) * separator.size();
        if (total > m.textLimit / textElementRecordBytes ||
            pieceBytes > m.textLimit - total * textElementRecordBytes)
            VirtualMachine::throwTextTooLong("EXPLODE", m.textLimit);
        pieces.reserve(total);
        size_t start = 0;
        for (;;) {
            const size_t found = text.find(separator, start);
            pieces.emplace_back(text, start, found == std::string::npos ? std::string::npos : found - start);
            if (found == std::string::npos) break;
            start = found + separator.size();
        }
    }
    const int32_t handle = m.allocateUserArray(STRING, true);
    m.User_arrays[handle].setTexts(std::move(pieces));
    --m.rsp;
    RuntimeValue& result = m.valueStack[m.rsp];
    setValueTag(result, ARRAY);
    result.intValue = handle;
}

void implode(VirtualMachine& m, int32_t pc) {
    m.checkStackDepth(2, pc);
    const int32_t handle = m.valueStack[m.rsp].intValue;
    UserArray& array = m.userArray(handle);
    const std::string separator = m.valueStack[m.rsp - 1].text;
    // Numbers, flags, dates and times join as string() writes them, every other element by its text.
    RuntimeValue value;
    std::string converted;
    const auto piece = [&](size_t i) -> const std::string& {
        if (array.tagAt(i) == STRING || !scalarText(array.valueRef(i, value), converted)) return array.textField(i);
        return converted;
    };
    // A separator between every two elements, so that EXPLODE's pieces come back as they were.
    uint64_t joinedSize = 0;
    for (size_t i = 0; i < array.size(); ++i) joinedSize += (i != 0 ? separator.size() : 0) + piece(i).size();
    if (joinedSize > m.textLimit) {
        if (array.temporary) m.freeUserArray(handle);  // refused, the temporary array is done with all the same
        VirtualMachine::throwTextTooLong("IMPLODE", m.textLimit);
    }
    std::string joined;
    joined.reserve(joinedSize);
    for (size_t i = 0; i < array.size(); ++i) {
        if (i != 0) joined += separator;
        joined += piece(i);
    }
    if (array.temporary) m.freeUserArray(handle);
    --m.rsp;
    RuntimeValue& result = m.valueStack[m.rsp];
    setValueTag(result, STRING);
    result.text = std::move(joined);
}
