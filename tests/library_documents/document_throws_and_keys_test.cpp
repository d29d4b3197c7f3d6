// A thrown XML or JSON value or reference gives the text string() gives it; the lowest long key names the
// element one below it; indexes past the int range name nothing. Run as this compiler compiles them and from a
// package an older compiler stored.
#include <regex>

#include "../support/file_helpers.h"
#include "../vm/compiled_program.h"

namespace {

using DocumentThrowsAndKeysTest = MachineTest;

const std::string fixture = "tests/library_documents/document_throws_and_keys";

void expectCases(int32_t package, const char* form) {
    const std::pair<int32_t, std::string> thrown[] = {
        {1, "disk full"},
        {2, "\"b\""},
        {3, "{\n    \"a\": \"b\",\n    \"o\": {\n        \"k\": 1\n    }\n}"},
        {4, "disk full"},
        {5, "{\n    \"k\": 1\n}"},
        {6, "plain"},
    };
    for (const auto& [kind, text] : thrown) {
        const std::string caught = runInstalled(package, placedFunction(package, "thrown"), {intValue(kind)}).text;
        EXPECT_EQ(caught.rfind("ERROR - Exception: Thrown in: thrown:" + text + "\n(pc:", 0), 0u)
            << form << " " << kind << ": " << caught;
    }
    EXPECT_EQ(runInstalled(package, placedFunction(package, "lowest_keys")).text,
              "-9223372036854775809\r9223372036854775806")
        << form;
    EXPECT_EQ(runInstalled(package, placedFunction(package, "large_indexes")).text, "-1/-1/F/?/-1") << form;
}

TEST_F(DocumentThrowsAndKeysTest, StoredPackageOfAnOlderCompilerGivesTheSameResults) {
    expectStoredAndCompiled(fixture, "docthrows", expectCases);
}

// Past the int range an index reads nothing, stores refuse it as they refuse any index past the end (an XML
// store any index), and the member one below is named exactly however long the index is.
TEST_F(DocumentThrowsAndKeysTest, IndexesPastTheIntRange) {
    const int32_t p = compileAndPlace(R"(package largeindexes;
function f()
  json j;
  xml x;
  string s;
  j = json("{\"a\": [1, 2]}");
  x = xml("<r><a>1</a></r>");
  s = list_keys(j["a[99999999999999999999]"]) + "/" + string(sizeof(j["a[-9223372036854775809]"]));
  try
    j["a[99999999999].b"] = 1;
  catch
    s = s + "/" + last_error;
  endtry
  try
    x["r.a[99999999999]"] = "v";
  catch
    s = s + "/" + last_error;
  endtry
  j["o[99999999999999999999]"] = 5;
  return s + "/" + list_keys(j["o"]) + "/" + string(sizeof(x["r.a[2147483648]"]));
end
)");
    const std::string text = std::regex_replace(callPlaced(p, "f").text, std::regex("\\(pc:[0-9]+\\)\n"), "");
    EXPECT_EQ(text, "/-1/ERROR - Exception: Array index for JSON array is out of range"
                    "/ERROR - Exception: An XML text store takes no index: a[99999999999]/99999999999999999998/-1");
}

}  // namespace
