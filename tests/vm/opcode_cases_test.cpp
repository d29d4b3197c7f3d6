// One instruction run on given stack values: the value it leaves, or the error it raises.
#include <cmath>
#include <limits>

#include "vm_test_support.h"

namespace {

// An instruction, its stack and the value it should leave. Only the field that belongs to tag is
// compared; the others keep their defaults.
struct OpcodeCase {
    const char* name;
    int opcode;
    // These follow the instruction word in the code, one word each.
    std::vector<int> operands;
    std::vector<RuntimeValue> inputs;  // pushed in order, the last one on top
    var_types tag;                     // of the value left on top
    int64_t integer = 0;               // intValue or longValue by the tag
    double real = 0.0;
    std::string text;
};

// GoogleTest prints a failing parameter with this operator; without it, the output would be the
// raw bytes of the struct. It has to be in the type's namespace to be found.
std::ostream& operator<<(std::ostream& out, const OpcodeCase& c) { return out << c.name; }

// The expected values come in the order integer, real, text, so a case writes zeros for those
// before its own: DOUBLE, 0, 3.5 for a double and STRING, 0, 0, "-12" for a text. A number put in
// the wrong place would be ignored by the comparison.
OpcodeCase Case(const char* name, int opcode, std::vector<int> operands, std::vector<RuntimeValue> inputs,
                var_types tag, int64_t integer = 0, double real = 0.0, std::string text = {}) {
    return OpcodeCase{name, opcode, std::move(operands), std::move(inputs), tag, integer, real, std::move(text)};
}

// Each entry of a Values list becomes a test of its own, with a fresh MachineTest fixture around
// it.
class OpcodeCaseTest : public MachineTest, public ::testing::WithParamInterface<OpcodeCase> {};

// The instruction sits at word 4, after the THROW guard and ENTER.
RuntimeValue runOne(int opcode, const std::vector<int>& operands, const std::vector<RuntimeValue>& inputs,
                    const std::vector<std::string>& numbers = {}) {
    PackageBuilder builder("cases");
    // The pool is filled before any code, so an operand can name a literal by its place in the
    // list: 0 is the first.
    for (const auto& number : numbers) builder.numberIndex(number);
    builder.beginFunction("f", {});
    // The word carries the opcode together with the number of operands given by the case, even
    // when the opcode would not normally have that many. The test of stepped-over opcodes relies
    // on this.
    builder.source.code.push_back(makeInstructionWord(opcode, static_cast<int>(operands.size())));
    // An operand has to fit in 16 signed bits. -2 stays -2, but a value past 32767 would arrive
    // changed.
    for (int operand : operands) builder.source.code.push_back(static_cast<int16_t>(operand));
    builder.emit(OP_RETURN);
    // Function 0 is the f just built, and the inputs are handed over as the run's arguments, which
    // puts them on the stack below the instruction. RETURN then gives back what the instruction
    // left on top.
    return runInstalled(placePackage(builder), 0, inputs);
}

TEST_P(OpcodeCaseTest, LeavesTheExpectedValue) {
    const OpcodeCase& c = GetParam();
    const RuntimeValue result = runOne(c.opcode, c.operands, c.inputs);
    // The tag comes first and stops the test, because the field read below depends on it. An error
    // ends a run with a STRING, so printing the text shows the message when a number was expected.
    ASSERT_EQ(result.type, c.tag) << result.text;
    switch (c.tag) {
    // A BOOL is held in intValue as 0 or 1, so it shares the integer comparison.
    case INTEGER:
    case BOOL:
        EXPECT_EQ(result.intValue, c.integer);
        break;
    case LONG:
        EXPECT_EQ(result.longValue, c.integer);
        break;
    case DOUBLE:
        // NaN is unequal to itself, so an expected NaN would fail the ordinary comparison even
        // when the result is right.
        if (std::isnan(c.real)) {
            EXPECT_TRUE(std::isnan(result.doubleValue)) << result.doubleValue;
        } else {
            EXPECT_DOUBLE_EQ(result.doubleValue, c.real);
        }
        break;
    // Texts end up here, compared byte for byte.
    default:
        EXPECT_EQ(result.text, c.text);
        break;
    }
}

// NaN serves both as an input and as an expected result, such as that of the square root of -1.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// The first input lies below the second and is the left operand: longs 10 and -3 subtract to 13.
// Integer sums and products wrap: INT64_MAX * 2 is 2^64 - 2, which reads as -2. 1e12 leaves 1 when
// divided by 7, so 1e12 + 0.5 leaves 1.5. The low 32 bits of 4294967296 are zero, so as a divisor
// it would be refused if shortened, and as a digit count it would round 1.5 to 2 instead of
// leaving it alone.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, OpcodeCaseTest,
    ::testing::Values(
        Case("DivIntsGivesDouble", OP_DIV_II, {}, {intValue(7), intValue(2)}, DOUBLE, 0, 3.5),
        Case("DivByZeroIsInfinity", OP_DIV_II, {}, {intValue(1), intValue(0)}, DOUBLE, 0, inf),
        Case("AddWrapsAt32Bits", OP_ADD_II, {}, {intValue(INT32_MAX), intValue(1)}, INTEGER, INT32_MIN),
        Case("AddIntLong", OP_ADD_IL, {}, {intValue(1), longValue(5000000000)}, LONG, 5000000001),
        Case("SubLongInt", OP_SUB_LI, {}, {longValue(10), intValue(-3)}, LONG, 13),
        Case("MulLongsWrap", OP_MUL_LL, {}, {longValue(INT64_MAX), longValue(2)}, LONG, -2),
        Case("MulIntDouble", OP_MUL_IF, {}, {intValue(3), doubleValue(0.5)}, DOUBLE, 0, 1.5),
        Case("SubDoubleLong", OP_SUB_FL, {}, {doubleValue(0.5), longValue(2)}, DOUBLE, 0, -1.5),
        Case("ModDoubleKeepsFraction", OP_MOD, {}, {doubleValue(7.25), intValue(2)}, DOUBLE, 0, 1.25),
        Case("ModDoubleUsesWholeIntegerPart", OP_MOD, {}, {doubleValue(1e12 + 0.5), intValue(7)}, DOUBLE, 0,
                   1.5),
        Case("ModKeepsDividendSign", OP_MOD, {}, {intValue(-7), intValue(2)}, INTEGER, -1),
        Case("ModLong", OP_MOD, {}, {longValue(5000000001), intValue(2)}, LONG, 1),
        Case("ModLongByAWholeLong", OP_MOD, {}, {longValue(10000000007), longValue(10000000000)}, LONG, 7),
        Case("ModIntByALong", OP_MOD, {}, {intValue(7), longValue(4294967296)}, INTEGER, 7),
        Case("ModDoubleByADouble", OP_MOD, {}, {doubleValue(7.5), doubleValue(2.5)}, DOUBLE, 0, 0.0),
        Case("ModDoubleByAFraction", OP_MOD, {}, {doubleValue(1.75), doubleValue(0.5)}, DOUBLE, 0, 0.25),
        Case("AddConstantToInt", OP_ADDC, {5}, {intValue(2)}, INTEGER, 7),
        Case("SubConstantFromDouble", OP_SUBC, {5}, {doubleValue(2.5)}, DOUBLE, 0, -2.5),
        Case("AbsInt", OP_ABS, {}, {intValue(-5)}, INTEGER, 5),
        Case("AbsLong", OP_ABS, {}, {longValue(-5000000000)}, LONG, 5000000000),
        Case("AbsDouble", OP_ABS, {}, {doubleValue(-0.5)}, DOUBLE, 0, 0.5),
        Case("FloorDouble", OP_FLOOR, {}, {doubleValue(-1.5)}, DOUBLE, 0, -2.0),
        Case("RoundHalfUp", OP_ROUND, {}, {doubleValue(2.5), intValue(0)}, DOUBLE, 0, 3.0),
        Case("RoundHalfAwayFromZero", OP_ROUND, {}, {doubleValue(-2.5), intValue(0)}, DOUBLE, 0, -3.0),
        Case("RoundToHundreds", OP_ROUND, {}, {doubleValue(1234.5), intValue(-2)}, DOUBLE, 0, 1200.0),
        Case("RoundAnIntGivesADouble", OP_ROUND, {}, {intValue(1234), intValue(-2)}, DOUBLE, 0, 1200.0),
        Case("RoundALongGivesADouble", OP_ROUND, {}, {longValue(7), intValue(0)}, DOUBLE, 0, 7.0),
        Case("RoundReadsDoubleDigits", OP_ROUND, {}, {doubleValue(3.14159), doubleValue(2.0)}, DOUBLE, 0, 3.14),
        Case("RoundReadsLongDigits", OP_ROUND, {}, {doubleValue(1.5), longValue(4294967296)}, DOUBLE, 0, 1.5),
        Case("RoundFarBelowZero", OP_ROUND, {}, {doubleValue(1.5), intValue(-2147483647)}, DOUBLE, 0, 0.0)));

