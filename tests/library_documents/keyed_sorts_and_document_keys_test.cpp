// Keyed arrays sorted whole, the attribute statement on globals, "name[n]" paths of sizeof and list_keys,
// number keys of document stores and texts given to date, time and timestamp parameters: programs as this
// compiler compiles them, and a package stored by an earlier compiler that must run the same.
#include "../support/file_helpers.h"
#include "../vm/compiled_program.h"
#include "core/document_holders.h"
#include "core/global_tables.h"
#include "library/document_text.h"

namespace {

// Flattens a result to one comparable text. Documents go through their serializers, INTEGER and
// BOOL both print intValue, so a bool appears as 1 or 0, and other types give their text field.
// The rows mostly wrap numbers in string() so that the program's own formatting is what gets
// compared.
std::string shown(const RuntimeValue& value) {
    if (value.type == JSON) return jsonToText(value.json()->document);
    if (value.type == XML) return xmlDocumentText(value.xml()->document);
    if (value.type == INTEGER || value.type == BOOL) return std::to_string(value.intValue);
    return value.text;
}

// An error result up to the machine's "(pc:" note.
std::string withoutPc(std::string result) {
    // The search runs from the end, so a "(pc:" inside the message itself would survive. Without a
    // note rfind gives npos and substr keeps the whole text. A normal result is never cut, since
    // it must begin with the error prefix.
    if (result.rfind("ERROR - Exception: ", 0) == 0) result = result.substr(0, result.rfind("(pc:"));
    return result;
}

struct Row {
    // A borrowed pointer. Callers that build the body on the fly pass c_str() of a temporary
    // string, which lives until the runRows call ends; a Row kept longer than that call would
    // dangle.
    const char* body;  // the body of function f()
    // Compared after shown and withoutPc, so an expected error is written without its pc note.
    std::string result;
};

// Compiles and runs one program per row, so a failing row does not keep the following ones from
// running.
void runRows(const std::string& declarations, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        // The declarations are pasted directly before "function f()", so they must be empty or end
        // with a newline.
        const int32_t p = compileAndPlace("package keyrows;\n" + declarations + "function f()\n" + row.body + "\nend\n");
        EXPECT_EQ(withoutPc(shown(callPlaced(p, "f"))), row.result) << row.body << "\n" << consoleOutput.str();
    }
}

using KeyedSortsAndDocumentKeysTest = MachineTest;

// The header that string() of an xml value puts first. Rows that join two documents expect it
// twice.
const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

TEST_F(KeyedSortsAndDocumentKeysTest, SortMovesWholeElementsAndKeysFollow) {
    // With z=1, a=3, m=2 an ascending sort leaves 1, 2, 3 by position, while a, m and z still read
    // 3, 2 and 1: "321|123". In the last row the keyed 0 moves from fourth place to first, so the
    // store through "k" gives 9123; a key left on its old place would give 0129.
    runRows("", {
        // the order by position is the one sorts gave before; every key reads its own value
        {"array int k; k[\"z\"] = 1; k[\"a\"] = 3; k[\"m\"] = 2; sort_array(k); "
         "return string(k[\"a\"]) + string(k[\"m\"]) + string(k[\"z\"]) + \"|\" + string(k[1]) + string(k[2]) + string(k[3]);", "321|123"},
        {"array int k; k[\"z\"] = 1; k[\"a\"] = 3; k[\"m\"] = 2; sort_array(>k); "
         "return string(k[\"a\"]) + string(k[\"m\"]) + string(k[\"z\"]) + \"|\" + string(k[1]) + string(k[2]) + string(k[3]);", "321|321"},
        {"array string s; s[\"x\"] = \"c\"; s[\"y\"] = \"a\"; s[\"w\"] = \"b\"; sort_array(<s); "
         "return s[\"x\"] + s[\"y\"] + s[\"w\"] + \"|\" + implode(\",\", s);", "cab|a,b,c"},
        {"array float d; d[\"p\"] = 2.5; d[\"q\"] = 1.5; sort_array(<d); return string(d[\"p\"]) + \"|\" + string(d[1]);",
         "2.500000|1.500000"},
        // parallel keyed arrays keep their pairing, by key and by position
        {"array string name; array int age; name[\"x\"] = \"c\"; age[\"x\"] = 3; name[\"y\"] = \"a\"; age[\"y\"] = 1; "
         "name[\"z\"] = \"b\"; age[\"z\"] = 2; sort_array(<name, age); "
         "return name[\"x\"] + string(age[\"x\"]) + name[\"y\"] + string(age[\"y\"]) + name[\"z\"] + string(age[\"z\"]) "
         "+ \"|\" + implode(\",\", name) + \"|\" + string(age[1]) + string(age[2]) + string(age[3]);", "c3a1b2|a,b,c|123"},
        {"array int age; array string name; age[\"x\"] = 3; name[\"x\"] = \"c\"; age[\"y\"] = 1; name[\"y\"] = \"a\"; "
         "sort_array(<age, name); age[\"x\"] = 30; return string(age[1]) + \",\" + string(age[2]) + \"|\" + name[\"x\"] + name[\"y\"];",
         "1,30|ca"},
        // elements without a key sort among the keyed ones; a later keyed store finds its element
        {"array int a; a[] = {3, 1, 2}; a[\"k\"] = 0; sort_array(<a); a[\"k\"] = 9; return string(a[1]) + string(a[2]) + string(a[3]) + string(a[4]);", "9123"},
    });
}

