// Unit converters (constant arithmetic on the argument) and type converters (conversion opcodes or a
// constructor), compiled without any run-time function behind them.
#include <vector>

#include "compiler/code_emitter.h"
#include "compiler/compiler.h"
#include "core/opcodes.h"

namespace {

// Past the last argument that is read: the rest of the list up to its closing ")" is passed over, so that it
// draws no errors of its own.
void skipRestOfArguments()
{
    // Zero means inside the converter's own list. For the rest "f(2), 3)" the opening parenthesis
    // gives 1, the first closing one brings it back to 0, and the last one is met at 0 and ends
    // the skip.
    int32_t depth = 0;
    // Peeking leaves the end of the statement unread for the caller when the closing parenthesis
    // is missing.
    while (peekToken().kind != TOK_NONE && peekToken().kind != TOK_EOSTM) {
        const Token& token = nextToken();
        // A literal may consist of a parenthesis as text, which must not count.
        if (token.kind == TOK_LITERAL) continue;
        if (token.text == "(") ++depth;
        if (token.text == ")" && depth-- == 0) return;
    }
}

// Reads the argument list after the converter's name; returns the types in source order (already popped
// by the caller as it needs).
// tooMany is set when more than limit arguments are given: one error names the limit, the rest is skipped.
int32_t compileConverterArguments(const std::string& name, bool unitConverter, int32_t limit, bool& tooMany)
{
    // Only this count is returned. The types stay on the type stack, one per compiled argument,
    // and the caller must take off exactly that many.
    int32_t count = 0;
    tooMany = false;
    if (peekToken().text == "(") nextToken();
    while (count < limit) {
        if (peekToken().kind == TOK_NONE) break;
        compileExpression();
        ++count;
        Token at = currentToken();
        if (at.text == ")" && at.kind != TOK_LITERAL) break;
        if (at.text == "," && at.kind != TOK_LITERAL) {
            // The comma is an error only once the limit is reached: with a limit of 11, a comma
            // after the eleventh argument sets tooMany, while a closing parenthesis there is
            // accepted.
            if (count < limit) continue;
            reportCompileError(at, "'" + name + "' Too many parameters, at most " + std::to_string(limit) + " can be given",
                               0);
            tooMany = true;
            skipRestOfArguments();
            break;
        }
        reportCompileError(at, "'" + (unitConverter ? name : at.text) + "' Wrong termination of calculation in parameter list",
                           0);
        // The expression just compiled is already counted, so its type is still taken off by the
        // caller.
        break;
    }
    return count;
}

// The last argument lies on top, so the vector is filled from its end: for (DATE, STRING) the
// first pop gives index 1 and the second index 0. count must not exceed the number of types pushed
// for the arguments.
std::vector<var_types> popArgumentTypes(int32_t count)
{
    std::vector<var_types> types(static_cast<size_t>(count));
    for (int32_t k = count - 1; k >= 0; --k) types[static_cast<size_t>(k)] = popType();
    return types;
}

std::string joinTypeNames(const std::vector<var_types>& types)
{
    std::string text;
    for (size_t k = 0; k < types.size(); ++k) text += (k ? ", " : "") + typeName(types[k]);
    return text;
}

// --- unit converters

struct FactorRow {
    // One row serves both directions: in2cm turns 10 into 25.4 by multiplying with 2.54, and cm2in
    // turns 25.4 back into 10 by dividing.
    const char* multiplies;
    const char* divides;
    // Kept as text because loadNumberConstant takes the constant in the form it has in source
    // code.
    const char* factor;
};

// The first name multiplies by the factor, the second divides by it (carat: the other way round).
const FactorRow factorRows[] = {
    {"in2cm", "cm2in", "2.54"},
    {"chain2m", "m2chain", "20.1168"},
    {"fathom2m", "m2fathom", "1.8288"},
    {"furlong2m", "m2furlong", "201.168"},
    {"leage2m", "m2leage", "4828.032"},
    {"lighty2m", "m2lighty", "9460730472581000.0"},
    {"angstrom2m", "m2angstrom", "1.0E-10"},
    {"au2m", "m2au", "149597870700.0"},
    {"fldr2ml", "ml2fldr", "3.696691195313"},
    {"floz2l", "l2floz", "0.0295735295625"},
    {"ukfloz2l", "l2ukfloz", "0.0284130625"},
    {"gal2l", "l2gal", "3.785411784"},
    {"ukgal2l", "l2ukgal", "4.54609"},
    {"gill2l", "l2gill", "0.11829411825"},
    {"usdrypk2l", "l2usdrypk", "8.80976754172"},
    {"pt2l", "l2pt", "0.473176473"},
    {"ukpt2l", "l2ukpt", "0.56826125"},
    {"usdrypt2l", "l2usdrypt", "0.5506104713575"},
    {"qt2l", "l2qt", "0.946352946"},
    {"ukqt2l", "l2ukqt", "1.1365225"},
    {"usdryqt2l", "l2usdryqt", "1.101220942715"},
    {"amu2g", "g2amu", "1.6605402E-24"},
    {"g2carat", "carat2g", "5.0"},
    {"cental2kg", "kg2cental", "45.359237"},
    {"dram2g", "g2dram", "1.771845195312"},
    {"grain2g", "g2grain", "0.06479891"},
    {"hundredwt2kg", "kg2hundredwt", "50.80234544"},
    {"n2kg", "kg2n", "0.1019716212978"},
    {"oz2g", "g2oz", "28.349523125"},
    {"dwt2g", "g2dwt", "1.55517384"},
    {"lb2kg", "kg2lb", "0.45359237"},
    {"quarter2kg", "kg2quarter", "12.70058636"},
    {"stone2kg", "kg2stone", "6.35029318"},
    {"troyoz2g", "g2troyoz", "31.1034768"},
};

// One operator with its right-hand constant; the left operand is the result so far.
struct ConstantStep {
    const char* op;
    const char* constant;
};

// The order of the steps is part of the formula. For c2f, 100 becomes 900, then 180, then 212; for
// f2k, 32 becomes 491.67, then 2458.35, then 273.15.
struct ChainRow {
    const char* name;
    std::vector<ConstantStep> steps;
};

// Temperature converters: constant operations applied left to right.
const ChainRow chainRows[] = {
    {"c2f", {{"*", "9"}, {"/", "5"}, {"+", "32"}}},
    {"f2c", {{"-", "32"}, {"*", "5"}, {"/", "9"}}},
    {"c2k", {{"+", "273.15"}}},
    {"k2c", {{"-", "273.15"}}},
    {"f2k", {{"+", "459.67"}, {"*", "5"}, {"/", "9"}}},
    {"k2f", {{"*", "9"}, {"/", "5"}, {"-", "459.67"}}},
};

// The constant is loaded on top of the value, which makes the value the left operand; that matters
// for "-" and "/". The name only gives the operator a token to work with for this converter.
void applyConstant(const char* op, const char* constant, const Token& name)
{
    loadNumberConstant(constant);
    emitOperatorByName(op, name);
}

// --- type converters

enum ConvertError { NO_ERROR, WRONG_TYPE, TIME_TO_DATE, DATE_TO_TIME };

// The second opcode works on the result of the first, as in DATE to float: D2L, then L2F. An entry
// left empty emits nothing, and the value is then only given the row's result type.
struct Conversion {
    int32_t first = 0, second = 0;  // opcodes, 0 = none
    ConvertError error = NO_ERROR;
};

// Column of a source type in the one-argument table; -1 for the types no converter takes.
int conversionColumn(var_types type)
{
    // The numbers are positions in ConverterRow::columns, so a change here has to be made in every
    // row of the table too. The five text and document types share column 2.
    switch (type) {
    case INTEGER: return 0;
    case LONG: return 1;
    case STRING:
    case XML:
    case JSON:
    case JSONref:
    case XMLref: return 2;
    case BOOL: return 3;
    case DOUBLE: return 4;
    case DATE: return 5;
    case TIME: return 6;
    case TIMESTAMP: return 7;
    default: return -1;
    }
}

// The result type belongs to the row and not to the column, so a refused conversion can still
// leave the expected type behind.
struct ConverterRow {
    const char* word;
    var_types result;
    Conversion columns[8];  // INTEGER, LONG, text and documents, BOOL, DOUBLE, DATE, TIME, TIMESTAMP
};

// Some conversions go through an intermediate form: TIMESTAMP to date is TS2A followed by A2D, and
// DOUBLE to time is F2L followed by SECT. The timestamp row leaves LONG, DATE and TIME empty, so
// those values are passed on unchanged under the new type.
const ConverterRow converterRows[] = {
    {"int", INTEGER, {{}, {OP_L2I}, {OP_A2I}, {OP_B2I}, {OP_F2I}, {OP_D2I}, {OP_T2I}, {OP_TS2I}}},
    {"long", LONG, {{OP_I2L}, {}, {OP_A2L}, {OP_B2L}, {OP_F2L}, {OP_D2L}, {OP_T2L}, {OP_TS2L}}},
    {"float", DOUBLE,
     {{OP_I2F}, {OP_L2F}, {OP_A2F}, {OP_B2F}, {}, {OP_D2L, OP_L2F}, {OP_T2L, OP_L2F}, {OP_TS2L, OP_L2F}}},
    {"double", DOUBLE,
     {{OP_I2F}, {OP_L2F}, {OP_A2F}, {OP_B2F}, {}, {OP_D2L, OP_L2F}, {OP_T2L, OP_L2F}, {OP_TS2L, OP_L2F}}},
    {"string", STRING, {{OP_I2A}, {OP_L2A}, {}, {OP_B2A}, {OP_F2A}, {OP_D2A}, {OP_T2A}, {OP_TS2A}}},
    {"date", DATE,
     {{OP_DAYSD}, {OP_DAYSD}, {OP_A2D}, {OP_DAYSD}, {OP_F2L, OP_DAYSD}, {}, {0, 0, TIME_TO_DATE}, {OP_TS2A, OP_A2D}}},
    {"time", TIME,
     {{OP_SECT}, {OP_SECT}, {OP_A2T}, {OP_I2A, OP_A2T}, {OP_F2L, OP_SECT}, {0, 0, DATE_TO_TIME}, {}, {OP_SECT}}},
    {"timestamp", TIMESTAMP, {{OP_I2L}, {}, {OP_A2TS}, {OP_I2L}, {OP_F2L}, {}, {}, {}}},
};

// The pointer refers to the constant table, so it stays valid; null tells the caller that the word
// has no row.
const ConverterRow* findConverterRow(const std::string& word)
{
    for (const ConverterRow& row : converterRows)
        if (word == row.word) return &row;
    return nullptr;
}

// Depends on the column number given to text and documents, so it accepts XML and JSON values as
// well as STRING.
bool isTextLike(var_types type) { return conversionColumn(type) == 2; }
bool isIntegerOrLong(var_types type) { return type == INTEGER || type == LONG; }

void emitOpcode(int32_t opcode)
{
    if (opcode) emitInstruction(opcode, 0);
}

// The one-argument conversion of the value on top to the row's type; pushes the result type first.
void emitOneArgumentConversion(const ConverterRow& row, var_types type, const Token& at)
{
    // Pushed before any test, so that the error returns below also leave exactly one type in place
    // of the popped argument.
    pushType(row.result);
    const std::string word = row.word;
    // Documents need their own opcodes here: the string row is empty in their shared column, and
    // the table alone would pass them on unconverted.
    if (word == "string" && (type == XML || type == XMLref)) return emitOpcode(OP_XML2STRING);
    if (word == "string" && (type == JSON || type == JSONref)) return emitOpcode(OP_JSON2STRING);
    const int column = conversionColumn(type);
    if (column < 0) {
        reportCompileError(at, "'" + word + "' with wrong datatypes: " + typeName(type), 0);
        return;
    }
    const Conversion& conversion = row.columns[column];
    // The two refused pairs have no opcodes in the table, so after the report nothing is emitted.
    if (conversion.error == TIME_TO_DATE) reportCompileError(at, "Type converter from time to date not defined ?", 0);
    else if (conversion.error == DATE_TO_TIME) reportCompileError(at, "Type converter from date to time not defined ?", 0);
    emitOpcode(conversion.first);
    emitOpcode(conversion.second);
}

// The report lists the argument types in source order, and the result type is pushed so that the
// expression around the call can go on.
void refuseArguments(const std::string& word, const std::vector<var_types>& types, var_types result, const Token& at)
{
    reportCompileError(at, "'" + word + "' with wrong datatypes: " + joinTypeNames(types), 0);
    pushType(result);
}

// An empty list would count as matching; the callers here pass at least three types.
bool allOfType(const std::vector<var_types>& types, var_types type)
{
    for (var_types t : types)
        if (t != type) return false;
    return true;
}

// The forms with more than one argument; their types are already popped.
void compileSeveralArguments(const ConverterRow& row, const std::vector<var_types>& types, const Token& at)
{
    const std::string word = row.word;
    const size_t n = types.size();
    // Needs a non-empty list; the caller deals with no argument and with a single one before it
    // comes here.
    const var_types first = types.front();
    // The type of the first argument selects the opcode. A first type not named here, such as
    // INTEGER, leaves the chain and is refused at the end of the function.
    if (word == "string" && n == 2) {
        // The comma expression runs both calls, the push first, and then returns from the void
        // function.
        if (first == DATE) return pushType(STRING), emitOpcode(OP_D2AF);
        if (first == TIME) return pushType(STRING), emitOpcode(OP_T2AF);
        if (first == TIMESTAMP) return pushType(STRING), emitOpcode(OP_TS2AF);
        if (first == XML || first == XMLref) {
            reportCompileError(at, "'" + word + "' Too many parameters to Stringify XML function (STRING)", 0);
            return pushType(STRING);
        }
        if (first == JSON || first == JSONref) {
            reportCompileError(at, "'" + word + "' Too many parameters to Stringify JSON function (STRING)", 0);
            return pushType(STRING);
        }
    } else if (word == "date" && n == 2) {
        if (isTextLike(first)) return pushType(DATE), emitOpcode(OP_AF2D);
    } else if (word == "date" && n == 3) {
        if (allOfType(types, INTEGER)) {
            pushType(DATE);
            // The operands give the number of parts on the stack and the type to build from them,
            // so one opcode serves dates, times and timestamps.
            emitInstruction(OP_MAKEDATE, 2, 3, DATE);
            listingComment("MDY to DATE");
        } else {
            reportCompileError(at, "'" + word + "' with wrong datatypes: should be: month, day, year as int", 0);
            pushType(DATE);
        }
        return;
    } else if (word == "time" && (n == 2 || n == 3)) {
        // time(h, m) needs both numbers whole; time(h, m, s) takes its form from the hour.
        bool accepted = n == 2 ? isIntegerOrLong(types[0]) && isIntegerOrLong(types[1]) : isIntegerOrLong(first);
        if (accepted) {
            pushType(TIME);
            emitInstruction(OP_MAKEDATE, 2, static_cast<int32_t>(n), TIME);
            listingComment("HMS to DATE");
            return;
        }
    } else if (word == "timestamp" && n == 2) {
        if (isTextLike(first)) return pushType(TIMESTAMP), emitOpcode(OP_AF2TS);
        // The two parts are joined by adding them as long values, so either order of arguments
        // gives the same sum.
        if ((first == DATE && types[1] == TIME) || (first == TIME && types[1] == DATE))
            return pushType(TIMESTAMP), emitOpcode(OP_ADD_LL);
    } else if (word == "timestamp" && (n == 5 || n == 6)) {
        if (allOfType(types, INTEGER)) {
            pushType(TIMESTAMP);
            // The count is passed on because the seconds may be left out: 5 parts end with the
            // minute, 6 with the second.
            emitInstruction(OP_MAKEDATE, 2, static_cast<int32_t>(n), TIMESTAMP);
            listingComment("MDYHHMMSS to TIMESTAMP");
        } else {
            reportCompileError(at,
                               "'" + word + "' with wrong datatypes: should be: month, day, year, hour, minute, seconds as int",
                               0);
            pushType(TIMESTAMP);
        }
        return;
    }
    // Every other combination has no defined meaning: its earlier arguments would be left behind.
    refuseArguments(word, types, row.result, at);
}

}  // namespace