// OP_CMP_GE and OP_CMP_LE are the strict comparisons, and the forms ending in Q include equality:
// 3 against 3 gives 0 with GE and 1 with GEQ. Texts compare by bytes, so "apple" is not below
// "Banana", since a is 0x61 and B is 0x42. In UTF-8 É is C3 89 and é is C3 A9, which orders É
// first. As truth values, NaN, 0.1 and the text "x" count as true, while the empty text counts as
// false.
INSTANTIATE_TEST_SUITE_P(
    Relations, OpcodeCaseTest,
    ::testing::Values(
        Case("GreaterIsStrict", OP_CMP_GE, {}, {intValue(3), intValue(3)}, BOOL, 0),
        Case("GreaterOrEqual", OP_CMP_GEQ, {}, {intValue(3), intValue(3)}, BOOL, 1),
        Case("NaNIsNotEqual", OP_CMP_EQ, {}, {doubleValue(nan), doubleValue(nan)}, BOOL, 0),
        Case("NaNIsUnequal", OP_CMP_NEQ, {}, {doubleValue(nan), doubleValue(nan)}, BOOL, 1),
        Case("LongsCompareByTopTag", OP_CMP_LE, {}, {longValue(-1), longValue(5000000000)}, BOOL, 1),
        Case("AsciiTextsCompareBytewise", OP_CMP_LE, {}, {textValue("apple"), textValue("Banana")}, BOOL, 0),
        Case("AccentsDifferingInCaseAreNotTheSame", OP_CMP_EQ, {}, {textValue("Émile"), textValue("émile")}, BOOL,
                   0),
        Case("AccentsDifferingInCaseOrderByTheirBytes", OP_CMP_LE, {}, {textValue("Émile"), textValue("émile")},
             BOOL, 1),
        Case("AccentsDifferingInCaseAreNotBothWays", OP_CMP_LEQ, {}, {textValue("émile"), textValue("Émile")}, BOOL,
             0),
        Case("AndOfFalseTop", OP_AND, {}, {textValue("x"), intValue(0)}, BOOL, 0),
        Case("OrOfTrueBelow", OP_OR, {}, {textValue("x"), intValue(0)}, BOOL, 1),
        Case("XorOfTwoTrue", OP_XOR, {}, {intValue(2), doubleValue(0.1)}, BOOL, 0),
        Case("NaNIsTrue", OP_X2BOOL, {}, {doubleValue(nan)}, BOOL, 1),
        Case("EmptyTextIsFalse", OP_X2BOOL, {}, {textValue("")}, BOOL, 0),
        Case("InverseOfFalse", OP_INVERSE, {}, {boolValue(false)}, BOOL, 1)));