TEST_F(KeyedSortsAndDocumentKeysTest, AttributeStatementOnGlobals) {
    // mark and markPath change g from inside a call, one at the root and one at a path. They
    // return 1 because the caller assigns their result to r. In the third row the caller holds an
    // xml of its own, which would show the attributes if the store reached a local instead of the
    // global.
    const std::string globals = "xml g;\n"
                                "function mark()\n  xmlattributes(g, xml(\"id\", 7));\n  return 1;\nend\n"
                                "function markPath()\n  xmlattributes(g[\"b\"], xml(\"n\", \"v\"));\n  return 1;\nend\n";
    runRows(globals, {
        {"g = xml(\"<a><b/></a>\"); xmlattributes(g, xml(\"id\", 7)); return string(g);",
         declaration + "<a id=\"7\">\n    <b/>\n</a>\n"},
        {"g = xml(\"<a><b/></a>\"); xmlattributes(g[\"b\"], xml(\"n\", \"v\")); return string(g);",
         declaration + "<a>\n    <b n=\"v\"/>\n</a>\n"},
        // inside a called function the global gets them and the caller's own xml stays as it was
        {"xml mine; mine = xml(\"<m><c/></m>\"); g = xml(\"<a><b/></a>\"); int r; r = mark(); r = markPath(); "
         "return string(g) + string(mine);",
         declaration + "<a id=\"7\">\n    <b n=\"v\"/>\n</a>\n" + declaration + "<m>\n    <c/>\n</m>\n"},
    });
}

TEST_F(KeyedSortsAndDocumentKeysTest, SizeAndKeysFollowElementPaths) {
    // The root holds three children: an a with one i, an a with j, k, j, and an empty b. The
    // differing child counts show which a a path picked.
    const std::string setup = "xml x; x = xml(\"<r><a><i>1</i></a><a><j/><k/><j/></a><b/></r>\"); ";
    // Indexes count from 1 among siblings of the same name, a bare name means the first one, and a
    // path may start at the root or just below it. sizeof counts child elements, but gives 1 for
    // the childless j[2] and -1 for a missing element. list_keys keeps duplicates, joins names
    // with a carriage return, and gives an empty text both for a missing element and for a
    // childless one. On the whole document, sizeof counts the root's children while list_keys
    // names the root.
    const std::pair<const char*, const char*> cases[] = {
        {"sizeof(x[\"a[2]\"])", "3"},
        {"sizeof(x[\"a[1]\"])", "1"},
        {"sizeof(x[\"r.a[2]\"])", "3"},
        {"sizeof(x[\"a[2].j[2]\"])", "1"},
        {"sizeof(x[\"a[3]\"])", "-1"},
        {"sizeof(x[\"a\"])", "1"},
        {"sizeof(x)", "3"},
        {"list_keys(x)", "r"},
        {"list_keys(x[\"a[2]\"])", "j\rk\rj"},
        {"list_keys(x[\"r.a[2]\"])", "j\rk\rj"},
        {"list_keys(x[\"a\"])", "i"},
        {"list_keys(x[\"r\"])", "a\ra\rb"},
        {"list_keys(x[\"a[3]\"])", ""},
        {"list_keys(x[\"b\"])", ""},
    };
    for (const auto& [expression, expected] : cases)
        runRows("", {{(setup + "return string(" + expression + ");").c_str(), expected}});
    // through a reference the path starts at the element it designates
    runRows("", {
        {(setup + "xmlref el; el = findelement(x[\"r\"]); return list_keys(el[\"a[2]\"]) + \"|\" + string(sizeof(el[\"a[2]\"]));").c_str(),
         "j\rk\rj|3"},
        {(setup + "xmlref el; el = findelement(x[\"a[2]\"]); return list_keys(el) + \"|\" + list_keys(el[\"j[2]\"]);").c_str(),
         "j\rk\rj|"},
    });
}