// The converter adds arithmetic behind its argument, which is already compiled and stays on the
// stack as the left operand. The early returns each push a DOUBLE in place of what they removed,
// so the expression around the call finds one value type.
void compileUnitConverter(Token name)
{
    bool tooMany = false;
    const int32_t count = compileConverterArguments(name.text, true, 11, tooMany);
    // The limit has already been reported, so the types are dropped without a second message about
    // them.
    if (tooMany) {
        popArgumentTypes(count);
        pushType(DOUBLE);
        return;
    }
    if (count == 0) {
        pushType(DOUBLE);  // keeps the expression balanced; the argument list already drew an error
        return;
    }
    if (count > 1) {
        // The earlier arguments would stay behind on the machine's stack.
        std::vector<var_types> types = popArgumentTypes(count);
        // Reading several arguments before refusing them lets the message list all their types.
        refuseArguments(name.text, types, DOUBLE, name);
        return;
    }
    // A text would be repeated or joined by the operators: it is no quantity.
    if (compilerState.typeSp >= 0 && compilerState.typeStack[compilerState.typeSp] == STRING) {
        reportCompileError(name, "'" + name.text + "' with wrong datatype, " + typeName(popType()), 0);
        pushType(DOUBLE);
        return;
    }
    // Names are looked up in the factor table first and then in the chains; a match returns at
    // once, so the report at the end is reached only for a name in neither table.
    for (const FactorRow& row : factorRows) {
        if (name.text == row.multiplies) return applyConstant("*", row.factor, name);
        if (name.text == row.divides) return applyConstant("/", row.factor, name);
    }
    for (const ChainRow& row : chainRows) {
        if (name.text != row.name) continue;
        for (const ConstantStep& step : row.steps) applyConstant(step.op, step.constant, name);
        return;
    }
    reportCompileError(name, "Converter Function not defined - misspelled ?", 0);
}