// Text must be a number as a whole: "12abc" gives 0, not 12. A single comma reads as a decimal
// point, but "1,234.5" has both signs and gives 0. Long to int keeps the low half, so 4294967297,
// which is 2^32 + 1, becomes 1. Double to int drops the fraction towards zero, and NaN or a value
// out of range gives the lowest integer. "%5.1f%%" pads 3.1 to five places and adds one percent
// sign.
INSTANTIATE_TEST_SUITE_P(
    Conversions, OpcodeCaseTest,
    ::testing::Values(
        Case("TextWithLettersIsNoInteger", OP_A2I, {}, {textValue("12abc")}, INTEGER, 0),
        Case("TextToLongBeyond32Bits", OP_A2L, {}, {textValue("9999999999")}, LONG, 9999999999),
        Case("TextWithExponentToLong", OP_A2L, {}, {textValue("2E3")}, LONG, 2000),
        Case("DecimalCommaReadsAsPoint", OP_A2F, {}, {textValue("1,5")}, DOUBLE, 0, 1.5),
        Case("CommaAndPointIsNoNumber", OP_A2F, {}, {textValue("1,234.5")}, DOUBLE, 0, 0.0),
        Case("IntToText", OP_I2A, {}, {intValue(-12)}, STRING, 0, 0, "-12"),
        Case("LongToText", OP_L2A, {}, {longValue(-5000000000)}, STRING, 0, 0, "-5000000000"),
        Case("DoubleToTextSixDecimals", OP_F2A, {}, {doubleValue(0.5)}, STRING, 0, 0, "0.500000"),
        Case("FormattedDouble", OP_F2AF, {}, {doubleValue(3.14159), textValue("%.2f")}, STRING, 0, 0, "3.14"),
        Case("FormattedDoubleWithPercent", OP_F2AF, {}, {doubleValue(3.14159), textValue("%5.1f%%")}, STRING, 0,
                   0, "  3.1%"),
        Case("LongToIntKeepsLow32Bits", OP_L2I, {}, {longValue(4294967297)}, INTEGER, 1),
        Case("DoubleToIntTruncates", OP_F2I, {}, {doubleValue(-2.7)}, INTEGER, -2),
        Case("NaNToIntIsLowest", OP_F2I, {}, {doubleValue(nan)}, INTEGER, INT32_MIN),
        Case("HugeDoubleToIntIsLowest", OP_F2I, {}, {doubleValue(1e10)}, INTEGER, INT32_MIN),
        Case("HugeDoubleToLongIsLowest", OP_F2L, {}, {doubleValue(1e300)}, LONG, INT64_MIN),
        Case("DoubleToLong", OP_F2L, {}, {doubleValue(5e10)}, LONG, 50000000000),
        Case("DateToLongKeepsSeconds", OP_D2L, {}, {longValue(86400, DATE)}, LONG, 86400),
        Case("IntToLong", OP_I2L, {}, {intValue(-3)}, LONG, -3),
        Case("LongToDouble", OP_L2F, {}, {longValue(3)}, DOUBLE, 0, 3.0),
        Case("TrueToText", OP_B2A, {}, {boolValue(true)}, STRING, 0, 0, "T"),
        Case("FalseToText", OP_B2A, {}, {boolValue(false)}, STRING, 0, 0, "F")));

