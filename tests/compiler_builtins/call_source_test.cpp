// Built-in calls compiled from source: the argument list (empty lists, a trailing comma, the 41-argument
// limit, a bad terminator, a wrong count), where messages stand, the conversions that format and eval add, and the names
// without a rule.
#include <gtest/gtest.h>

#include "../compiler/compile_snippet.h"

namespace {

using zevtest::compileBody;
using Code = std::vector<std::string>;
using Texts = std::vector<std::string>;

// Slots: i 0 INTEGER, l 1 LONG, d 2 DOUBLE, s 3 STRING, b 4 BOOL, dt 5 DATE, tm 6 TIME, ts 7 TIMESTAMP,
// j 8 JSON, c 9 CONTAINER.
const char* const declarations =
    "int i; long l; double d; string s; bool b; date dt; time tm; timestamp ts; json j; container c;\n";

// Each case is compiled as "return <expression>;".
using SourceCase = zevtest::ReturnExpressionCase;

class CallsFromSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(CallsFromSource, CompileToTypedCode) { zevtest::expectReturnExpression(declarations, GetParam()); }

const SourceCase sourceCases[] = {
    {"usec()", {"USEC"}, LONG, {}},
    {"now()", {"NOW"}, TIMESTAMP, {}},
    {"sqrt(d)", {"LDVARL 2", "SQRT"}, DOUBLE, {}},
    // a comma just before the closing parenthesis ends the list
    {"sin(d,)", {"LDVARL 2", "SIN"}, DOUBLE, {}},
    {"substring(s, i)", {"LDVARL 3", "LDVARL 0", "SUBSTR2"}, STRING, {}},
    {"left(s, 3) + right(s, 2)", {"LDVARL 3", "LDINT 3", "LEFT", "LDVARL 3", "LDINT 2", "RIGHT", "CONC"}, STRING, {}},
    // nested built-ins compile inside the argument list
    {"length(trimboth(s))", {"LDVARL 3", "TRIM 0", "LENGTH"}, INTEGER, {}},
    // format turns dates and times into texts right after each argument
    {"format(dt)", {"LDVARL 5", "D2A", "FORMAT 1"}, STRING, {}},
    {"format(s, ts, i)", {"LDVARL 3", "LDVARL 7", "TS2A", "LDVARL 0", "FORMAT 3"}, STRING, {}},
    {"format(s, tm)", {"LDVARL 3", "LDVARL 6", "T2A", "FORMAT 2"}, STRING, {}},
    // eval's conversion follows the argument's code
    {"eval(l)", {"LDVARL 1", "L2A", "EVAL"}, STRING, {}},
    {"eval(c)", {"LDVARL 9", "EVAL"}, STRING, {}},
    {"file_size(s)", {"LDVARL 3", "FILEINFO 1 1"}, LONG, {}},
    {"file_size(i)", {"LDVARL 0", "FILEINFO 2 1"}, LONG, {}},
    {"max_(i, l, 2.5)", {"LDVARL 0", "LDVARL 1", "LDNUM 0", "MAX 3 5"}, DOUBLE, {}},
    {"excel_getcell(i, 1, 1)", {"LDVARL 0", "LDINT 1", "LDINT 1", "EXCEL_OP 15 3"}, STRING, {}},
    {"base32_encode(s)", {"LDVARL 3", ""}, STRING, {}},
    // names without a rule: their arguments are compiled, the call itself is not
    {"patterncount(s)", {"LDVARL 3"}, STRING, {"Function not defined - misspelled ?"}},
    {"excel_gettableinfo(s)", {"LDVARL 3"}, STRING, {"Function not defined - misspelled ?"}},
    {"excel_setcell(s)", {"LDVARL 3"}, STRING, {"Function not defined - misspelled ?"}},
    {"close_zip(s)", {"LDVARL 3"}, STRING, {"Function not defined - misspelled ?"}},
    {"alert(s)", {"LDVARL 3"}, STRING, {"Function not defined - misspelled ?"}},
    // refused built-ins compile nothing but their message
    {"verify_rsa(i, s, s, s, i)",
     {"LDVARL 0", "LDVARL 3", "LDVARL 3", "LDVARL 3", "LDVARL 0"},
     INTEGER,
     {"verify_rsa is not yet implemented"}},
    {"pem_from_p12(s)", {"LDVARL 3"}, STRING, {"pem_from_p12 is not yet implemented"}},
};
INSTANTIATE_TEST_SUITE_P(Calls, CallsFromSource, ::testing::ValuesIn(sourceCases));

// The call token is the "(", or the ")" of an empty list; a bad terminator is reported where it stands.
TEST(CallsFromSourceReporting, MessagesStandAtTheCallToken)
{
    auto result = compileBody("string s;\nreturn sqrt(s);");
    ASSERT_EQ(result.messages.size(), 1u);
    EXPECT_EQ(result.messages[0].text, "'sqrt' with wrong datatype, STRING");
    EXPECT_EQ(result.messages[0].line, 4);
    EXPECT_EQ(result.messages[0].position, 11);

    auto empty = compileBody("return mid();");
    ASSERT_FALSE(empty.messages.empty());
    EXPECT_EQ(empty.messages[0].text, "'mid' Wrong number of parameters: Required: 3 given: 0");
    EXPECT_EQ(empty.messages[0].line, 3);
    EXPECT_EQ(empty.messages[0].position, 11);

    auto terminator = compileBody("double d;\nreturn sqrt(d ] );");
    ASSERT_FALSE(terminator.messages.empty());
    EXPECT_EQ(terminator.messages[0].text, "']' Wrong termination of calculation in parameter list");
    EXPECT_EQ(terminator.messages[0].position, 14);
}

// At most 41 arguments: a 42nd gets a message naming the limit, at the comma before it; the rest of the list
// is compiled for its own errors, and the call ends at its closing parenthesis.
TEST(CallsFromSourceReporting, ArgumentListHoldsAtMostFortyOne)
{
    std::string forty = "1";
    for (int k = 1; k < 41; ++k) forty += ", 1";
    auto fits = compileBody("return min_(" + forty + ");");
    EXPECT_EQ(fits.errors(), Texts{});
    EXPECT_EQ(fits.body()[41], "MIN 41 1");
    auto trailingComma = compileBody("return max_(" + forty + ",);");
    EXPECT_EQ(trailingComma.errors(), Texts{});

    for (const char* name : {"min_", "max_"}) {
        auto result = compileBody(std::string("return ") + name + "(" + forty + ", 1, zz, 1);\nint x;\nx = yy;");
        EXPECT_EQ(result.errors(), (Texts{std::string("'") + name + "' Too many parameters: at most 41 are allowed",
                                          "Undeclared identifier zz", "Undeclared identifier yy"}))
            << name;
        ASSERT_FALSE(result.messages.empty());
        EXPECT_EQ(result.messages[0].position, 8 + 4 + 3 * 40 + 1) << name;  // the comma after the 41st
        EXPECT_EQ(result.log.find("Unexpected token"), std::string::npos) << name;
    }
}

// A wrong argument count is reported and the compiler goes on as after any other error: the call leaves its
// row's result type for the enclosing expression, and nothing stops the compilation.
TEST(CallsFromSourceReporting, WrongArgumentCountsLetTheCompileGoOn)
{
    struct Case {
        const char* statement;
        Texts errors;
    } cases[] = {
        {"s = http_basic_auth(\"a\");", {"'http_basic_auth' Wrong number of parameters: Required: 2-3 given: 1"}},
        {"d = round(2.5);", {"'round' Wrong number of parameters: Required: 2 given: 1"}},
        {"d = 1 + sqrt();", {"'sqrt' Wrong number of parameters: Required: 1 given: 0"}},
        {"d = sqrt(1, 2, 3) * 2;", {"'sqrt' Wrong number of parameters: Required: 1 given: 3"}},
        {"s = mid(s);", {"'mid' Wrong number of parameters: Required: 3 given: 1"}},
        {"s = substring(s);", {"'substring' Wrong number of parameters: Required: 3 given: 1",
                                "'substring' with wrong datatypes: STRING, NOT DEFINED, NOT DEFINED"}},
        {"s = _n(\"a\");", {"'_n' Wrong number of parameters: Required: 3-99 given: 1"}},
        {"s = request();", {"'request' Wrong number of parameters: Required: 1-4 given: 0"}},
        {"s = select_file();", {"'select_file' Wrong number of parameters: Required: 1-2 given: 0",
                                 "'select_file' with wrong datatypes: NOT DEFINED, NOT DEFINED"}},
        {"ts = now(1, 2, 3);", {"'now' Wrong number of parameters: Required: 0-1 given: 3"}},
    };
    for (const Case& c : cases) {
        auto result = compileBody(std::string(declarations) + c.statement + "\ni = zz;");
        Texts expected = c.errors;
        expected.push_back("Undeclared identifier zz");
        EXPECT_EQ(result.errors(), expected) << c.statement;
        EXPECT_EQ(result.log.find("exception"), std::string::npos) << c.statement;
        EXPECT_EQ(result.warnings(), Texts{}) << c.statement;
    }
}

// A source that calls a built-in of every family compiles, and the listing names each instruction with
// its operands.
TEST(CallsFromSourceReporting, ListingShowsEveryFamily)
{
    auto result = compileBody(std::string(declarations) +
                                  "d = sqrt(d);\n"
                                  "s = trimleft(s);\n"
                                  "b = regex_match(s, s);\n"
                                  "b = file_exists(s);\n"
                                  "s = http_get(s, s);\n"
                                  "s = create_hash(sha256, s, hexenc);\n"
                                  "s = base32_decode(s);\n"
                                  "i = excel_getcell(i, 1, 2);\n"
                                  "s = _(s, i);\n"
                                  "ts = now(2);\n"
                                  "i = sql_query(s);\n"
                                  "excel_setcell(i, 1, 2, d, s);\n"
                                  "write(i, s);\n",
                              1);
    EXPECT_EQ(result.errors(), Texts{});
    EXPECT_FALSE(result.packageText.empty());
    for (const char* line : {"SQRT          // SQRT", "TRIM 1 ", "REGEX_MATCH ", "FILEINFO 100 1 ", "HTTP_GET 2 ",
                             "GENHASH 0 ", "EXCEL_OP 15 3          // Excel_GetCell", "ZEV_TR 2          // _(...)",
                             "NOW 1 ", "SQL_EXECUTE 0 ", "EXCEL_OP 6 5 5          // Excel_setCell", "WRITE ",
                             "POP 1          // Return value of write never used"})
        EXPECT_NE(result.log.find(line), std::string::npos) << line;
}

}  // namespace

