// Whole-array stores and element conversions: braced lists and an array stored into itself, numbers and
// flags read from texts by one rule, texts from numbers, inner arrays in appended lists, and array parameters
// given an array of another element type. Run as this compiler compiles them and from a package an older
// compiler stored.
#include "../support/file_helpers.h"
#include "compiled_program.h"

namespace {

using ArrayStoresTest = MachineTest;

const std::string fixture = "tests/vm/array_stores";

struct ProgramCase {
    const char* function;
    const char* expected;
};

// The fixture's functions and what each gives.
const ProgramCase fixtureCases[] = {
    {"self_stores", "3:1,2,3|a,b|0.500000,1.500000"},
    {"list_with_self", "a,b,a,b|1,2,7,1,2"},
    {"numbers_from_texts", "1000/0/1215752191/7|1000/0/-5|2.500000/1000.000000/0.000000/4.000000|T/T/T/F/F/F/F/F"},
    {"numbers_from_text_array", "1000/0/0|1000.000000/0.000000/2.500000"},
    {"texts_from_numbers", "1,-20|2.500000|T,F|10000000000"},
    {"inner_array_appended", "3:7/5/6|x/y/z"},
    {"parameters_given_texts", "7/T|10/F|5.000000|8,2,9,9"},
};

void expectFixtureCases(int32_t package, const char* form) {
    for (const ProgramCase& c : fixtureCases)
        EXPECT_EQ(runInstalled(package, placedFunction(package, c.function)).text, c.expected) << form << " " << c.function;
}

TEST_F(ArrayStoresTest, StoredPackageOfAnOlderCompilerGivesTheSameResults) {
    expectStoredAndCompiled(fixture, "arraystores", expectFixtureCases);
}

// A braced list assigned with = gives the array every value in order, arrays contributing their elements,
// the array itself the elements it had; nothing stays behind on the stack.
TEST_F(ArrayStoresTest, ABracedListAssignsEveryValue) {
    const int32_t p = compileAndPlace(R"(package bracedlists;
function ints()
  array int a = {1, 2};
  array int b = {3, 4};
  a = {b, 7};
  string first;
  first = implode(",", a);
  a = {b, 7, 8};
  return first + "|" + implode(",", a);
end
function texts()
  array string as = {"a", "b"};
  as = {as, "c"};
  return implode(",", as);
end
function numbers()
  array float af = {0.5};
  array int ai = {1, 2};
  af = {1, af, 2.5, ai};
  return implode(";", af);
end
function single()
  array int a = {1, 2};
  array int b = {3};
  a = {b};
  return implode(",", a);
end
)");
    const ProgramCase cases[] = {
        {"ints", "3,4,7|3,4,7,8"},
        {"texts", "a,b,c"},
        {"numbers", "1.000000;0.500000;2.500000;1.000000;2.000000"},
        {"single", "3"},
    };
    for (const ProgramCase& c : cases) EXPECT_EQ(callPlaced(p, c.function).text, c.expected) << c.function;
    EXPECT_EQ(consoleOutput.str().find("Warning"), std::string::npos) << consoleOutput.str();
}

// The list's values go in one store with their count; a list of one value and a plain value keep the store
// they always had.
TEST_F(ArrayStoresTest, TheStoreCarriesTheListsCount) {
    const zevtest::CompiledSnippet compiled = zevtest::compileSnippet(R"(package storecounts;
function f()
  array int a;
  array int b;
  a = {b, 7, 8};
  a = {b};
  a = b;
  return 1;
end
)");
    ASSERT_EQ(compiled.errorCount, 0) << compiled.log;
    std::vector<std::string> stores;
    for (const zevtest::Instruction& instruction : compiled.code)
        if (instruction.mnemonic == "STOREL") stores.push_back(instruction.text());
    EXPECT_EQ(stores, (std::vector<std::string>{"STOREL 0 3", "STOREL 0", "STOREL 0"}));
}

// A store of a braced list that carries no count (as an older compiler wrote it) keeps only the list's last
// value, as such a package did, until the source is compiled again.
TEST_F(ArrayStoresTest, AListStoreWithoutItsCountKeepsTheLastValue) {
    const int32_t p = compileAndPlace(R"(package oldlists;
function f()
  array int a = {1, 2};
  array int b = {3, 4};
  a = {b, 7};
  return implode(",", a);
end
)");
    // The declarations store their lists with a count of two too: the last such store is a = {b, 7}.
    std::vector<int16_t>& code = loadedPackages[static_cast<size_t>(p)].code;
    size_t last = code.size();
    for (size_t i = 0; i + 2 < code.size(); ++i)
        if (code[i] == makeInstructionWord(OP_STOREL, 2) && code[i + 2] == 2) last = i;
    ASSERT_LT(last, code.size());
    code[last + 2] = 1;  // the count of an older compiler's one-operand store
    EXPECT_EQ(callPlaced(p, "f").text, "7");
}

// A single text stored into a float element or variable reads as float() reads it (a comma is the point); a
// single text into a flag element is refused when compiling, where a list of texts and a whole array of texts
// give flags by the rule below.
TEST_F(ArrayStoresTest, ASingleTextIntoAFloatReadsAsFloatDoes) {
    const int32_t p = compileAndPlace(R"(package singletexts;
function f()
  array float af;
  float v;
  af[] = "2,5";
  af[] = "1e3";
  af[] = "abc";
  af[2] = " 0x10 ";
  v = " 3,5 ";
  return implode(";", af) + "|" + string(v);
end
)");
    EXPECT_EQ(callPlaced(p, "f").text, "2.500000;16.000000;0.000000|3.500000");
    for (const char* store : {"ab[] = \"true\";", "ab[1] = \"T\";"}) {
        const zevtest::CompiledSnippet refused = zevtest::compileSnippet(
            std::string("package singleflags;\nfunction f()\narray bool ab;\n") + store + "\nreturn 1;\nend\n");
        EXPECT_EQ(refused.errorCount, 1) << store;
        EXPECT_NE(refused.log.find("Incompatible types in assignment (No converter for this type): STRING should be BOOL"),
                  std::string::npos)
            << store << ": " << refused.log;
    }
}

// An element stored from a text, one at a time or as part of a list, reads by the rule of int(), long(),
// float() and the date converters; a flag is true for "T", "true" (any case) and numbers other than 0.
TEST_F(ArrayStoresTest, OneRuleForTextsInNumberAndFlagElements) {
    const int32_t p = compileAndPlace(R"(package textelements;
function f()
  array int ai;
  array long al;
  array float af;
  array bool ab;
  array date ad;
  ai[] = "1e3";
  ai[] = {"1e3", "42x", "99999999999"};
  ai = {ai, "-7"};
  al[] = {"5000000000", "2.9"};
  af[] = {"2,5", " 3 "};
  ab[] = {"TRUE", "false", "2", "0.0", "yes"};
  ad[] = {"2020-01-02"};
  return implode("/", ai) + "|" + implode("/", al) + "|" + implode("/", af) + "|" + implode("/", ab) + "|" +
         string(int(ad[1]));
end
)");
    EXPECT_EQ(callPlaced(p, "f").text,
              "1000/1000/0/1215752191/-7|5000000000/2|2.500000/3.000000|T/F/T/F/F|1577923200");
}

// A parameter declared array float, bool or string reads the caller's elements as its own type; a key
// missing reads as the missing mark of its own type.
TEST_F(ArrayStoresTest, ParametersReadTheirOwnElementType) {
    const int32_t p = compileAndPlace(R"(package parametertypes;
function halves(array float p)
  return string(p[1] / 2.0) + "/" + string(p["none"]);
end
function flags(array bool p)
  return string(p[1]) + string(p[2]);
end
function texts(array string p)
  return p[1] + "," + p[2];
end
function f()
  array int ai = {7, 0};
  array string s = {"3", "x"};
  return halves(ai) + "|" + halves(s) + "|" + flags(ai) + "|" + texts(ai);
end
)");
    EXPECT_EQ(callPlaced(p, "f").text, "3.500000/-1.000000|1.500000/-1.000000|TF|7,0");
}

}  // namespace