// FACT leaves a LONG even for an int input. A repeat count of 0 empties the text, but a negative
// count leaves it as it was. XupP takes its exponent from the operand, so 1.5 with 2 gives 2.25,
// while XupY takes both numbers from the stack. URL encoding works on bytes, so é becomes the two
// escapes %C3%A9. For the UTF conversions the upper input names the other character set; é is the
// single byte E9 in ISO-8859-1.
INSTANTIATE_TEST_SUITE_P(
    Builtins, OpcodeCaseTest,
    ::testing::Values(
        Case("SqrtOfInt", OP_SQRT, {}, {intValue(16)}, DOUBLE, 0, 4.0),
        Case("SqrtOfNegativeIsNaN", OP_SQRT, {}, {intValue(-1)}, DOUBLE, 0, nan),
        Case("SineOfNumericText", OP_SIN, {}, {textValue("0")}, DOUBLE, 0, 0.0),
        Case("PowerOfTwoValues", OP_XupY, {}, {intValue(2), doubleValue(0.5)}, DOUBLE, 0, std::sqrt(2.0)),
        Case("ConstantPower", OP_XupP, {2}, {doubleValue(1.5)}, DOUBLE, 0, 2.25),
        Case("ArcTangentOfTwo", OP_ATAN2, {}, {doubleValue(1.0), doubleValue(-1.0)}, DOUBLE, 0,
                   std::atan2(1.0, -1.0)),
        Case("FactorialOfFive", OP_FACT, {}, {intValue(5)}, LONG, 120),
        Case("FactorialOfZero", OP_FACT, {}, {intValue(0)}, LONG, 1),
        Case("FactorialOfThirteen", OP_FACT, {}, {intValue(13)}, LONG, 6227020800),
        Case("FactorialOfTwenty", OP_FACT, {}, {longValue(20)}, LONG, 2432902008176640000),
        Case("RepeatThreeTimes", OP_REPEAT_STR, {}, {textValue("ab"), intValue(3)}, STRING, 0, 0, "ababab"),
        Case("RepeatZeroTimesEmpties", OP_REPEAT_STR, {}, {textValue("ab"), intValue(0)}, STRING, 0, 0, ""),
        Case("RepeatNegativeKeeps", OP_REPEAT_STR, {}, {textValue("ab"), intValue(-2)}, STRING, 0, 0, "ab"),
        Case("UrlEncodeKeepsUnreserved", OP_URL_ENCODE, {}, {textValue("a b&-._~Z9")}, STRING, 0, 0,
                   "a%20b%26-._~Z9"),
        Case("UrlEncodeBytesInUpperHex", OP_URL_ENCODE, {}, {textValue("é")}, STRING, 0, 0, "%C3%A9"),
        Case("ConcatenateTexts", OP_CONC, {}, {textValue("ab"), textValue("cd")}, STRING, 0, 0, "abcd"),
        Case("SwapTopTwo", OP_SWAP, {}, {textValue("below"), intValue(1)}, STRING, 0, 0, "below"),
        Case("FromUtf8ToLatin1", OP_FROM_UTF, {}, {textValue("é"), textValue("ISO-8859-1")}, STRING, 0, 0,
                   "\xE9"),
        Case("ToUtf8FromLatin1", OP_TO_UTF, {}, {textValue("\xE9"), textValue("ISO-8859-1")}, STRING, 0, 0,
                   "é")));

