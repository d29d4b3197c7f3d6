// Values that keyed reads, text relations, throws and array stores give, compiled and run, and from a package
// compiled by an older compiler. Each case runs after code that leaves other values (a text above all) in the
// stack slots its result passes through, so a result that kept a field of its slot would show it.
#include "../support/file_helpers.h"
#include "compiled_program.h"

namespace {

using ValueResultsTest = MachineTest;

struct StatementCase {
    const char* statements;  // run after the locals below are set
    const char* result;      // a text expression returned
    const char* expected;
};

// The function of case k; appended, not concatenated: GCC 12 warns wrongly on "c" + a temporary text.
std::string caseName(size_t k) {
    std::string name = "c";
    name += std::to_string(k);
    return name;
}

// One function per case: the locals, a text left in the slots, then the case.
std::string caseFunctions(const StatementCase* cases, size_t count) {
    std::string source = "package values;\n";
    for (size_t k = 0; k < count; ++k) {
        source += "function " + caseName(k) + "()\n";
        source += "  array int ai; array float af; array long al; array bool ab; array string as;\n";
        source += "  array int ints = {1, 2};\n";
        source += "  int k; double x; long l; bool b; string s;\n";
        source += "  s = \"leftover-text\" + \"-and-more\";\n";
        source += "  ai[\"a\"] = 5; af[\"a\"] = 1.5; al[\"a\"] = 10000000000; ab[\"a\"] = false; as[\"a\"] = \"A\";\n";
        source += std::string("  ") + cases[k].statements + "\n";
        source += std::string("  s = ") + cases[k].result + ";\n  return s;\nend\n";
    }
    return source;
}

void expectCases(const StatementCase* cases, size_t count) {
    const int32_t p = compileAndPlace(caseFunctions(cases, count));
    for (size_t k = 0; k < count; ++k) {
        const RuntimeValue result = callPlaced(p, caseName(k));
        EXPECT_EQ(result.text, cases[k].expected) << cases[k].statements << " / " << cases[k].result;
    }
}

TEST_F(ValueResultsTest, AMissingKeyReadsItsMarkInEveryPlace) {
    const StatementCase cases[] = {
        {"k = ai[\"zz\"];", "string(k)", "-1"},
        {"x = af[\"zz\"];", "string(x)", "-1.000000"},
        {"l = al[\"zz\"];", "string(l)", "-1"},
        {"b = ab[\"zz\"];", "string(b)", "T"},
        {"s = as[\"zz\"];", "s", "-"},
        {"k = ai[\"zz\"] + 1;", "string(k)", "0"},
        {"x = af[\"zz\"] * 2.0;", "string(x)", "-2.000000"},
        {"k = 0;", "string(ai[\"zz\"])", "-1"},
        {"k = 0;", "string(af[\"zz\"])", "-1.000000"},
        // an existing key reads as before
        {"k = ai[\"a\"];", "string(k)", "5"},
        {"x = af[\"a\"];", "string(x)", "1.500000"},
        {"l = al[\"a\"];", "string(l)", "10000000000"},
        {"s = as[\"a\"];", "s", "A"},
    };
    expectCases(cases, std::size(cases));

    // Returned straight: the function's result is the mark, of the element type.
    const int32_t p = compileAndPlace(R"(package returned;
function r_int()
  array int ai; string s;
  s = "leftover-text";
  ai["a"] = 5;
  return ai["zz"];
end
function r_float()
  array float af; string s;
  s = "leftover-text";
  af["a"] = 1.5;
  return af["zz"];
end
function r_long()
  array long al; string s;
  s = "leftover-text";
  al["a"] = 7;
  return al["zz"];
end
function r_present()
  array int ai; string s;
  s = "leftover-text";
  ai["a"] = 5;
  return ai["a"];
end
)");
    struct ReturnCase {
        const char* function;
        var_types type;
        int64_t number;  // the field of the type
    };
    const ReturnCase returns[] = {{"r_int", INTEGER, -1}, {"r_float", DOUBLE, -1}, {"r_long", LONG, -1}, {"r_present", INTEGER, 5}};
    for (const ReturnCase& c : returns) {
        const RuntimeValue result = callPlaced(p, c.function);
        EXPECT_EQ(result.type, c.type) << c.function << ": " << result.text;
        const int64_t number = c.type == INTEGER ? result.intValue
                               : c.type == LONG  ? result.longValue
                                                 : static_cast<int64_t>(result.doubleValue);
        EXPECT_EQ(number, c.number) << c.function;
    }
}

// Exactly one of <, == and > holds for two texts, stored into a flag as in a test; where the collation calls
// them equal, their bytes decide.
TEST_F(ValueResultsTest, TextRelationsAgreeForTextsTheCollationCallsEqual) {
    const int32_t p = compileAndPlace(R"zev(package relations;
function relations(string a, string b)
  string s; bool held;
  s = "";
  if (a == b) then
    s = s + "==";
  endif
  if (a != b) then
    s = s + "!=";
  endif
  if (a < b) then
    s = s + "<";
  endif
  if (a > b) then
    s = s + ">";
  endif
  if (a <= b) then
    s = s + "<=";
  endif
  if (a >= b) then
    s = s + ">=";
  endif
  held = a < b;
  s = s + "|" + string(held);
  held = a >= b;
  s = s + string(held);
  held = a == b;
  s = s + string(held);
  return s;
end
function sorted(string a, string b, string c)
  array string t;
  t[] = a;
  t[] = b;
  t[] = c;
  sort_array(t);
  return implode(",", t);
end
function sorted_down(string a, string b, string c)
  array string t; array int n = {1, 2, 3};
  t[] = a;
  t[] = b;
  t[] = c;
  sort_array(>t, n);
  return implode(",", t) + "/" + implode(",", n);
end
)zev");
    const std::string composed = "\xC3\xA9";     // é
    const std::string decomposed = "e\xCC\x81";  // e and a combining acute accent
    struct Case {
        std::string a, b, expected;
    };
    const std::vector<Case> cases = {
        {"\xC3\x84" "b", "\xC3\xA4" "b", "!=<<=|TFF"},  // Äb against äb: the collation ties, the bytes decide
        {"\xC3\xA4" "b", "\xC3\x84" "b", "!=>>=|FTF"},
        {composed, decomposed, "!=>>=|FTF"},
        {decomposed, composed, "!=<<=|TFF"},
        {"Z\xC3\xBCrich", "Z\xC3\x9CRICH", "!=>>=|FTF"},
        {"Z\xC3\xBCrich", "Z\xC3\xBCrich", "==<=>=|FTT"},
        {"\xC3\x84" "b", "\xC3\x84" "b", "==<=>=|FTT"},
        // the collation's order and the ASCII bytes stay
        {"\xC3\xA4pfel", "Birne", "!=<<=|TFF"},
        {"Birne", "\xC3\xA4pfel", "!=>>=|FTF"},
        {"Zurich", "ZURICH", "!=>>=|FTF"},
        {"apple", "Banana", "!=>>=|FTF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(callPlaced(p, "relations", {textValue(c.a), textValue(c.b)}).text, c.expected) << c.a << " " << c.b;

    // Sorts use the same order, whatever order the rows come in.
    const std::string upper = "\xC3\x84" "b", lower = "\xC3\xA4" "b";
    const std::string ascending = upper + "," + lower + "," + lower;
    EXPECT_EQ(callPlaced(p, "sorted", {textValue(lower), textValue(upper), textValue(lower)}).text, ascending);
    EXPECT_EQ(callPlaced(p, "sorted", {textValue(lower), textValue(lower), textValue(upper)}).text, ascending);
    EXPECT_EQ(callPlaced(p, "sorted_down", {textValue(upper), textValue(lower), textValue("a")}).text,
              lower + "," + upper + ",a/2,1,3");
}

// A thrown flag, date or time is its string() text, never the text an earlier value left in its slot.
TEST_F(ValueResultsTest, AThrownScalarIsTheTextStringGivesIt) {
    struct ThrowCase {
        const char* expression;
        const char* expected;  // nullptr: the text string() of the expression gives
    };
    const ThrowCase cases[] = {
        {"b", "T"},
        {"length(s) > 3", "T"},
        {"length(s) < 3", "F"},
        {"true", "T"},
        {"false", "F"},
        {"t", "10:30:15"},
        {"d", nullptr},
        {"ts", nullptr},
        {"s", "secret-text-abc"},
        {"42", "42"},
    };
    std::string source = "package throws;\n";
    for (size_t k = 0; k < std::size(cases); ++k) {
        const std::string name = caseName(k);
        source += "function " + name + "()\n  string s; bool b; time t; date d; timestamp ts;\n";
        source += "  s = \"secret-text-abc\";\n  b = length(s) > 3;\n  t = !10:30:15!;\n  d = !2020-01-02!;\n";
        source += "  ts = !2020-01-02T03:04:05!;\n";
        source += std::string("  try\n    throw ") + cases[k].expression + ";\n  catch\n";
        source += "    return between(last_error, \"Thrown in: " + name + ":\", \"\\n\") + \"|\" + string(" +
                  cases[k].expression + ");\n  endtry\nend\n";
    }
    source += "function uncaught()\n  string s; bool b;\n  s = \"secret-text-abc\";\n  b = length(s) > 3;\n  throw b;\nend\n";
    const int32_t p = compileAndPlace(source);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const std::string result = callPlaced(p, caseName(k)).text;
        const size_t bar = result.find('|');
        ASSERT_NE(bar, std::string::npos) << result;
        const std::string thrown = result.substr(0, bar);
        EXPECT_EQ(thrown, result.substr(bar + 1)) << cases[k].expression;
        if (cases[k].expected != nullptr) {
            EXPECT_EQ(thrown, cases[k].expected) << cases[k].expression;
        }
    }
    const RuntimeValue uncaught = callPlaced(p, "uncaught");
    EXPECT_EQ(uncaught.text.rfind("ERROR - Exception: Thrown in: uncaught:T\n(pc:", 0), 0u) << uncaught.text;
}

// An array stored into a number array converts each element as a scalar store into it does.
TEST_F(ValueResultsTest, NumberArraysStoredFromAnotherArrayConvertItsElements) {
    const StatementCase cases[] = {
        {"ai = explode(\",\", \"5,2,9\");", "string(ai[1] + ai[2])", "7"},
        {"ai = explode(\",\", \"5,2,9\");", "string(ai[1] == 5)", "T"},
        {"ai = explode(\",\", \"5,2,9\"); sort_array(ai);", "implode(\"/\", ai)", "2/5/9"},
        {"ai = explode(\",\", \"5,2,9\"); k = ai[3];", "string(k)", "9"},
        {"ai = explode(\",\", \"2.5,x,-4\");", "implode(\"/\", ai)", "2/0/-4"},
        {"af = explode(\",\", \"2.5,1.25\");", "string(af[1] + af[2])", "3.750000"},
        {"af = explode(\",\", \"2.5,1.25\"); sort_array(af);", "implode(\"/\", af)", "1.250000/2.500000"},
        {"al = explode(\",\", \"10000000000,1\");", "string(al[1] + al[2])", "10000000001"},
        {"ab = explode(\",\", \"1,0\");", "implode(\"/\", ab)", "T/F"},
        {"af = ints;", "string(af[1] + af[2])", "3.000000"},
        {"al = ints;", "string(al[1] + al[2])", "3"},
        // keys stay with their elements
        {"as[\"b\"] = \"7\"; ai = as;", "string(ai[\"b\"]) + \"/\" + string(ai[\"a\"]) + \"/\" + string(sizeof(ai))", "7/0/2"},
        // text arrays keep the texts as they are
        {"as = explode(\",\", \"5,2.50\");", "as[2] + \"/\" + implode(\"/\", as)", "2.50/5/2.50"},
    };
    expectCases(cases, std::size(cases));
}

TEST_F(ValueResultsTest, APackageCompiledByAnOlderCompilerGivesTheseValues) {
    int32_t package = installStoredPackage("tests/vm/stored_value_reads.Lunq", "storedvaluereads");
    ASSERT_GE(package, 0);
    const auto run = [&](const char* function, const std::vector<RuntimeValue>& arguments = {}) {
        return runInstalled(package, placedFunction(package, function), arguments);
    };
    EXPECT_EQ(run("missing_keys").text, "-1/-1.000000/-1/5");
    const RuntimeValue returned = run("missing_key_returned");
    EXPECT_EQ(returned.type, INTEGER) << returned.text;
    EXPECT_EQ(returned.intValue, -1);
    EXPECT_EQ(run("relations", {textValue("\xC3\x84" "b"), textValue("\xC3\xA4" "b")}).text, "!=<<=");
    EXPECT_EQ(run("relations", {textValue("\xC3\xA9"), textValue("e\xCC\x81")}).text, "!=>>=");
    EXPECT_EQ(run("sorted_texts").text, "\xC3\x84" "b,\xC3\xA4" "b,\xC3\xA4" "b");
    EXPECT_EQ(run("thrown", {intValue(1)}).text, "T");
    EXPECT_EQ(run("thrown", {intValue(2)}).text, "T");
    EXPECT_EQ(run("thrown", {intValue(3)}).text, "10:30:15");
    EXPECT_EQ(run("exploded_numbers").text, "7/T/3.750000/2,5,9");
}

}  // namespace