// Works in a fixed order: read the arguments, check their number, pop their types, then emit the
// conversion and push one result type. The number check only reports, so the later steps must cope
// with a wrong count.
void compileTypeConverter(Token name)
{
    const TokenText word = name.text;
    // Peeked before the arguments are read, so that later reports point to the start of the
    // argument list and not to its end.
    const Token callToken = peekToken();
    bool tooMany = false;
    const int32_t count = compileConverterArguments(std::string(word), false, 101, tooMany);

    if (tooMany) {
        // The limit's error stands alone.
    } else if (word == "string") checkArgumentCountRange(callToken, word, 1, 2, count);
    else if (word == "date" || word == "time") checkArgumentCountRange(callToken, word, 1, 3, count);
    else if (word == "timestamp") {
        // There are two accepted ranges, and the count decides which one is named: 3 or 4
        // arguments are measured against 1 to 2, and 7 against 5 to 6.
        if (count > 4) checkArgumentCountRange(callToken, word, 5, 6, count);
        else checkArgumentCountRange(callToken, word, 1, 2, count);
    } else if (word == "jsonarray" || word == "json" || word == "xml") {
        checkArgumentCountRange(callToken, word, 1, 1000, count);
        // A single argument is accepted, but from two on they have to form pairs: 3 draws the
        // error, 4 does not.
        if (word != "jsonarray" && count > 1 && count % 2 == 1)
            reportCompileError(callToken, "'" + callToken.text + "' uneven number of parameters to JSON valuepair list", 0);
    } else {
        checkArgumentCount(callToken, word, 1, count);
    }

    // Done after the checks and whatever they reported, so that the arguments' types are gone
    // before a result is pushed.
    std::vector<var_types> types = popArgumentTypes(count);
    // These words have no row in the converter table and are finished here. The opcode gets the
    // argument count as an operand, since the number of values on the stack varies; jsonarray
    // shares it with a second operand of 1.
    if (word == "json" || word == "jsonarray") {
        pushType(JSON);
        if (word == "json") emitInstruction(OP_CONVERT2JSON, 1, count);
        else emitInstruction(OP_CONVERT2JSON, 2, count, 1);
        return;
    }
    if (word == "xml") {
        pushType(XML);
        emitInstruction(OP_CONVERT2XML, 1, count);
        return;
    }
    const ConverterRow* row = findConverterRow(word);
    if (!row) {
        reportCompileError(callToken, "Type converter not defined - misspelled ?", 0);
        pushType(NOT_DEFINED);  // keeps the expression balanced
        return;
    }
    // Without an argument there is nothing to convert; only the result type is pushed, and front()
    // below is not called on an empty vector.
    if (types.empty()) {
        pushType(row->result);
        return;
    }
    if (types.size() == 1) emitOneArgumentConversion(*row, types.front(), callToken);
    else compileSeveralArguments(*row, types, callToken);
}
