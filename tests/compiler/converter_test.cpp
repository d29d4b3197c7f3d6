/*
 * Compiles one-line calls of the unit and type converters and compares what comes out: stack
 * instructions, literal pools, error texts and the place where an error is reported. Expected
 * results sit in tables that loops or a parameterised test walk through, with a new compilation
 * for each row, so pool indexes start over from row to row. The first tests compare emitted text
 * only; evaluateChain then runs such code on a small stack to show that the numbers come out
 * right. The last tests cover overlong argument lists and strings given where a number is needed.
 */
#include <gtest/gtest.h>

#include "compile_snippet.h"

namespace {

using zevtest::compileBody;
using Code = std::vector<std::string>;
using Texts = std::vector<std::string>;

// The factor is compared as text with the pool entry, so it must be spelled the way the compiler
// writes it: 5.0 matches, while 5 would fail although the value is equal.
struct FactorCase {
    const char* name;
    const char* op;
    const char* factor;
};

// Every factor pair: the name, the operator it applies with the factor, and the factor text in the pool.
const FactorCase factorCases[] = {
    {"in2cm", "MUL_IF", "2.54"}, {"cm2in", "DIV_IF", "2.54"},
    {"chain2m", "MUL_IF", "20.1168"}, {"m2chain", "DIV_IF", "20.1168"},
    {"fathom2m", "MUL_IF", "1.8288"}, {"m2fathom", "DIV_IF", "1.8288"},
    {"furlong2m", "MUL_IF", "201.168"}, {"m2furlong", "DIV_IF", "201.168"},
    {"leage2m", "MUL_IF", "4828.032"}, {"m2leage", "DIV_IF", "4828.032"},
    {"lighty2m", "MUL_IF", "9460730472581000.0"}, {"m2lighty", "DIV_IF", "9460730472581000.0"},
    {"angstrom2m", "MUL_IF", "1.0E-10"}, {"m2angstrom", "DIV_IF", "1.0E-10"},
    {"au2m", "MUL_IF", "149597870700.0"}, {"m2au", "DIV_IF", "149597870700.0"},
    {"fldr2ml", "MUL_IF", "3.696691195313"}, {"ml2fldr", "DIV_IF", "3.696691195313"},
    {"floz2l", "MUL_IF", "0.0295735295625"}, {"l2floz", "DIV_IF", "0.0295735295625"},
    {"ukfloz2l", "MUL_IF", "0.0284130625"}, {"l2ukfloz", "DIV_IF", "0.0284130625"},
    {"gal2l", "MUL_IF", "3.785411784"}, {"l2gal", "DIV_IF", "3.785411784"},
    {"ukgal2l", "MUL_IF", "4.54609"}, {"l2ukgal", "DIV_IF", "4.54609"},
    {"gill2l", "MUL_IF", "0.11829411825"}, {"l2gill", "DIV_IF", "0.11829411825"},
    {"usdrypk2l", "MUL_IF", "8.80976754172"}, {"l2usdrypk", "DIV_IF", "8.80976754172"},
    {"pt2l", "MUL_IF", "0.473176473"}, {"l2pt", "DIV_IF", "0.473176473"},
    {"ukpt2l", "MUL_IF", "0.56826125"}, {"l2ukpt", "DIV_IF", "0.56826125"},
    {"usdrypt2l", "MUL_IF", "0.5506104713575"}, {"l2usdrypt", "DIV_IF", "0.5506104713575"},
    {"qt2l", "MUL_IF", "0.946352946"}, {"l2qt", "DIV_IF", "0.946352946"},
    {"ukqt2l", "MUL_IF", "1.1365225"}, {"l2ukqt", "DIV_IF", "1.1365225"},
    {"usdryqt2l", "MUL_IF", "1.101220942715"}, {"l2usdryqt", "DIV_IF", "1.101220942715"},
    {"amu2g", "MUL_IF", "1.6605402E-24"}, {"g2amu", "DIV_IF", "1.6605402E-24"},
    {"carat2g", "DIV_IF", "5.0"}, {"g2carat", "MUL_IF", "5.0"},
    {"cental2kg", "MUL_IF", "45.359237"}, {"kg2cental", "DIV_IF", "45.359237"},
    {"dram2g", "MUL_IF", "1.771845195312"}, {"g2dram", "DIV_IF", "1.771845195312"},
    {"grain2g", "MUL_IF", "0.06479891"}, {"g2grain", "DIV_IF", "0.06479891"},
    {"hundredwt2kg", "MUL_IF", "50.80234544"}, {"kg2hundredwt", "DIV_IF", "50.80234544"},
    {"n2kg", "MUL_IF", "0.1019716212978"}, {"kg2n", "DIV_IF", "0.1019716212978"},
    {"oz2g", "MUL_IF", "28.349523125"}, {"g2oz", "DIV_IF", "28.349523125"},
    {"dwt2g", "MUL_IF", "1.55517384"}, {"g2dwt", "DIV_IF", "1.55517384"},
    {"lb2kg", "MUL_IF", "0.45359237"}, {"kg2lb", "DIV_IF", "0.45359237"},
    {"quarter2kg", "MUL_IF", "12.70058636"}, {"kg2quarter", "DIV_IF", "12.70058636"},
    {"stone2kg", "MUL_IF", "6.35029318"}, {"kg2stone", "DIV_IF", "6.35029318"},
    {"troyoz2g", "MUL_IF", "31.1034768"}, {"g2troyoz", "DIV_IF", "31.1034768"},
};

TEST(UnitConverters, FactorTable)
{
    for (const FactorCase& c : factorCases) {
        auto result = compileBody(std::string("print ") + c.name + "(1);");
        EXPECT_EQ(result.errorCount, 0) << c.name;
        EXPECT_EQ(result.body(), (Code{"LDINT 1", "LDNUM 0", c.op, "PRINT"})) << c.name;
        // The whole pool is compared, so an additional number literal left behind by a converter
        // fails the row as well.
        EXPECT_EQ(result.numberLiterals, (Texts{c.factor})) << c.name;
    }
}

// Only the first operator sees the integer argument and ends in IF; its result is a double, so the
// following ones end in FF. For c2f(100) the chain is 100 * 9 = 900, 900 / 5 = 180, 180 + 32 =
// 212.
TEST(UnitConverters, TemperatureChains)
{
    struct Case {
        const char* name;
        Code code;
        // Listed in order of first use, because the operands of LDNUM 0, 1 and 2 index into it.
        Texts pool;
    } cases[] = {
        {"c2f", {"LDINT 100", "LDNUM 0", "MUL_IF", "LDNUM 1", "DIV_FF", "LDNUM 2", "ADD_FF"}, {"9.0", "5.0", "32.0"}},
        {"f2c", {"LDINT 100", "LDNUM 0", "SUB_IF", "LDNUM 1", "MUL_FF", "LDNUM 2", "DIV_FF"}, {"32.0", "5.0", "9.0"}},
        {"c2k", {"LDINT 100", "LDNUM 0", "ADD_IF"}, {"273.15"}},
        {"k2c", {"LDINT 100", "LDNUM 0", "SUB_IF"}, {"273.15"}},
        {"f2k", {"LDINT 100", "LDNUM 0", "ADD_IF", "LDNUM 1", "MUL_FF", "LDNUM 2", "DIV_FF"}, {"459.67", "5.0", "9.0"}},
        {"k2f", {"LDINT 100", "LDNUM 0", "MUL_IF", "LDNUM 1", "DIV_FF", "LDNUM 2", "SUB_FF"}, {"9.0", "5.0", "459.67"}},
    };
    for (const Case& c : cases) {
        auto result = compileBody(std::string("print ") + c.name + "(100);");
        // The row is const, so the closing PRINT is added to a copy.
        Code code = c.code;
        code.push_back("PRINT");
        EXPECT_EQ(result.body(), code) << c.name;
        EXPECT_EQ(result.numberLiterals, c.pool) << c.name;
    }
}

// The three spellings must reach the same converter, which its factor in the pool shows. With a
// second argument the call is refused by its list of types, and the message keeps the converter's
// name.
TEST(UnitConverters, NameCaseDoesNotMatterAndOneArgumentOnly)
{
    for (const char* name : {"UKgal2l", "ukgal2l", "UKGAL2L"}) {
        auto result = compileBody(std::string("print ") + name + "(1);");
        EXPECT_EQ(result.numberLiterals, (Texts{"4.54609"})) << name;
    }
    auto two = compileBody("print in2cm(1, 2);");
    EXPECT_EQ(two.errors(), (Texts{"'in2cm' with wrong datatypes: INTEGER, INTEGER"}));
}

// One call and what it must compile to. In a row that expects errors, the code is what had been
// emitted despite them, often just the loads of the arguments.
struct TypeConverterCase {
    const char* call;
    // Holds the body up to but without the final RETURN 1, and the loads are part of it: int(s)
    // lists LDVARL 3 before A2I.
    Code code;  // after the arguments' loads
    var_types type;
    Texts errors;
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// the struct. Failure output then shows the call instead of the raw bytes of the row.
void PrintTo(const TypeConverterCase& c, std::ostream* os) { *os << c.call; }

class TypeConverters : public ::testing::TestWithParam<TypeConverterCase> {};

// Slots: i 0 INTEGER, l 1 LONG, d 2 DOUBLE, s 3 STRING, b 4 BOOL, dt 5 DATE, tm 6 TIME, ts 7 TIMESTAMP, x 8 XML,
// j 9 JSON.
TEST_P(TypeConverters, CompileTo)
{
    const TypeConverterCase& c = GetParam();
    // The order of these declarations fixes the slot numbers in the table; inserting a variable in
    // the middle would shift the LDVARL operands of those after it.
    auto result = compileBody(
        std::string("int i; long l; double d; string s; bool b; date dt; time tm; timestamp ts; xml x; json j;\nreturn ") +
        c.call + ";");
    Code code = c.code;
    // The return is expected after a refused call too: an error in the converter does not stop the
    // statement from being finished.
    code.push_back("RETURN 1");
    EXPECT_EQ(result.body(), code) << c.call;
    EXPECT_EQ(result.errors(), c.errors) << c.call;
    // Nothing in the snippet declares a return type, so the one on the label comes from the
    // returned expression.
    EXPECT_EQ(result.labels[0].return_type, c.type) << c.call;
}

// Some conversions go through a middle type: double(dt) runs D2L and then L2F, and date(d) runs
// F2L before DAYSD. MAKEDATE takes the number of arguments and then the target type, so time(10,
// l) gives 2 7 and a timestamp of five parts gives 5 8. The operand of CONVERT2JSON counts the
// arguments, with a further 1 for jsonarray. A refused call still has the converter's target type,
// which keeps later type checks going; bool has no converter and yields NOT_DEFINED.
const TypeConverterCase typeConverterCases[] = {
    {"int(i)", {"LDVARL 0"}, INTEGER, {}},
    {"int(s)", {"LDVARL 3", "A2I"}, INTEGER, {}},
    {"long(ts)", {"LDVARL 7", "TS2L"}, LONG, {}},
    {"double(dt)", {"LDVARL 5", "D2L", "L2F"}, DOUBLE, {}},
    {"string(b)", {"LDVARL 4", "B2A"}, STRING, {}},
    {"string(x)", {"LDVARL 8", "XML2STRING"}, STRING, {}},
    {"string(j)", {"LDVARL 9", "JSON2STRING"}, STRING, {}},
    {"string(dt, 'fmt')", {"LDVARL 5", "LDSTR 1", "D2AF"}, STRING, {}},
    {"string(j, 'fmt')", {"LDVARL 9", "LDSTR 1"}, STRING,
     {"'string' Too many parameters to Stringify JSON function (STRING)"}},
    {"string(i, 'fmt')", {"LDVARL 0", "LDSTR 1"}, STRING, {"'string' with wrong datatypes: INTEGER, STRING"}},
    {"date(d)", {"LDVARL 2", "F2L", "DAYSD"}, DATE, {}},
    {"date(tm)", {"LDVARL 6"}, DATE, {"Type converter from time to date not defined ?"}},
    {"date(s, 'fmt')", {"LDVARL 3", "LDSTR 1", "AF2D"}, DATE, {}},
    {"date(12, 24, 2024)", {"LDINT 12", "LDINT 24", "LDINT 2024", "MAKEDATE 3 6"}, DATE, {}},
    {"date(12, 24, 2024.0)", {"LDINT 12", "LDINT 24", "LDNUM 0"}, DATE,
     {"'date' with wrong datatypes: should be: month, day, year as int"}},
    {"time(b)", {"LDVARL 4", "I2A", "A2T"}, TIME, {}},
    {"time(dt)", {"LDVARL 5"}, TIME, {"Type converter from date to time not defined ?"}},
    {"time(10, l)", {"LDINT 10", "LDVARL 1", "MAKEDATE 2 7"}, TIME, {}},
    {"time(10, 30, 15)", {"LDINT 10", "LDINT 30", "LDINT 15", "MAKEDATE 3 7"}, TIME, {}},
    {"time(d, 30)", {"LDVARL 2", "LDINT 30"}, TIME, {"'time' with wrong datatypes: DOUBLE, INTEGER"}},
    {"timestamp(dt, tm)", {"LDVARL 5", "LDVARL 6", "ADD_LL"}, TIMESTAMP, {}},
    {"timestamp(s, 'fmt')", {"LDVARL 3", "LDSTR 1", "AF2TS"}, TIMESTAMP, {}},
    {"timestamp(1, 2, 2024, 10, 30)",
     {"LDINT 1", "LDINT 2", "LDINT 2024", "LDINT 10", "LDINT 30", "MAKEDATE 5 8"}, TIMESTAMP, {}},
    {"timestamp(1, 2, 3)", {"LDINT 1", "LDINT 2", "LDINT 3"}, TIMESTAMP,
     {"'timestamp' Wrong number of parameters: Required: 1-2 given: 3", "'timestamp' with wrong datatypes: INTEGER, INTEGER, INTEGER"}},
    {"json('a', 1)", {"LDSTR 1", "LDINT 1", "CONVERT2JSON 2"}, JSON, {}},
    {"json('a', 1, 'b')", {"LDSTR 1", "LDINT 1", "LDSTR 2", "CONVERT2JSON 3"}, JSON,
     {"'(' uneven number of parameters to JSON valuepair list"}},
    {"jsonarray(1, 2, 3)", {"LDINT 1", "LDINT 2", "LDINT 3", "CONVERT2JSON 3 1"}, JSON, {}},
    {"xml(s)", {"LDVARL 3", "CONVERT2XML 1"}, XML, {}},
    {"int(1, 2)", {"LDINT 1", "LDINT 2"}, INTEGER,
     {"'int' Wrong number of parameters: Required: 1 given: 2", "'int' with wrong datatypes: INTEGER, INTEGER"}},
    {"bool(i)", {"LDVARL 0"}, NOT_DEFINED, {"Type converter not defined - misspelled ?"}},
};

// Turns the rows into separate tests, so a failing one is reported by itself and the others still
// run.
INSTANTIATE_TEST_SUITE_P(Converters, TypeConverters, ::testing::ValuesIn(typeConverterCases));

}  // namespace

namespace {

// Runs the straight-line arithmetic a unit converter compiles to (loads and the four typed operators).
double evaluateChain(const zevtest::CompiledSnippet& result)
{
    // Each operator needs two values on the stack, which holds for converter code because a load
    // of the argument and one of a literal come before the first operator.
    std::vector<double> stack;
    for (const zevtest::Instruction& instruction : result.bodyInstructions()) {
        const std::string& m = instruction.mnemonic;
        // LDINT carries its value in the operand, while LDNUM carries an index into the pool,
        // whose text is parsed here. Operators are known by their shape, six characters with an
        // underscore in the fourth place, as in MUL_IF; PRINT has five and is passed over.
        if (m == "LDINT") stack.push_back(instruction.operands[0]);
        else if (m == "LDNUM") stack.push_back(std::stod(result.numberLiterals[static_cast<size_t>(instruction.operands[0])]));
        else if (m.size() == 6 && m[3] == '_') {
            // The right operand was pushed last and so lies on top. It is copied and popped before
            // the reference to the left one is taken, and the result then replaces the left
            // operand in place. For k2c(0) that is 0 - 273.15, not the reverse.
            double right = stack.back();
            stack.pop_back();
            double& left = stack.back();
            // Only the first three letters decide, since the type suffix makes no difference when
            // the values are doubles.
            if (m.rfind("ADD", 0) == 0) left += right;
            else if (m.rfind("SUB", 0) == 0) left -= right;
            else if (m.rfind("MUL", 0) == 0) left *= right;
            else if (m.rfind("DIV", 0) == 0) left /= right;
        }
    }
    // Code without loads gives 0.0, because back() on an empty vector is undefined.
    return stack.empty() ? 0.0 : stack.back();
}

// Checks the order and direction of the steps by value, which a wrong expected listing could hide.
// f2k(32) runs 32 + 459.67 = 491.67, times 5 = 2458.35, divided by 9 = 273.15.
TEST(UnitConverters, TemperatureChainsGiveTheirValues)
{
    struct Case {
        const char* call;
        double value;
    } cases[] = {{"c2f(100)", 212.0}, {"f2c(212)", 100.0}, {"c2k(0)", 273.15},
                 {"k2c(0)", -273.15}, {"f2k(32)", 273.15}, {"k2f(0)", -459.67}, {"in2cm(10)", 25.4}};
    for (const Case& c : cases) {
        auto result = compileBody(std::string("print ") + c.call + ";");
        // Factors such as 273.15 have no exact binary form, so the comparison allows a small
        // tolerance.
        EXPECT_NEAR(evaluateChain(result), c.value, 1e-9) << c.call;
    }
}

}  // namespace

// Past the arguments a converter reads, one error names the limit and the rest of the list is passed over:
// no cascade of messages, and the statement after the call compiles as usual.
TEST(Converters, TooManyArgumentsGiveOneErrorThatNamesTheLimit)
{
    // Alternates strings and bracketed sums, starting with a string, so an even count makes
    // complete name and value pairs for json. The inner brackets matter as well: passing over the
    // rest of a list must not end at the first closing one.
    const auto arguments = [](int count) {
        std::string list;
        for (int k = 0; k < count; ++k) list += (k ? ", " : "") + std::string(k % 2 ? "(1 + 2)" : "\"k\"");
        return list;
    };
    // jsonarray is tried on both sides of its limit, with 101 and 102 arguments. json stops at 100
    // because 101 would be an uneven number and raise the pair error instead.
    struct Case {
        std::string call;
        Texts errors;
    } cases[] = {
        {"json(" + arguments(100) + ")", {}},
        {"json(" + arguments(320) + ")", {"'json' Too many parameters, at most 101 can be given"}},
        {"jsonarray(" + arguments(101) + ")", {}},
        {"jsonarray(" + arguments(102) + ")", {"'jsonarray' Too many parameters, at most 101 can be given"}},
        {"xml(" + arguments(200) + ")", {"'xml' Too many parameters, at most 101 can be given"}},
        {"in2cm(" + arguments(30) + ")", {"'in2cm' Too many parameters, at most 11 can be given"}},
    };
    for (const Case& c : cases) {
        // An argument list that was not passed over to its end would show up as further errors
        // from the statements behind it.
        auto result = compileBody("json j;\nstring s;\nprint " + c.call + ";\ns = \"after\";\nprint s;");
        EXPECT_EQ(result.errors(), c.errors) << c.call.substr(0, 20);
    }
}

// A text given to a unit converter is refused at the converter's own line and position, in the form of the
// other wrong-type errors; the operators' own messages for other types stand at that place too.
TEST(UnitConverters, ATextIsRefusedAtTheConvertersPlace)
{
    struct Case {
        const char* call;
        Texts errors;
    } cases[] = {
        {"in2cm(\"3\")", {"'in2cm' with wrong datatype, STRING"}},
        {"c2k(\"3\")", {"'c2k' with wrong datatype, STRING"}},
        {"c2f(\"100\")", {"'c2f' with wrong datatype, STRING"}},
        {"g2carat(\"1\" + \"2\")", {"'g2carat' with wrong datatype, STRING"}},
        {"f2k(s)", {"'f2k' with wrong datatype, STRING"}},
        // the addition in front then meets the BOOL that the refused multiplication leaves
        {"in2cm(true)", {"Cannot multiply theese types BOOL, DOUBLE", "Cannot add or concatenate theese types INTEGER, BOOL"}},
    };
    for (const Case& c : cases) {
        auto result = compileBody("string s;\ndouble x;\n  x = 1 +   " + std::string(c.call) + ";");
        // Stops the test on a mismatch, because messages[0] below must exist before it is read.
        ASSERT_EQ(result.errors(), c.errors) << c.call;
        EXPECT_EQ(result.messages[0].line, 5) << c.call;
        EXPECT_EQ(result.messages[0].position, 12) << c.call;  // where the name starts
    }
    // A number still compiles to its arithmetic.
    auto number = compileBody("print in2cm(3);");
    EXPECT_EQ(number.errorCount, 0);
    EXPECT_EQ(number.body(), (Code{"LDINT 3", "LDNUM 0", "MUL_IF", "PRINT"}));
}
