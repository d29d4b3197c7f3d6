// References across calls and the faults of the stores that compiled programs once hit: references kept
// past their call, lists appended whole, deep paths and deep documents.
#include "../support/file_helpers.h"
#include "../vm/compiled_program.h"
#include "core/document_holders.h"
#include "library/document_text.h"
#include "vm/document_references.h"
#include "vm/json_values.h"

namespace {

using ReferenceProgramTest = MachineTest;

std::string withoutPc(std::string text) {
    const size_t note = text.rfind("(pc:");
    return note == std::string::npos ? text : text.substr(0, note);
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST_F(ReferenceProgramTest, ReferencesAcrossCalls) {
    const int32_t p = compileAndPlace(R"zev(package refs;
jsonref g;
function inner()
  json j;
  j["a"] = 1;
  jsonref r;
  r = findelement(j["a"]);
  r = 5;
  return string(j);
end
function outer()
  json mine;
  mine["x"] = 2;
  string s;
  s = inner();
  return s + "|" + string(mine);
end
function makeXml()
  xml x;
  x["a.b"] = "v";
  x["a.c"] = "w";
  return x;
end
function storeXml()
  xml y;
  y = makeXml();
  return string(y);
end
function node()
  json j;
  j = json("{\"a\": {\"b\": 1}}");
  return findelement(j["a"]);
end
function takeNode()
  json k;
  k = node();
  return string(k);
end
function setGlobal()
  json j;
  j["a"] = 1;
  g = findelement(j["a"]);
  return 1;
end
function useInteger()
  int i;
  i = 3;
  return string(g);
end
function staleGlobal()
  setGlobal();
  return useInteger();
end
)zev");
    EXPECT_EQ(callPlaced(p, "outer").text, "{\n    \"a\": 5\n}|{\n    \"x\": 2\n}");
    const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\n    <b>v</b>\n    <c>w</c>\n</a>\n";
    EXPECT_EQ(callPlaced(p, "storeXml").text, document);
    // Called directly, the function answers its local through the reference the return leaves: the package
    // front reads it on the machine that ran the call.
    {
        VirtualMachine machine;
        machine.reset();
        RuntimeValue result;
        const auto& functions = loadedPackages.at(p).functions;
        int32_t makeXml = 0;
        while (functions[makeXml].name != "makexml") ++makeXml;
        runFunction(machine, result, FunctionLocation{p, makeXml});
        EXPECT_EQ(xmlValueToText(machine, result), document);
    }
    EXPECT_EQ(callPlaced(p, "takeNode").text, "{\n    \"b\": 1\n}");
    EXPECT_EQ(withoutPc(callPlaced(p, "staleGlobal").text),
              "ERROR - Exception: Reference to a variable of a function that has returned");
    EXPECT_EQ(consoleOutput.str().find("Warning"), std::string::npos) << consoleOutput.str();
}

// A reference to a local kept in a global: used while its function runs it reaches that function's variable;
// after the function returned, reading or storing through it is refused and no other variable is touched. A
// function's result that refers to its own variable arrives as the value. The package was compiled and stored
// by an older compiler.
TEST_F(ReferenceProgramTest, ReferencesToLocalsEndWithTheirCall) {
    int32_t p = installStoredPackage("tests/library_documents/dead_references.Lunq", "deadrefs");
    ASSERT_GE(p, 0);
    const std::string refused = "Reference to a variable of a function that has returned";
    const std::string xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    struct Case {
        const char* function;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"readAfter", "ERROR - Exception: " + refused},
        {"readXmlAfter", "ERROR - Exception: " + refused},
        {"storeAfter", "{\n    \"b\": \"kept\"\n}|ERROR - Exception: " + refused},
        {"storeXmlAfter", "kept|ERROR - Exception: " + refused},
        {"readLater", "ERROR - Exception: " + refused},  // kept from the call before, on another machine
        {"whileRunning", "{\n    \"m\": 2,\n    \"n\": 1\n}|{\n    \"a\": {\n        \"m\": 2,\n        \"n\": 1\n    }\n}|" +
                             xmlDeclaration + "<r>\n    <s>v</s>\n    <t>w</t>\n</r>\n"},
        {"readLater", "ERROR - Exception: " + refused},
        {"returned", "{\n    \"b\": 1\n}|" + xmlDeclaration + "<a>\n    <b>v</b>\n</a>\n|" + xmlDeclaration +
                         "<a>\n    <b>v</b>\n</a>\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(withoutPc(runInstalled(p, placedFunction(p, c.function)).text), c.expected) << c.function;
}

// A reference never set (declared, copied from one, made from one by findelement, passed as one; local or
// global) designates nothing: reading or storing through it is refused and no variable changes (it never reaches
// the first local of the call stack). References that were set work through. The same program as this compiler
// compiles it and as an older compiler stored it.
TEST_F(ReferenceProgramTest, UnsetReferencesDesignateNothing) {
    const std::string fixture = "tests/library_documents/unset_references";
    const std::string refused = "ERROR - Exception: Reference is not set";
    const std::string secret = "{\n    \"pin\": \"1234\"\n}";
    struct Case {
        const char* function;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"readLocal", refused},
        {"readXmlLocal", refused},
        {"sizeLocal", refused},
        {"readPathLocal", refused},
        {"storePathLocal", secret + "|" + refused},
        {"storeXmlLocal", "secret|" + refused},
        {"storeOverInteger", "7|" + refused},
        {"storeWholeLocal", secret + "|" + refused},
        {"readCopy", refused},
        {"readFound", refused},
        {"readParameter", refused},
        {"readGlobal", refused},
        {"readXmlGlobal", refused},
        {"storeWholeGlobal", secret + "|" + refused},
        {"storeXmlGlobal", "secret|" + refused},
        {"setReferences", "{\n    \"b\": 1,\n    \"c\": 2\n}|{\n    \"a\": {\n        \"b\": 1,\n        \"c\": 2\n    },\n"
                          "    \"d\": {\n        \"z\": 9\n    }\n}|<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<a>\n    <b>t<c>1</c>\n    </b>\n</a>\n"},
    };
    auto runCases = [&](int32_t p, const char* form) {
        for (const Case& c : cases)
            EXPECT_EQ(withoutPc(runInstalled(p, placedFunction(p, c.function)).text), c.expected) << form << " " << c.function;
    };
    int32_t stored = installStoredPackage(fixture + ".Lunq", "unsetrefs");
    ASSERT_GE(stored, 0);
    runCases(stored, "stored");
    runCases(compileAndPlace(zevtest::readFile(std::string(ZEV_SOURCE_DIR) + "/" + fixture + ".zev")), "compiled");
}

// A designator the machine does not hold is refused before anything is read.
TEST_F(ReferenceProgramTest, DesignatorsOutsideTheMachineAreRefused) {
    VirtualMachine machine;
    machine.reset();
    LoadedPackage package;
    package.globalValues.emplace_back(JSON);
    machine.currentPackage = &package;
    machine.local_stack.emplace_back(INTEGER);
    RuntimeValue unset;
    unset.type = JSONref;
    struct Case {
        RuntimeValue reference;
        const char* error;
    };
    const Case cases[] = {{machineReference(machine, JSONref, ~3), "Array check error: 3 pc: 0"},
                          {machineReference(machine, JSONref, 5), "Array check error: 5 pc: 0"},
                          {machineReference(machine, JSONref, 0), "JSON allocation error. "},
                          {unset, "Reference is not set"}};
    for (const Case& c : cases) {
        std::string error;
        try {
            jsonReferenceText(machine, c.reference);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.reference.intValue;
    }
    EXPECT_EQ(jsonReferenceText(machine, machineReference(machine, JSONref, ~0, "a[2]")), "{}");
    EXPECT_EQ(jsonToText(package.globalValues[0].json()->document), "{\n    \"a\": {\n        \"1\": {}\n    }\n}");
    RuntimeValue xmlReference;
    xmlReference.type = XMLref;
    xmlReference.intValue = ~7;
    try {
        xmlValueToText(machine, xmlReference);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Array check error: 7 pc: 0");
    }
}

// Braced lists into arrays and JSON, a large text sort, a path too deep and deep or listed documents wrapped.
TEST_F(ReferenceProgramTest, ListStoresSortsAndDeepDocuments) {
    std::string deepJson;
    for (int i = 0; i < 150; ++i) deepJson += "{\\\"n\\\": ";
    deepJson += "\\\"x\\\"";
    for (int i = 0; i < 150; ++i) deepJson += "}";
    const int32_t p = compileAndPlace(R"zev(package stores;
function fill()
  array int a;
  a[] = {1, 2, 3};
  return string(sizeof(a)) + ":" + string(a[1]) + string(a[2]) + string(a[3]);
end
function filled()
  return fill();
end
function appends()
  json j;
  int i;
  int n;
  n = 0;
  for (i = 1, 2)
    j[] = {i, 10};
    n = n + 1;
  endfor
  j[] = 3;
  return string(n) + string(j);
end
function sorted()
  array string s;
  int i;
  for (i = 1, 10000)
    if (mod(i, 3) == 0) then
      s[] = "a";
    else
      if (mod(i, 3) == 1) then
        s[] = "Z";
      else
        s[] = "á";
      endif
    endif
  endfor
  sort_array(<s);
  return sizeof(s);
end
function tooDeep()
  json j;
  string p;
  int i;
  p = "a";
  for (i = 2, 1000)
    p = p + ".a";
  endfor
  j[p] = 1;
  return string(j);
end
function wrapDeep()
  json j;
  xml x;
  j = json(")zev" + deepJson + R"zev(");
  x = j;
  xml w;
  w = xml("v", x);
  return w;
end
function wrapList()
  json j;
  xml x;
  j = json("[\"a\", \"b\"]");
  x = j;
  xml w;
  w = xml("v", x);
  return w;
end
function keepDeep()
  xml y;
  y = wrapDeep();
  return string(y);
end
function keepList()
  xml y;
  y = wrapList();
  return string(y);
end
)zev");
    EXPECT_EQ(callPlaced(p, "filled").text, "3:123");
    EXPECT_EQ(callPlaced(p, "appends").text, "2[\n    1,\n    10,\n    2,\n    10,\n    3\n]");
    EXPECT_EQ(callPlaced(p, "sorted").intValue, 10000);
    std::string deepPath = "a";
    for (int i = 2; i <= 1000; ++i) deepPath += ".a";
    EXPECT_EQ(withoutPc(callPlaced(p, "tooDeep").text), "ERROR - Exception: Path too deep: " + deepPath);
    const std::string deep = callPlaced(p, "keepDeep").text;
    EXPECT_EQ(occurrences(deep, "<n>"), 150u) << deep.substr(0, 200);
    EXPECT_NE(deep.find(">x</n>"), std::string::npos);
    // The items of a list converted on its own would be named 0, 1, ...: not XML names, so refused.
    EXPECT_EQ(withoutPc(callPlaced(p, "keepList").text), "ERROR - Exception: Invalid XML element name: 0");
    EXPECT_EQ(consoleOutput.str().find("Warning"), std::string::npos) << consoleOutput.str();
}

}  // namespace