// Number literals: 16-bit integers load as INTEGER, wider ones as LONG, the rest as DOUBLE. The loader parses
// the pool at install; a package placed without it is read from its texts, with the same values.
TEST_F(MachineTest, NumberLiteralsLoadByTheirText) {
    struct Literal {
        const char* text;
        var_types tag;
        int64_t integer;
        double real;
    };
    // The value decides the tag, not the spelling: "1e3" is whole and small, so it is an INTEGER,
    // and "9e18" still fits in 64 bits and is a LONG, while "1e19" does not and becomes a DOUBLE.
    // Spaces around the digits are ignored. Text that is no number, like "1e" or "x", gives the
    // double 0.0, and so does "1e400", which is too large for a double.
    const Literal literals[] = {{"32767", INTEGER, 32767, 0},           {"32768", LONG, 32768, 0},
                                {"-32768", INTEGER, -32768, 0},         {"-32769", LONG, -32769, 0},
                                {"1e3", INTEGER, 1000, 0},              {" 7 ", INTEGER, 7, 0},
                                {"9e18", LONG, 9000000000000000000, 0}, {"9999999999", LONG, 9999999999, 0},
                                {"1e19", DOUBLE, 0, 1e19},              {"1.5", DOUBLE, 0, 1.5},
                                {"1e-3", DOUBLE, 0, 0.001},             {"1e400", DOUBLE, 0, 0.0},
                                {"1e", DOUBLE, 0, 0.0},                 {"x", DOUBLE, 0, 0.0}};
    for (const bool installed : {false, true}) {
        for (const Literal& literal : literals) {
            // Both loops run inside one test, so a failure needs this trace to say which literal
            // failed and which way it was loaded.
            SCOPED_TRACE(std::string(literal.text) + (installed ? " installed" : " placed"));
            // The fixture is set up once for the whole test, so packages of the previous round
            // have to be cleared by hand.
            clearInstalledPackages();
            PackageBuilder builder("literals");
            // "0" takes place 0 so that the literal gets place 1. LDNUM with operand 1 then also
            // shows that the operand is used, since reading the first entry would give 0.
            builder.numberIndex("0");
            builder.numberIndex(literal.text);
            builder.beginFunction("f", {});
            builder.emit(OP_LDNUM, {1});
            builder.emit(OP_RETURN);
            int32_t package = 0;
            if (installed) {
                ASSERT_TRUE(installPackage(builder.text()));
                package = static_cast<int32_t>(loadedPackages.size()) - 1;
                // Two entries are expected, the "0" and the literal. The tag is checked in the
                // parsed pool as well as in the run's result.
                ASSERT_EQ(loadedPackages[package].numberValues.size(), 2u);
                EXPECT_EQ(loadedPackages[package].numberValues[1].type, literal.tag);
            } else {
                package = placePackage(builder);
                // An empty list proves that this round really takes the other way, reading the
                // value from the pool's text.
                EXPECT_TRUE(loadedPackages[package].numberValues.empty());
            }
            const RuntimeValue result = runInstalled(package, 0);
            // The tag has to match before one of the three fields is chosen.
            ASSERT_EQ(result.type, literal.tag);
            if (literal.tag == INTEGER) {
                EXPECT_EQ(result.intValue, literal.integer);
            } else if (literal.tag == LONG) {
                EXPECT_EQ(result.longValue, literal.integer);
            } else {
                EXPECT_DOUBLE_EQ(result.doubleValue, literal.real);
            }
        }
    }
}

