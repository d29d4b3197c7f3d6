// The text built-ins: slicing and searching, case and trimming, value lists, splitting and joining,
// character codes, code pages, format, FileMaker evaluation, URL coding and regular expressions.
#include "compiler/builtin_table.h"
#include "compiler/code_emitter.h"
#include "compiler/compiler.h"

namespace {

constexpr int16_t n = operandArgumentCount;
constexpr TypeSet num = numericTypes;
constexpr TypeSet str = typeBit(STRING);

// substring(text, from) runs to the end of the text; any other count must be (text, from, length).
void substringRule(CallRuleState& state)
{
    const bool toEnd = state.count() == 2;
    if (!toEnd) checkArgumentCount(state.call.callToken, state.call.name, 3, state.count());
    const std::vector<var_types> types = state.popTypes(toEnd ? 2 : 3);
    bool fits = types[0] == STRING;
    for (size_t k = 1; k < types.size(); ++k) fits = fits && isNumericType(types[k]);
    if (!fits) state.report(wrongTypeMessage(3, state.call.name, types));
    if (toEnd) {
        state.instruction = emit(OP_SUBSTR2);
        state.comment = "SUBSTR2 (str,  from) until end";
    }
}

// FileMaker evaluates a text: every value that has a text form is converted to it first.
void evalRule(CallRuleState& state)
{
    const var_types type = state.popTypes(1).front();
    switch (type) {
    case INTEGER:
    case BOOL: emitInstruction(OP_I2A, 0); break;
    case LONG: emitInstruction(OP_L2A, 0); break;
    case DOUBLE: emitInstruction(OP_F2A, 0); break;
    case DATE: emitInstruction(OP_D2A, 0); break;
    case TIME: emitInstruction(OP_T2A, 0); break;
    case TIMESTAMP: emitInstruction(OP_TS2A, 0); break;
    case STRING:
    case CONTAINER: break;
    default: state.report(wrongTypeMessage(3, state.call.name, {type})); break;
    }
}

const BuiltinCallRow rows[] = {
    // Percent-encodes a text for a URL.
    {"url_encode", exactly(1), typed(TypeCheck::allForm3, {str}), emit(OP_URL_ENCODE), STRING, "URL_ENCODE"},
    // Decodes a percent-encoded text.
    {"url_decode", exactly(1), typed(TypeCheck::allForm3, {str}), emit(OP_URL_DECODE), STRING, "URL_DECODE"},
    // Number of characters of a text.
    {"length", exactly(1), typed(TypeCheck::eachForm1, {str}), emit(OP_LENGTH), INTEGER, "LENGTH"},
    // Number of bytes of a text.
    {"bytes", exactly(1), typed(TypeCheck::eachForm1, {str}), emit(OP_LENGTH, 1), INTEGER, "BYTES"},
    // The first characters of a text.
    {"left", exactly(2), typed(TypeCheck::allForm4, {str, num}), emit(OP_LEFT), STRING, "LEFT"},
    // The last characters of a text.
    {"right", exactly(2), typed(TypeCheck::allForm4, {str, num}), emit(OP_RIGHT), STRING, "RIGHT"},
    // Characters from a position, of a length.
    {"mid", exactly(3), typed(TypeCheck::allForm3, {str, num, num}), emit(OP_MID), STRING, "MID"},
    // Position of a text inside another.
    {"pos", exactly(2), typed(TypeCheck::allForm3, {str, str}), emit(OP_POS), INTEGER, "POS"},
    // The text between two markers; the third argument is not tested.
    {"between", exactly(3), typed(TypeCheck::allForm3, {str, str, anyType}), emit(OP_BETWEEN), STRING, "BETWEEN"},
    // Part of a text: (text, from) to its end, or (text, from, length).
    {"substring", anyCount(), untested(), emit(OP_SUBSTR), STRING, "SUBSTR str, from, length", substringRule},
    // Replaces every occurrence of a text; the replacement has the type of the text.
    {"substitute", exactly(3), typed(TypeCheck::allForm3, {str, str, sameAsFirst}), emit(OP_SUBSTITUTE), STRING,
     "SUBSTITUTE"},
    // Lets FileMaker evaluate a calculation text.
    {"eval", exactly(1), untested(), emit(OP_EVAL), STRING, "EVAL", evalRule},
    // printf-like formatting; dates and times were made texts by the argument list.
    {"format", anyCount(), firstArgument(str, "First argument of FORMAT must be a string"), emit(OP_FORMAT, n),
     STRING, nullptr, nullptr, 0, "Format needs a format string, and optional paramters"},
    // The character of a code point.
    {"char", exactly(1), untested(), emit(OP_nxCHAR), STRING},
    // The code point of the first character.
    {"ascii", exactly(1), untested(), emit(OP_ASCII), INTEGER},
    // Number of values in a return-separated list.
    {"valuecount", exactly(1), typed(TypeCheck::eachForm2, {str}), emit(OP_VALUECOUNT), INTEGER},
    // One value of a return-separated list.
    {"getvalue", exactly(2), typed(TypeCheck::allForm3, {str, num}), emit(OP_GETVALUE), STRING},
    // Lower case, upper case and capitalised words, by the machine's locale.
    {"lower", exactly(1), typed(TypeCheck::eachForm2, {str}), emit(OP_LOWER), STRING},
    {"upper", exactly(1), typed(TypeCheck::eachForm2, {str}), emit(OP_UPPER), STRING},
    {"proper", exactly(1), typed(TypeCheck::eachForm2, {str}), emit(OP_PROPER), STRING},
    // White space removed at the start, at the end, or at both ends.
    {"trimleft", exactly(1), typed(TypeCheck::eachForm2, {str}), emit(OP_TRIM, 1), STRING},
    {"trimright", exactly(1), typed(TypeCheck::eachForm2, {str}), emit(OP_TRIM, 2), STRING},
    {"trimboth", exactly(1), typed(TypeCheck::eachForm2, {str}), emit(OP_TRIM, 0), STRING},
    // Splits a text at a separator into an array.
    {"explode", exactly(2), typed(TypeCheck::allForm3, {str, str}), emit(OP_EXPLODE), ARRAY},
    // Joins an array's elements with a separator.
    {"implode", exactly(2), typed(TypeCheck::allForm3, {str, typeBit(ARRAY)}), emit(OP_IMPLODE), STRING},
    // Converts a text from UTF-8 into a code page, and back.
    {"from_utf", exactly(2), typed(TypeCheck::eachExpect, {str, str}), emit(OP_FROM_UTF), STRING},
    {"to_utf", exactly(2), typed(TypeCheck::eachExpect, {str, str}), emit(OP_TO_UTF), STRING},
    // Whether a whole text matches a regular expression.
    {"regex_match", exactly(2), typed(TypeCheck::eachExpect, {str, str}), emit(OP_REGEX_MATCH), BOOL},
    // Position of the first match.
    {"regex_search", exactly(2), typed(TypeCheck::eachExpect, {str, str}), emit(OP_REGEX_SEARCH), INTEGER},
    // Every match as an array, optionally with a separator for the groups.
    {"regex_extract", countRange(2, 3), typed(TypeCheck::eachExpect, {str}), emit(OP_REGEX_EXTRACT, n), ARRAY},
    // Replaces every match.
    {"regex_replace", exactly(3), typed(TypeCheck::eachExpect, {str}), emit(OP_REGEX_REPLACE), STRING},
};

}  // namespace

std::span<const BuiltinCallRow> textBuiltinCalls() { return rows; }