TEST_F(KeyedSortsAndDocumentKeysTest, LongAndFloatKeysStoreAsIntKeys) {
    // A number key names the member one below it: 5 stores "4", -3.0 stores "-4", and 5000000000
    // stores "4999999999", which needs more than 32 bits. A float key must be whole, so 2.5 is
    // refused rather than rounded.
    runRows("", {
        {"json j; long l; l = 5; j[l] = \"x\"; return string(j);", "{\n    \"4\": \"x\"\n}"},
        {"json j; long l; l = 5000000000; j[l] = \"x\"; return string(j);", "{\n    \"4999999999\": \"x\"\n}"},
        {"json j; float d; d = 2.0; j[d] = \"x\"; return string(j);", "{\n    \"1\": \"x\"\n}"},
        {"json j; float d; d = -3.0; j[d] = \"x\"; return string(j);", "{\n    \"-4\": \"x\"\n}"},
        {"json j; float d; d = 2.5; j[d] = \"x\"; return string(j);",
         "ERROR - Exception: A float key must be a whole number: 2.500000"},
        {"json j; jsonref r; j = json(\"{\\\"o\\\": {}}\"); r = findelement(j[\"o\"]); long l; l = 3; r[l] = 1; return string(j);",
         "{\n    \"o\": {\n        \"2\": 1\n    }\n}"},
    });
    // XML stores take a long or whole float key as they take the int key of the same number
    const char* keys[] = {"int k; k = 2;", "long k; k = 2;", "float k; k = 2.0;"};
    // Each statement runs after a declaration of k as int, long or float, all holding 2. One
    // stores through a reference, the other straight into the document.
    const char* stores[] = {
        "xml x; x = xml(\"<r><i>1</i><i>2</i></r>\"); xmlref el; el = findelement(x[\"r.i\"]); el[k] = xml(\"<n/>\"); return string(x);",
        "xml x; x = xml(\"<r/>\"); x[k] = \"v\"; return string(x);",
    };
    // The int key comes first in keys, so its result becomes the expectation for the long and
    // float keys. An error text is compared just like a document.
    for (const char* store : stores) {
        std::string expected;
        for (const char* key : keys) {
            const int32_t p = compileAndPlace(std::string("package keyrows;\nfunction f()\n") + key + " " + store + "\nend\n");
            const std::string result = withoutPc(shown(callPlaced(p, "f")));
            if (expected.empty()) expected = result;
            EXPECT_EQ(result, expected) << key << " " << store;
        }
        // Equal results alone would not notice all three keys being misread the same way. A key
        // taken as 0 would name -1, one below it, and show up here.
        EXPECT_EQ(expected.find("-1"), std::string::npos) << expected;
    }
    runRows("", {{"xml x; x = xml(\"<r/>\"); float k; k = 1.5; x[k] = \"v\"; return string(x);",
                  "ERROR - Exception: A float key must be a whole number: 1.500000"}});
}