TEST_F(MachineTest, DateLiteralsReadSixtyFourBitSeconds) {
    // Operand 0 names the pool entry and TIMESTAMP the tag the value gets. 4102444800 is above the
    // signed 32-bit maximum of 2147483647, so seconds kept in 32 bits would come out as
    // -192522496.
    const RuntimeValue result = runOne(OP_LDDATETIME, {0, TIMESTAMP}, {}, {"4102444800"});
    ASSERT_EQ(result.type, TIMESTAMP);
    EXPECT_EQ(result.longValue, 4102444800);
}

// An instruction that must fail with its operands and stack. There is no tag, because each error
// arrives as a text.
struct ErrorCase {
    const char* name;
    int opcode;
    std::vector<int> operands;
    std::vector<RuntimeValue> inputs;
    std::string result;  // the run's error result; "@" stands for the instruction's position
};

// As with OpcodeCase, this gives failures a readable name in GoogleTest's output.
std::ostream& operator<<(std::ostream& out, const ErrorCase& c) { return out << c.name; }

// A type of its own is needed because a parameterized fixture is bound to one parameter type.
class OpcodeErrorTest : public MachineTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(OpcodeErrorTest, EndsTheRunWithTheError) {
    const ErrorCase& c = GetParam();
    std::string expected = c.result;
    // 4 is where runOne puts the instruction. Only the first "@" is replaced, and a message
    // without one is compared as it stands.
    if (auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, "4");
    const RuntimeValue result = runOne(c.opcode, c.operands, c.inputs);
    ASSERT_EQ(result.type, STRING);
    EXPECT_EQ(result.text, expected);
    // The console must hold the message once and nothing else, so an error printed twice fails
    // too. Messages that already end in a line break are followed by a second one here.
    EXPECT_EQ(consoleOutput.str(), expected + "\n");
}

