// Built-in calls: a call with argument types against the instruction and operands, the type stack after it
// (the result type on top) and the messages in order. The cases are each family's rules and special cases,
// not a copy of the table.
#include <gtest/gtest.h>

#include <set>

#include "builtin_test_support.h"
#include "core/vocabulary.h"

namespace {

using builtintest::applyRule;
using builtintest::countOfArguments;
using builtintest::Texts;
using builtintest::Types;

// Short names let a case read like a signature. Messages carry the full type name, so a case given
// D expects the text DOUBLE.
constexpr var_types I = INTEGER, L = LONG, S = STRING, B = BOOL, D = DOUBLE, DT = DATE, TS = TIMESTAMP, A = ARRAY,
                    J = JSON, C = CONTAINER;

// One call and all it should leave behind. The last two fields have defaults, so most rows stop
// after errors; a row that needs below has to write countOfArguments in front of it to reach that
// field.
struct RuleCase {
    const char* name;
    // Each entry is an instruction with its operands as text. An opcode the decoder has no
    // mnemonic for appears as its number, as #204 does for base32_encode.
    Types arguments;
    Texts code;
    Types stack;  // after the call
    Texts errors;
    // The default is a marker, not a count: applyRule replaces it by the number of types in
    // arguments.
    int32_t count = countOfArguments;
    // Types an enclosing expression left on the stack before the arguments. The call must not take
    // them, so they have to come back at the bottom of stack: round with one INTEGER over a DOUBLE
    // expects {D, D}, the first from below and the second the result.
    Types below = {};
};

// Has to stay in the namespace of RuleCase for GoogleTest to find it. Several rows share a name,
// so the number of types helps to tell them apart.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name << " with " << c.arguments.size() << " types"; }

// Holds no state: applyRule sets up a new compilerState and clears the console output for each
// call, so the cases do not depend on their order.
class CallRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(CallRules, ProduceCodeTypeAndMessages)
{
    const RuleCase& c = GetParam();
    // Pushes below, notes the stack top as the call's base, pushes the arguments and applies the
    // table row. A name without a row does not crash the test: it comes back with empty code and
    // stack and the error "no row for" with the name.
    auto outcome = applyRule(c.name, c.arguments, c.count, c.below);
    EXPECT_EQ(outcome.code, c.code) << c.name;
    // Bottom first, so the last entry is the result type. A refused call such as sign_rsa leaves
    // its arguments here instead.
    EXPECT_EQ(outcome.stack, c.stack) << c.name;
    // Compared as an ordered list and letter for letter, so a changed wording or a changed order
    // of checks in a rule needs the same change in its cases.
    EXPECT_EQ(outcome.errors, c.errors) << c.name;
}

// The message for a call with one fixed number of parameters: count("round", 2, 1) ends in
// "Required: 2 given: 1".
std::string count(const char* name, int required, int given)
{
    // Starting with a std::string makes each + a concatenation; two character pointers cannot be
    // added.
    return std::string("'") + name + "' Wrong number of parameters: Required: " + std::to_string(required) +
           " given: " + std::to_string(given);
}
// The message for calls checked against a minimum and a maximum: range("http_get", 1, 3, 0) ends
// in "Required: 1-3 given: 0". Equal bounds are still written as a range, "2-2" for
// extractcertchainbase64, so count cannot stand in for it there.
std::string range(const char* name, int minimum, int maximum, int given)
{
    return std::string("'") + name + "' Wrong number of parameters: Required: " + std::to_string(minimum) + "-" +
           std::to_string(maximum) + " given: " + std::to_string(given);
}
// Fits only where an INTEGER was given for a STRING; other pairs are spelled out in their rows. It
// must be defined above the tables, because they copy it during static initialisation, which runs
// in the order of definition within the file.
const std::string expectString = "Expected parameter to be STRING, is: INTEGER";

// MIN and MAX carry the argument count and a number that goes with the result type: 1 for INTEGER,
// 2 for LONG, 5 for DOUBLE. So min_ with INTEGER and DATE is MIN 2 2 and leaves LONG. A wrong type
// does not stop a call here: sqrt of a STRING reports it, emits SQRT and leaves DOUBLE. With two
// INTEGERs over a STRING, sqrt drops both arguments and puts its DOUBLE on the STRING, giving {S,
// D}.
const RuleCase numericCases[] = {
    // min_/max_: INTEGER, widened to LONG by LONG and the date types, to DOUBLE by anything else
    {"min_", {}, {"MIN 0 1"}, {I}, {}},
    {"min_", {I, I, I}, {"MIN 3 1"}, {I}, {}},
    {"min_", {I, DT}, {"MIN 2 2"}, {L}, {}},
    {"max_", {I, D}, {"MAX 2 5"}, {D}, {}},
    {"max_", {L, S, TS}, {"MAX 3 5"}, {D}, {}},
    {"max_", {B}, {"MAX 1 5"}, {D}, {}},
    {"sqrt", {S}, {"SQRT"}, {D}, {"'sqrt' with wrong datatype, STRING"}},
    {"abs", {L}, {"ABS"}, {L}, {}},
    {"floor", {D}, {"FLOOR"}, {D}, {}},
    {"fact", {I}, {"FACT"}, {L}, {}},
    {"log10", {I}, {"LOG"}, {D}, {}},
    // mod has its dividend's type; one message naming the first argument's type, whichever failed
    {"mod", {D, I}, {"MOD"}, {D}, {}},
    {"mod", {L, D}, {"MOD"}, {L}, {}},
    {"mod", {I, L}, {"MOD"}, {I}, {}},
    {"mod", {S, I}, {"MOD"}, {I}, {"'mod' with wrong datatype, STRING"}},
    {"mod", {I, S}, {"MOD"}, {I}, {"'mod' with wrong datatype, INTEGER"}},
    // a failed count check is reported and the rule goes on with what lies on the stack
    // after a wrong count the call takes only its own arguments: the enclosing expression's type stays
    {"round", {I}, {"ROUND"}, {D, D}, {count("round", 2, 1)}, countOfArguments, {D}},
    {"sqrt", {I, I}, {"SQRT"}, {S, D}, {count("sqrt", 1, 2)}, countOfArguments, {S}},
    // one message per failing argument, the last first
    {"atan2", {S, B}, {"ATAN2"}, {D}, {"'atan2' with wrong datatype, BOOL", "'atan2' with wrong datatype, STRING"}},
    // a missing argument is no reason to stop: the call leaves its result type
    {"sqrt", {}, {"SQRT"}, {D}, {count("sqrt", 1, 0)}},
    // log10, logln, sin and asin emit before they pop
    {"sin", {}, {"SIN"}, {D}, {count("sin", 1, 0)}},
    {"asin", {}, {"aSin"}, {D}, {count("asin", 1, 0)}},
    {"cos", {}, {"COS"}, {D}, {count("cos", 1, 0)}},
};
INSTANTIATE_TEST_SUITE_P(Numeric, CallRules, ::testing::ValuesIn(numericCases));

// The messages differ in punctuation from rule to rule: left puts a comma after "wrong datatypes",
// between a colon, and length uses the singular. Some calls share an opcode and differ in its
// operand: bytes is LENGTH 1, and the three trims are TRIM 0, 1 and 2. For regex_extract the
// operand is the argument count. substring with one argument takes the three-argument form, since
// only a count of exactly two selects SUBSTR2; it then reports both the count and the types.
const RuleCase textCases[] = {
    {"url_encode", {I}, {"URL_ENCODE"}, {S}, {"'url_encode' with wrong datatypes: INTEGER"}},
    {"length", {S}, {"LENGTH"}, {I}, {}},
    {"bytes", {S}, {"LENGTH 1"}, {I}, {}},
    {"length", {I}, {"LENGTH"}, {I}, {"'length' with wrong datatype, INTEGER"}},
    // forms 3 and 4 name every argument type in source order
    {"left", {S, I}, {"LEFT"}, {S}, {}},
    {"left", {I, S}, {"LEFT"}, {S}, {"'left' with wrong datatypes, INTEGER, STRING"}},
    {"mid", {S, I, D}, {"MID"}, {S}, {}},
    {"between", {S, S, I}, {"BETWEEN"}, {S}, {}},
    {"between", {S, I, J}, {"BETWEEN"}, {S}, {"'between' with wrong datatypes: STRING, INTEGER, JSON"}},
    {"pos", {S, S}, {"POS"}, {I}, {}},
    // substring: two arguments run to the end without a count check, any other count needs three
    {"substring", {S, I}, {"SUBSTR2"}, {S}, {}},
    {"substring", {S, I, L}, {"SUBSTR"}, {S}, {}},
    {"substring", {S, S}, {"SUBSTR2"}, {S}, {"'substring' with wrong datatypes: STRING, STRING"}},
    // a missing argument counts as NOT DEFINED; the enclosing expression's types stay where they are
    {"substring",
     {S},
     {"SUBSTR"},
     {I, I, S},
     {count("substring", 3, 1), "'substring' with wrong datatypes: STRING, NOT DEFINED, NOT DEFINED"},
     countOfArguments,
     {I, I}},
    // the replacement must have the type of the text
    {"substitute", {S, S, S}, {"SUBSTITUTE"}, {S}, {}},
    {"substitute", {S, S, I}, {"SUBSTITUTE"}, {S}, {"'substitute' with wrong datatypes: STRING, STRING, INTEGER"}},
    // eval makes every value with a text form a text first
    {"eval", {L}, {"L2A", "EVAL"}, {S}, {}},
    {"eval", {B}, {"I2A", "EVAL"}, {S}, {}},
    {"eval", {TS}, {"TS2A", "EVAL"}, {S}, {}},
    {"eval", {C}, {"EVAL"}, {S}, {}},
    {"eval", {J}, {"EVAL"}, {S}, {"'eval' with wrong datatypes: JSON"}},
    // format: no count check, only the first argument is tested
    {"format",
     {},
     {"FORMAT 0"},
     {S},
     {"Format needs a format string, and optional paramters", "First argument of FORMAT must be a string"}},
    {"format", {S, I, J}, {"FORMAT 3"}, {S}, {}},
    {"format", {I, S}, {"FORMAT 2"}, {S}, {"First argument of FORMAT must be a string"}},
    {"char", {J}, {"nxCHAR"}, {S}, {}},
    {"ascii", {S}, {"ASCII"}, {I}, {}},
    {"lower", {I}, {"LOWER"}, {S}, {"'lower' with wrong datatype: INTEGER"}},
    {"trimboth", {S}, {"TRIM 0"}, {S}, {}},
    {"trimleft", {S}, {"TRIM 1"}, {S}, {}},
    {"trimright", {S}, {"TRIM 2"}, {S}, {}},
    {"explode", {S, S}, {"EXPLODE"}, {A}, {}},
    {"implode", {S, A}, {"IMPLODE"}, {S}, {}},
    {"getvalue", {S, D}, {"GETVALUE"}, {S}, {}},
    {"regex_match", {I, S}, {"REGEX_MATCH"}, {B}, {expectString}},
    {"regex_extract", {S, S}, {"REGEX_EXTRACT 2"}, {A}, {}},
    {"regex_extract", {S, S, I}, {"REGEX_EXTRACT 3"}, {A}, {expectString}},
    {"regex_replace", {S, I, I}, {"REGEX_REPLACE"}, {S}, {expectString, expectString}},
};
INSTANTIATE_TEST_SUITE_P(Text, CallRules, ::testing::ValuesIn(textCases));

// The first operand of FILEINFO selects the request and the second is the argument count, so
// list_files is FILEINFO 102 2. Where a call takes a path or a reference, the argument's type
// picks the request: file_size is 1 for a STRING and 2 for an INTEGER, modified_date 5 and 6.
// list_files reports its last argument first, while write names both types in one message, in
// source order. systemcommand without arguments collects three messages and still emits EXECSYS 0.
const RuleCase fileCases[] = {
    {"open", {S, S}, {"OPEN_FILE"}, {I}, {}},
    {"open_zip", {S}, {"ZIPFUNCTION 0"}, {S}, {}},
    {"read", {I}, {"READ"}, {S}, {}},
    {"readline", {I}, {"READ 0"}, {S}, {}},
    {"write", {I, S}, {"WRITE"}, {B}, {}},
    {"write", {S, I}, {"WRITE"}, {B}, {"'write' with wrong datatypes, STRING, INTEGER"}},
    {"file_exists", {S}, {"FILEINFO 100 1"}, {B}, {}},
    {"directory_exists", {I}, {"FILEINFO 101 1"}, {B}, {"'directory_exists' with wrong datatype: INTEGER"}},
    {"list_files", {S, I}, {"FILEINFO 102 2"}, {S}, {}},
    {"list_files", {I, S}, {"FILEINFO 102 2"}, {S}, {"Expected parameter to be INTEGER, is: STRING", expectString}},
    {"temporary_directory", {}, {"FILEINFO 50 0"}, {S}, {}},
    {"applicationsupport_directory", {}, {"FILEINFO 54 0"}, {S}, {}},
    // a text names a file by path, anything else is an open-file reference
    {"file_size", {S}, {"FILEINFO 1 1"}, {L}, {}},
    {"file_size", {I}, {"FILEINFO 2 1"}, {L}, {}},
    {"modified_date", {S}, {"FILEINFO 5 1"}, {TS}, {}},
    {"modified_date", {D}, {"FILEINFO 6 1"}, {TS}, {}},
    {"move_file", {S, S}, {"FILEMOVE"}, {S}, {}},
    {"systemcommand",
     {},
     {"EXECSYS 0"},
     {S},
     {"SystemCommand needs at least the command", range("systemcommand", 1, 3, 0), "Parameters must be string type"}},
    {"systemcommand", {S, I}, {"EXECSYS 2"}, {S}, {}},
    {"markdown2html", {S}, {"MARKDOWN2HTML 0 1"}, {S}, {}},
    {"mdsnippet", {S, I, J}, {"MARKDOWN2HTML 1 3"}, {S}, {}},
    {"get_imagesize", {C}, {"GET_IMAGESIZE"}, {S}, {}},
    {"get_imagesize", {I}, {"GET_IMAGESIZE"}, {S}, {"'get_imagesize' with wrong datatype: INTEGER"}},
    // CLOSE_FILE leaves no value: in an expression it is refused, and nothing is compiled
    {"close",
     {I},
     {},
     {I},
     {"close cannot be used inside an expression - close the file with the statement close(file);"}},
};
INSTANTIATE_TEST_SUITE_P(Files, CallRules, ::testing::ValuesIn(fileCases));

// The query calls return an INTEGER and use operand 0; executesql and executemysql return a STRING
// and use operand 1 followed by the argument count. mysql_connect with four STRINGs reports the
// count alone, as each type present is right; a fifth that is an INTEGER fails its type instead.
// The HTTP opcodes carry the argument count. http_delete tests its first argument's type only, so
// an INTEGER in third place passes. With no arguments http_get gives three messages in a fixed
// order: the missing URL, the range, then the first argument.
const RuleCase networkCases[] = {
    {"sql_query", {S}, {"SQL_EXECUTE 0"}, {I}, {}},
    {"executesql", {S, S}, {"SQL_EXECUTE 1 2"}, {S}, {}},
    {"sql_getrow", {I, I}, {"SQL_GETROW"}, {A}, {}},
    {"sql_getcolumncount", {I}, {"SQL_GETPAR 1"}, {I}, {}},
    {"sql_close", {I}, {"SQL_SETPAR 0"}, {I}, {}},
    // as many types are tested as were compiled
    {"mysql_connect", {S, S, S, S}, {"MYSQL_CONNECT 0"}, {I}, {count("mysql_connect", 5, 4)}},
    {"mysql_connect", {S, S, S, S, I}, {"MYSQL_CONNECT 0"}, {I}, {expectString}},
    {"executemysql", {I, S}, {"MYSQL_EXECUTE 1 2"}, {S}, {}},
    {"executemysql",
     {S, I},
     {"MYSQL_EXECUTE 1 2"},
     {S},
     {expectString, "MYSQL need connection-id as first parameter, as type int"}},
    {"mysql_query", {I, S}, {"MYSQL_EXECUTE 0"}, {I}, {}},
    {"mysql_getrow", {I}, {"MYSQL_GETROW"}, {A}, {}},
    {"mysql_getrowcount", {I}, {"MYSQL_GETPAR 0"}, {I}, {}},
    {"http_get",
     {},
     {"HTTP_GET 0"},
     {S},
     {"HTTP_GET needs at least an UTL", range("http_get", 1, 3, 0), "First argument of HTTP_GET must be a string"}},
    {"http_post", {S}, {"HTTP_POST 1"}, {S}, {range("http_post", 2, 4, 1)}},
    {"http_delete", {S, S, I}, {"HTTP_DELETE 3"}, {S}, {}},
    {"http_delete", {I, S}, {"HTTP_DELETE 2"}, {S}, {"First argument of HTTP_DELETE must be a string"}},
    {"http_put", {I, S}, {"HTTP_PUT 2"}, {S}, {"First argument of HTTP_PUT must be a string"}},
    {"http_patch", {}, {"HTTP_PATCH 0"}, {S},
     {"HTTP_PATCH needs at least an URL and some data", range("http_patch", 2, 4, 0),
      "First argument of HTTP_PATCH must be a string"}},
    {"http_basic_auth", {S, S}, {"HTTP_BASIC_AUTH 2"}, {S}, {}},
    {"send_email", {J}, {"SENDEMAIL"}, {S}, {}},
    {"send_email", {S}, {"SENDEMAIL"}, {S}, {"'send_email' with wrong datatype, should be JSON: STRING"}},
};
INSTANTIATE_TEST_SUITE_P(Network, CallRules, ::testing::ValuesIn(networkCases));

// The first operand tells calls with the same opcode apart: GENHASH 0 is create_hash and 1
// create_hmac, SIGNDATA 1 to 3 are the two signing calls and the certificate chain, with the
// argument count behind. The order of messages depends on the rule: create_hash reports its second
// argument before its first, signwithcert the first before the second. A CONTAINER is accepted as
// second argument by signwithcert but not by signwithsecret. generate_otp_secret takes no
// arguments, yet one that is given is removed from the stack, so only the STRING result remains.
const RuleCase cryptoCases[] = {
    {"create_hash", {I, S, I}, {"GENHASH 0"}, {S}, {}},
    {"create_hash",
     {S, I, I},
     {"GENHASH 0"},
     {S},
     {expectString, "Expected parameter to be INTEGER, is: STRING"}},
    {"create_hmac", {I, S, S, I}, {"GENHASH 1"}, {S}, {}},
    // GENHASH 2 to 5 do nothing in the machine: refused, nothing compiled, the arguments stay
    {"verify_rsa", {I, S, S, S, I}, {}, {I, S, S, S, I}, {"verify_rsa is not yet implemented"}},
    {"sign_rsa", {I, S, S, I}, {}, {I, S, S, I}, {"sign_rsa is not yet implemented"}},
    {"create_key", {S, I}, {}, {S, I}, {"create_key is not yet implemented"}},
    {"create_iv", {S, I}, {}, {S, I}, {"create_iv is not yet implemented"}},
    {"pem_from_p12", {S}, {}, {S}, {"pem_from_p12 is not yet implemented"}},
    {"encrypt", {I, S, S, I}, {"ENCRYPT 0"}, {S}, {}},
    {"decrypt", {I, S, S, I}, {"DECRYPT 0"}, {S}, {}},
    {"signwithcert", {S, C}, {"SIGNDATA 1 2"}, {S}, {}},
    {"signwithcert",
     {I, I},
     {"SIGNDATA 1 2"},
     {S},
     {"First argument of signWithCert must be a string", "Second argument of signWithCert must be a string or a container"}},
    {"signwithsecret", {S, S, I}, {"SIGNDATA 2 3"}, {S}, {}},
    {"signwithsecret", {S, C}, {"SIGNDATA 2 2"}, {S}, {"Second argument of signWithSecret must be a string"}},
    {"extractcertchainbase64", {C, S}, {"SIGNDATA 3 2"}, {A}, {}},
    {"extractcertchainbase64", {S}, {"SIGNDATA 3 1"}, {C, A}, {range("extractcertchainbase64", 2, 2, 1)},
     countOfArguments, {C}},
    {"extractcertchainbase64",
     {I, I},
     {"SIGNDATA 3 2"},
     {A},
     {"First argument of ExtractCertChainBase64 must be a string or a container",
      "Second argument of ExtractCertChainBase64 (password) must be a string"}},
    {"base64_encode", {S, I}, {"BASE64_ENCODE 2"}, {S}, {}},
    {"base64_encode", {S}, {"BASE64_ENCODE 1"}, {S}, {}},
    {"base32_encode", {S}, {"#204"}, {S}, {}},
    {"base32_decode", {S}, {"#205"}, {S}, {}},
    {"generate_otp_secret", {I}, {"GENOTPSECRET"}, {S}, {count("generate_otp_secret", 0, 1)}},
    {"get_otp_code", {S, I, I}, {"GET_OTP_CODE 3"}, {S}, {}},
    {"get_otp_code", {S, S}, {"GET_OTP_CODE 2"}, {S}, {"Expected parameter to be INTEGER, is: STRING"}},
    {"check_otp_code", {S, S, I}, {"VERIFY_OTP_CODE 3"}, {B}, {}},
};
INSTANTIATE_TEST_SUITE_P(Crypto, CallRules, ::testing::ValuesIn(cryptoCases));

// All these calls share EXCEL_OP: the first operand is the operation, the second the argument
// count. The result type depends on the operation, so INTEGER, STRING, ARRAY and JSON all occur.
// Parameters are matched exactly: a LONG is refused where excel_getcell wants an INTEGER.
// excel_sheetaddress with three INTEGERs fails because an odd count needs a STRING first, while
// four pass. With one argument the missing one reads as NOT DEFINED; the INTEGER from below is not
// taken for it and stays under the STRING result.
const RuleCase spreadsheetCases[] = {
    {"excel_open", {S, S}, {"EXCEL_OP 0 2"}, {I}, {}},
    {"excel_create", {S}, {"EXCEL_OP 1 1"}, {I}, {}},
    {"excel_create", {S, S, I}, {"EXCEL_OP 1 3"}, {I}, {"Expected parameter to be BOOL, is: INTEGER"}},
    {"excel_add_worksheet", {I, S}, {"EXCEL_OP 4 2"}, {I}, {}},
    {"excel_getstyleoptions", {I, S}, {"EXCEL_OP 11 2"}, {J}, {}},
    {"excel_liststyles", {I}, {"EXCEL_OP 12 1"}, {A}, {}},
    {"excel_getcell", {I, I, I}, {"EXCEL_OP 15 3"}, {S}, {}},
    {"excel_getcell", {I, L, I}, {"EXCEL_OP 15 3"}, {S}, {"Expected parameter to be INTEGER, is: LONG"}},
    {"excel_getrows", {I, I, I, I}, {"EXCEL_OP 16 4"}, {A}, {}},
    {"excel_getcolumns", {I, I, S}, {"EXCEL_OP 17 3"}, {A}, {"Expected parameter to be INTEGER, is: STRING"}},
    {"excel_getsheetid", {I, S}, {"EXCEL_OP 18 2"}, {I}, {}},
    {"excel_getsheetid", {I, I}, {"EXCEL_OP 18 2"}, {I}, {}},
    {"excel_getsheetid", {I, D}, {"EXCEL_OP 18 2"}, {I}, {"Expected parameter to be INTEGER or STRING, is: DOUBLE"}},
    {"excel_getsheetname", {I}, {"EXCEL_OP 20 1"}, {S}, {}},
    // sheetaddress: an odd count starts with the sheet's name
    {"excel_sheetaddress", {I, I}, {"EXCEL_OP 21 2"}, {S}, {}},
    {"excel_sheetaddress", {S, I, I}, {"EXCEL_OP 21 3"}, {S}, {}},
    {"excel_sheetaddress", {I, I, I}, {"EXCEL_OP 21 3"}, {S}, {expectString}},
    {"excel_sheetaddress", {I, I, I, I}, {"EXCEL_OP 21 4"}, {S}, {}},
    {"excel_sheetaddress", {S, I, I, I, I}, {"EXCEL_OP 21 5"}, {S}, {}},
    {"excel_sheetaddress", {I}, {"EXCEL_OP 21 1"}, {I, S},
     {range("excel_sheetaddress", 2, 5, 1), "Expected parameter to be INTEGER, is: NOT DEFINED"}, countOfArguments, {I}},
    {"excel_getcellstyle", {I, I, I}, {"EXCEL_OP 26 3"}, {S}, {}},
    {"excel_getcellformula", {I, I, I}, {"EXCEL_OP 34 3"}, {S}, {}},
    {"excel_addimage", {I, C}, {"EXCEL_OP 36 2"}, {I}, {}},
    {"excel_addimage", {I, I}, {"EXCEL_OP 36 2"}, {I}, {"Expected parameter to be STRING or CONTAINER, is: INTEGER"}},
    {"excel_counttables", {I}, {"EXCEL_OP 39 1"}, {I}, {}},
};
INSTANTIATE_TEST_SUITE_P(Spreadsheet, CallRules, ::testing::ValuesIn(spreadsheetCases));

// A translation call with wrong arguments has empty code but still {S} on the stack, so both must
// be checked: _n with a DOUBLE count emits nothing and leaves STRING. By contrast confirm and
// request report a wrong type and emit their instruction anyway, the last argument's message
// first. SELECTFILEFOLDER has the argument count first and then 1 for a file or 0 for a directory.
// now without an argument has no operand at all, not a 0. Escaped bytes in a message are part of
// the expected text.
const RuleCase dialogCases[] = {
    {"_", {S, J}, {"ZEV_TR 2"}, {S}, {}},
    // the translation rules emit nothing after their own message; the enclosing expression gets their type
    {"_", {I}, {}, {S}, {"_(text) first parameter must be string type"}},
    {"_", {}, {}, {S}, {"_(text) first parameter must be string type"}},
    {"_n", {S, S, L}, {"ZEV_TRN 3"}, {S}, {}},
    {"_n", {S, S, I, J}, {"ZEV_TRN 4"}, {S}, {}},
    {"_n", {S, S, D}, {}, {S}, {"Wrong types in call to _n(string singular, string plural, int count)"}},
    {"_n", {S, S}, {}, {S}, {range("_n", 3, 99, 2)}},
    {"zev_clear_translation", {}, {"ZEV_CLEARTRANS 0"}, {S}, {}},
    {"zev_clear_translation",
     {I},
     {},
     {S},
     {count("zev_clear_translation", 0, 1), "ZEV_Clear_Translation has no parameters"}},
    {"zev_updatepot", {S}, {"ZEV_UPDATEPOT 1"}, {S}, {}},
    {"zev_updatepot", {I}, {}, {S}, {"ZEV_UpdatePOT should have only one parameter - Path"}},
    {"zev_load_translationpo", {C}, {"ZEV_LOADPO 1"}, {S}, {}},
    {"zev_load_translationpo", {S}, {"ZEV_LOADPO 1"}, {S}, {}},
    {"zev_load_translationpo",
     {I},
     {},
     {S},
     {"ZEV_Load_TranslationPO should have only one parameter - Container |\xC2\xA0path | poText"}},
    {"confirm", {S, I}, {"CONFIRM 2"}, {B}, {"'confirm' with wrong datatype, INTEGER"}},
    {"request", {B, S, I}, {"REQUEST 3"}, {S},
     {"'request' with wrong datatype, INTEGER", "'request' with wrong datatype, BOOL"}},
    {"select_file", {S}, {"SELECTFILEFOLDER 1 1"}, {S}, {}},
    {"select_file", {I}, {"SELECTFILEFOLDER 1 1"}, {S}, {"'select_file' with wrong datatype: INTEGER"}},
    {"select_directory", {S, S}, {"SELECTFILEFOLDER 2 0"}, {S}, {}},
    {"select_directory", {S, I}, {"SELECTFILEFOLDER 2 0"}, {S}, {"'select_directory' with wrong datatypes: STRING, INTEGER"}},
    {"save_file_dialogue", {S}, {"SAVE_FILE_DIA 1"}, {S}, {}},
    {"save_file_dialogue", {S, S, S}, {"SAVE_FILE_DIA 3"}, {S}, {}},
    {"save_file_dialogue",
     {S, S, I},
     {"SAVE_FILE_DIA 3"},
     {S},
     {"'save_file_dialogue' with wrong datatypes: STRING, STRING, INTEGER"}},
    {"now", {}, {"NOW"}, {TS}, {}},
    {"now", {I}, {"NOW 1"}, {TS}, {}},
    {"now", {D}, {"NOW 1"}, {TS}, {}},
    {"now", {S}, {"NOW 1"}, {TS}, {"'now' with wrong datatype, shoild be int or float: STRING"}},
    {"usec", {}, {"USEC"}, {L}, {}},
};
INSTANTIATE_TEST_SUITE_P(Dialogs, CallRules, ::testing::ValuesIn(dialogCases));

// Every message of a call is reported at the call token.
TEST(CallRulesReporting, MessagesStandAtTheCallToken)
{
    // A STRING in the right number of arguments breaks one rule only, so a single message is
    // expected.
    auto outcome = applyRule("sqrt", {S});
    auto messages = zevtest::parseMessages(outcome.log);
    // ASSERT ends the test here if the list is empty; the next lines would otherwise read past its
    // end.
    ASSERT_EQ(messages.size(), 1u);
    // 3 and 7 are the line and position that applyRule gives the call token, so they change
    // together with that helper.
    EXPECT_EQ(messages[0].line, 3);
    EXPECT_EQ(messages[0].position, 7);
}

// The listing comment follows the instruction; min_ and max_ name their result type in it.
TEST(CallRulesReporting, ListingCommentsFollowTheInstruction)
{
    // The last argument is the debug level; 1 asks for the listing, which goes into the same log
    // as the messages. The marker and the empty list in front of it are the defaults, written out
    // to reach it.
    auto maxOutcome = applyRule("max_", {I, D}, countOfArguments, {}, 1);
    // Instruction, spacing and comment are matched as one piece: 2 is the argument count and 5
    // goes with DOUBLE, the type named at the end.
    EXPECT_NE(maxOutcome.log.find("MAX 2 5          // MAX n=2 -> DOUBLE"), std::string::npos) << maxOutcome.log;
    auto name = applyRule("excel_getsheetname", {I}, countOfArguments, {}, 1);
    // This row has no listing comment, and then not even the comment sign may be printed.
    EXPECT_EQ(name.log.find("//"), std::string::npos) << name.log;
    auto cell = applyRule("excel_getcell", {I, I, I}, countOfArguments, {}, 1);
    EXPECT_NE(cell.log.find("EXCEL_OP 15 3          // Excel_GetCell"), std::string::npos) << cell.log;
}

// A row is reachable only under a name the lexer makes a built-in token, and under one name only; the
// vocabulary names that nothing compiles have none.
TEST(CallRulesReporting, RowsAreReachableByTheirNames)
{
    // Declared outside both loops so that a name used in two families is caught as well. It holds
    // views, not copies, so the text of the names must stay alive until the loops end.
    std::set<std::string_view> seen;
    // The families are listed by hand: a new one has to be added here, or its rows go unchecked.
    for (auto family : {numericBuiltinCalls, textBuiltinCalls, fileBuiltinCalls, networkBuiltinCalls,
                        cryptoBuiltinCalls, spreadsheetBuiltinCalls, dialogBuiltinCalls}) {
        for (const BuiltinCallRow& row : family()) {
            // insert returns false in second when the name was there already, so this fails at the
            // second row of that name.
            EXPECT_TRUE(seen.insert(row.name).second) << row.name;
            // A name not in the vocabulary gives a count of 0 and fails here, even if its rule
            // works when applyRule calls it directly.
            EXPECT_TRUE(builtinFunctionNames.count(row.name)) << row.name;
        }
    }
    // The lookup must return a null pointer for these; applyRule relies on the same answer to
    // report a name without a row. Giving one of them a row makes this fail until its name is
    // taken out of the list.
    for (const char* name : {"patterncount", "absolute_path", "find", "node_exists", "remove_node", "node_isarray",
                             "node_isobject", "findinarray", "getjsonarray", "create_httpform", "add_httpform_object",
                             "list_httpform_objects", "get_httpform_object", "connect_imap", "set_imap_folder",
                             "excel_gettableinfo", "excel_settableoptions", "alert", "close_zip",
                             "container_loadfile", "excel_setcell", "excel_close"})
        EXPECT_EQ(findBuiltinCallRow(name), nullptr) << name;
}

}  // namespace