// A text for a date, time or timestamp parameter reads as the converters read it, whatever the host's format.
TEST_F(KeyedSortsAndDocumentKeysTest, DateTimeParametersReadTexts) {
    // Each function only turns its parameter back into text, so the conversion under test happens
    // when the text is passed in. The parameter names d, t and s matter, because the error
    // messages quote them.
    const std::string functions = "function asdate(date d)\n  return string(d);\nend\n"
                                  "function astime(time t)\n  return string(t);\nend\n"
                                  "function asstamp(timestamp s)\n  return string(s);\nend\n";
    struct Case {
        const char* format;
        const char* call;
        std::string result;
    };
    // ISO dates are read under either format, and a date in the format set is read too; the output
    // follows that format. Under %m/%d/%Y, 03/05/2024 is the fifth of March. An empty text gives
    // 01.01.1970 or 00:00:00, a timestamp without a time gets midnight, and unreadable text raises
    // an error.
    const Case cases[] = {
        {"%d.%m.%Y", "asdate(\"2024-03-05\")", "05.03.2024"},
        {"%d.%m.%Y", "asdate(\"05.03.2024\")", "05.03.2024"},
        {"%m/%d/%Y", "asdate(\"03/05/2024\")", "03/05/2024"},
        {"%m/%d/%Y", "asdate(\"2024-03-05\")", "03/05/2024"},
        {"%d.%m.%Y", "asdate(\"garbage\")", "ERROR - Exception: Parameter d: \"garbage\" is not a date"},
        {"%d.%m.%Y", "asdate(\"\")", "01.01.1970"},
        {"%d.%m.%Y", "astime(\"10:30:15\")", "10:30:15"},
        {"%d.%m.%Y", "astime(\"garbage\")", "ERROR - Exception: Parameter t: \"garbage\" is not a time"},
        {"%d.%m.%Y", "astime(\"\")", "00:00:00"},
        {"%d.%m.%Y", "asstamp(\"2024-03-05T10:30:15\")", "05.03.2024 10:30:15"},
        {"%d.%m.%Y", "asstamp(\"05.03.2024 10:30:15\")", "05.03.2024 10:30:15"},
        {"%m/%d/%Y", "asstamp(\"03/05/2024 10:30:15\")", "03/05/2024 10:30:15"},
        {"%d.%m.%Y", "asstamp(\"2024-03-05\")", "05.03.2024 00:00:00"},
        {"%d.%m.%Y", "asstamp(\"garbage\")", "ERROR - Exception: Parameter s: \"garbage\" is not a timestamp"},
    };
    // The format is a global that outlives this test, so it is put back after the loop. A failed
    // EXPECT in runRows does not leave the loop, so the restore still happens.
    const std::string savedFormat = standardDateFormat;
    for (const Case& c : cases) {
        // Set before runRows, so that both compiling and running the row happen under this format.
        standardDateFormat = c.format;
        runRows(functions, {{(std::string("return ") + c.call + ";").c_str(), c.result}});
    }
    standardDateFormat = savedFormat;
}

// The package beside this file was compiled by an older compiler: stored packages sort and key their documents
// the same way without a recompile.
TEST_F(KeyedSortsAndDocumentKeysTest, StoredPackageOfAnOlderCompilerGivesTheSameResults) {
    ASSERT_TRUE(installPackage(
        zevtest::readFile(std::string(ZEV_SOURCE_DIR) + "/tests/library_documents/stored_document_keys.Lunq")));
    int32_t package = -1;
    // Finds the package's index by name, since the other calls take an index. There is no break,
    // so the last package of that name wins.
    for (size_t k = 0; k < loadedPackages.size(); ++k)
        if (loadedPackages[k].name == "storeddockeys") package = static_cast<int32_t>(k);
    // Stops here if the name was not found, before -1 is used as a package index.
    ASSERT_GE(package, 0);
    const std::string marked = declaration + "<a id=\"7\">\n    <b/>\n</a>\n";
    // Function names inside the stored package, with results in the same form as the freshly
    // compiled rows above.
    const std::pair<const char*, std::string> cases[] = {
        {"keyed_sort", "321|123"},
        {"parallel_sort", "c3a1b2"},
        {"attributes_top", marked},
        {"attributes_called", marked + declaration + "<m>\n    <c/>\n</m>\n"},
        {"element_paths", "2|j\rk|i|r"},
        {"number_keys", "{\n    \"1\": \"f\",\n    \"4\": \"l\"\n}"},
        {"fractional_key", "ERROR - Exception: A float key must be a whole number: 2.500000"},
    };
    for (const auto& [function, expected] : cases)
        EXPECT_EQ(withoutPc(shown(runInstalled(package, placedFunction(package, function), {}))), expected) << function;
}

}  // namespace