// The number after "Stack underflow" is the depth asked for: POP 5 with three values reports 5,
// and ADD on one value reports 2. Zero and negative depths are refused as well. The lowest integer
// by -1 needs its own message because the quotient, 2^31 for an int, does not fit its type. PUSH
// reports position 6, past its word at 4 and its operand at 5, as that check comes after the
// operation. DECL of variable 1 with none declared reports 0/1.
INSTANTIATE_TEST_SUITE_P(
    Errors, OpcodeErrorTest,
    ::testing::Values(
        ErrorCase{"ModByZero", OP_MOD, {}, {intValue(1), intValue(0)}, "ERROR - Exception: MOD: division by zero"},
        ErrorCase{"LongModByZero", OP_MOD, {}, {longValue(1), intValue(0)}, "ERROR - Exception: MOD: division by zero"},
        ErrorCase{"DoubleModByZero", OP_MOD, {}, {doubleValue(1.5), intValue(0)},
                  "ERROR - Exception: MOD: division by zero"},
        ErrorCase{"LowestIntModMinusOne", OP_MOD, {}, {intValue(INT32_MIN), intValue(-1)},
                  "ERROR - Exception: MOD: overflow of the lowest value by -1"},
        ErrorCase{"LowestLongModMinusOne", OP_MOD, {}, {longValue(INT64_MIN), intValue(-1)},
                  "ERROR - Exception: MOD: overflow of the lowest value by -1"},
        ErrorCase{"DoubleModByAFractionOfZero", OP_MOD, {}, {doubleValue(1.5), doubleValue(0.0)},
                  "ERROR - Exception: MOD: division by zero"},
        ErrorCase{"FactorialOfNegative", OP_FACT, {}, {intValue(-3)},
                  "ERROR - Exception: FACT: no factorial of a negative number: -3"},
        ErrorCase{"FactorialPast64Bits", OP_FACT, {}, {intValue(21)},
                  "ERROR - Exception: FACT: 21! does not fit in 64 bits, 20! is the largest"},
        ErrorCase{"FormatWithoutFloatConversion", OP_F2AF, {}, {doubleValue(1), textValue("%d")},
                  "ERROR - Exception: Invalid format for a floating-point number: %d"},
        ErrorCase{"FormatWithTwoConversions", OP_F2AF, {}, {doubleValue(1), textValue("%f %f")},
                  "ERROR - Exception: Invalid format for a floating-point number: %f %f"},
        ErrorCase{"PopBelowTheStack", OP_POP, {5}, {intValue(1), intValue(2), intValue(3)},
                  "ERROR - Exception: Stack underflow: 5 pc: @"},
        ErrorCase{"AddOnOneValue", OP_ADD_II, {}, {intValue(1)}, "ERROR - Exception: Stack underflow: 2 pc: @"},
        ErrorCase{"EvalOnAnEmptyStack", OP_EVAL, {}, {}, "ERROR - Exception: Stack underflow: 1 pc: @"},
        ErrorCase{"SqlGetParOnAnEmptyStack", OP_SQL_GETPAR, {0}, {}, "ERROR - Exception: Stack underflow: 1 pc: @"},
        ErrorCase{"MysqlGetParOnAnEmptyStack", OP_MYSQL_GETPAR, {1}, {}, "ERROR - Exception: Stack underflow: 1 pc: @"},
        ErrorCase{"AlertOnAnEmptyStack", OP_ALERT, {}, {}, "ERROR - Exception: Stack underflow: 1 pc: @"},
        ErrorCase{"ConfirmWithOperandZero", OP_CONFIRM, {0}, {textValue("m")}, "ERROR - Exception: Stack underflow: 0 pc: @"},
        ErrorCase{"RequestWithANegativeOperand", OP_REQUEST, {-2}, {textValue("m")},
                  "ERROR - Exception: Stack underflow: -2 pc: @"},
        ErrorCase{"ConfirmWithoutAHost", OP_CONFIRM, {1}, {textValue("m")},
                  "ERROR - Exception: Instruction CONFIRM is not available in this build(pc:@)\n"},
        ErrorCase{"PushAboveTheStack", OP_PUSH, {1}, {},
                  "ERROR - Exception: Stack pointer exeeds stack after operation at 6, Stack size 0, Stack pointer: "
                  "0(pc:6)\n"},
        ErrorCase{"GlobalOutsideTheTable", OP_LDVARG, {3}, {}, "ERROR - Exception: Array check error: 3 pc: @"},
        ErrorCase{"LocalNeverDeclared", OP_LDVARL, {0}, {}, "ERROR - Exception: Array check error: 0 pc: @"},
        ErrorCase{"DeclarationOutOfOrder", OP_DECL, {1, INTEGER}, {},
                  "ERROR - Exception: Local variable index not equal to variable index 0/1"}));

