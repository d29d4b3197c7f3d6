#pragma once
// What the run loop needs for the cases of the text, regular-expression and date built-ins
// (text_date_cases.inc, included among the loop's cases): the opcode list and the small stack helpers.
#include <string>

#include "library/date_builtins.h"
#include "library/date_parsing.h"
#include "library/regex_builtins.h"
#include "library/text_builtins.h"
#include "vm/virtual_machine.h"

// The opcodes whose cases stand in text_date_cases.inc.
#define ZEV_TEXT_DATE_OPCODES(X)                                                                                 \
    X(LENGTH) X(LEFT) X(RIGHT) X(MID) X(BETWEEN) X(SUBSTITUTE) X(POS) X(SUBSTR) X(SUBSTR2) X(FORMAT)            \
    X(VALUECOUNT) X(GETVALUE) X(nxCHAR) X(ASCII) X(LOWER) X(UPPER) X(TRIM) X(PROPER) X(URL_DECODE)             \
    X(REGEX_MATCH) X(REGEX_SEARCH) X(REGEX_EXTRACT) X(REGEX_REPLACE) X(D2A) X(D2AF) X(A2D) X(T2A) X(T2AF)      \
    X(A2T) X(A2TS) X(TS2A) X(TS2AF) X(AF2D) X(AF2TS) X(MAKEDATE) X(NOW) X(ADDD) X(DATED) X(DAYSD) X(TIMS)      \
    X(SECT)

// Small stores and reads of the cases, named apart from the loop's own helpers.
namespace slot {

// The slot becomes a text.
inline void storeText(RuntimeValue& target, std::string&& text) {
    setValueTag(target, STRING);
    target.text = std::move(text);
}

inline void storeInteger(RuntimeValue& target, int32_t value) {
    setValueTag(target, INTEGER);
    target.intValue = value;
}

// A LONG, DATE, TIME or TIMESTAMP value.
inline void storeSeconds(RuntimeValue& target, var_types tag, int64_t seconds) {
    setValueTag(target, tag);
    target.longValue = seconds;
}

// The value's text as the value-to-text getter gives it; a text itself, or a lent local's, is not copied.
inline const std::string& textOf(const VirtualMachine& m, int32_t index, std::string& scratch) {
    const RuntimeValue& value = m.valueStack[index];
    if (value.type == STRING || value.type == TEXTref) return m.textAt(index);
    scratch = m.getstringfromstack(index);
    return scratch;
}

// A text of the slot's own or a lent local's.
inline bool holdsText(const RuntimeValue& value) { return value.type == STRING || value.type == TEXTref; }

// The slot becomes the cut of its text: a lent local's is copied out, the slot's own cut in place.
inline void keepCut(const VirtualMachine& m, RuntimeValue& value, const TextRange& range) {
    if (value.type == TEXTref) storeText(value, m.lentText(value).substr(range.start, range.length));
    else keepRange(value.text, range);
}


// A count or position as the cutting operations read it: the 32-bit integer taken unsigned.
inline uint32_t unsignedCount(const VirtualMachine& m, int32_t index) {
    return static_cast<uint32_t>(m.getintfromstack(index));
}

}  // namespace slot