// A whole-number literal that fits in 32 bits is taken where an int is asked (and a long is not): it is
// converted where it lies on the stack. Everything that compiled before compiles to the same code.
TEST(LiteralsWhereAnIntIsAsked, AreConvertedWhereTheyLie)
{
    struct Case {
        const char* statement;
        Code code;
        Texts errors;
    } cases[] = {
        // the last argument of a call
        {"print get_otp_code(s, 0, 37037036);",
         {"LDVARL 0", "LDINT 0", "LDNUM 0", "L2I", "GET_OTP_CODE 3", "PRINT"}, {}},
        // one below the top, and a negative one
        {"print get_otp_code(s, -40000, 5);",
         {"LDVARL 0", "LDNUM 0", "LDNUM 1", "MUL_LI", "LDINT 5", "POP 1", "L2I", "PUSH 1", "GET_OTP_CODE 3", "PRINT"}, {}},
        // a built-in with a rule of its own
        {"print excel_sheetaddress(40000, 2);",
         {"LDNUM 0", "LDINT 2", "POP 1", "L2I", "PUSH 1", "EXCEL_OP 21 2", "PRINT"}, {}},
        // a built-in statement
        {"excel_setcell(1, 40000, 1, \"x\");", {"LDINT 1", "LDNUM 0", "L2I", "LDINT 1", "LDSTR 1", "EXCEL_OP 6 4 3"}, {}},
        {"i = 2147483647 + 0;", {"LDNUM 0", "LDINT 0", "ADD_LI", "STOREL 2"}, {}},
        // what is no such literal stays refused
        {"print get_otp_code(s, 0, l);", {}, {"Expected parameter to be INTEGER, is: LONG"}},
        {"print get_otp_code(s, 0, 2147483648);", {}, {"Expected parameter to be INTEGER, is: LONG"}},
        {"print get_otp_code(s, 0, 40000 + 1);", {}, {"Expected parameter to be INTEGER, is: LONG"}},
        {"excel_setcell(1, l, 1, \"x\");", {}, {"Second argument to excel_setcell did not evaluate to the expected type (row)"}},
        // where a long is taken, the literal stays a long
        {"print abs(40000);", {"LDNUM 0", "ABS", "PRINT"}, {}},
        {"l = 40000;", {"LDNUM 0", "STOREL 1"}, {}},
    };
    for (const Case& c : cases) {
        auto result = compileBody(std::string("string s; long l; int i;\n") + c.statement);
        EXPECT_EQ(result.errors(), c.errors) << c.statement;
        if (c.code.empty()) continue;
        const Code body = result.body();
        // the declarations' code comes first
        ASSERT_GE(body.size(), c.code.size()) << c.statement;
        EXPECT_EQ(Code(body.end() - static_cast<std::ptrdiff_t>(c.code.size()), body.end()), c.code) << c.statement;
    }
}