// Instructions whose built-ins are not part of this build are refused by mnemonic (or number when they have
// none). Which ones those are changes as built-ins land: the test takes any that is still missing.
TEST_F(MachineTest, LaterInstructionsAreRefusedByName) {
    // Counts the opcodes that were really refused, so the end of the test can tell a pass from a
    // run that checked nothing.
    int tested = 0;
    for (int opcode : std::vector<int>{205, 204, OP_EXCEL_OP, OP_SENDEMAIL, OP_SIGNDATA, OP_MYSQL_GETPAR, OP_ZIPFUNCTION, OP_ALERT}) {
        // The packages and the console text of the previous opcode are dropped, because the
        // fixture does not start afresh inside the loop.
        clearInstalledPackages();
        clearConsoleOutput();
        const RuntimeValue result = runOne(opcode, {}, {textValue("x")});
        // An opcode without a mnemonic has an empty name, and the message then shows its number
        // instead.
        const std::string name = opcodeName(opcode).empty() ? std::to_string(opcode) : std::string(opcodeName(opcode));
        const std::string refusal = "ERROR - Exception: Instruction " + name + " is not available in this build(pc:4)\n";
        // An opcode that is present by now gives a value or some other error, and is passed over
        // without failing the test.
        if (result.text.find("is not available in this build") == std::string::npos) continue;
        EXPECT_EQ(result.text, refusal);
        ++tested;
    }
    // A skip is reported as such, so a list that has gone out of date is noticed instead of
    // passing with no checks made.
    if (tested == 0) GTEST_SKIP() << "every built-in of the list is in this build";
}

// Opcodes that are defined but do nothing, and undefined numbers, are stepped over with their operands.
TEST_F(MachineTest, NoOpsAreSteppedOverWithTheirOperands) {
    for (int opcode : std::vector<int>{0, OP_NOOP, OP_THROW1, OP_CPARRAY, OP_DECLARRAY, OP_ARRAY, OP_HTTP_FORM, OP_JSONTAG}) {
        clearInstalledPackages();
        // The operands are themselves the number of THROW. A machine that stepped over the opcode
        // word alone would go on to read them as code and not come to RETURN with 42 still on top.
        const RuntimeValue result = runOne(opcode, {OP_THROW, OP_THROW, OP_THROW}, {intValue(42)});
        // An error would come back as a STRING, so the tag is compared first and the text is
        // printed with the opcode.
        EXPECT_EQ(result.type, INTEGER) << opcode << " " << result.text;
        EXPECT_EQ(result.intValue, 42) << opcode;
    }
}

}  // namespace
