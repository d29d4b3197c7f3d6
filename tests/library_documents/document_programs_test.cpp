// ZEV programs compiled with the real compiler and run by the machine, using JSON and XML values, paths,
// references and whole-value stores, and the array built-ins, the way scripts do.
#include "../vm/compiled_program.h"
#include "core/document_holders.h"
#include "library/document_text.h"
#include "vm/array_cases.h"

namespace {

// A result as text: documents as their text forms, anything else as the machine's text.
std::string shown(const RuntimeValue& value) {
    // A document read out of a path can already be an INTEGER, DOUBLE or LONG value by the time it
    // gets here, so the branch taken decides how an expected result is spelled.
    if (value.type == JSON) return jsonToText(value.json()->document);
    if (value.type == XML) return xmlDocumentText(value.xml()->document);
    // INTEGER and BOOL share intValue, so a script that returns a plain BOOL shows as digits. The
    // row that expects "true" for a stored JSON boolean therefore does not come through this
    // branch.
    if (value.type == INTEGER || value.type == BOOL) return std::to_string(value.intValue);
    // std::to_string writes a double with six decimals: 2.5 read back from JSON shows as 2.500000,
    // while the same number inside a document prints as 2.5.
    if (value.type == DOUBLE) return std::to_string(value.doubleValue);
    if (value.type == LONG) return std::to_string(value.longValue);
    return value.text;
}

// The body is a borrowed pointer. Rows built as (x + "...").c_str() point into temporaries that
// live until the end of the full expression, which is long enough because the row list is written
// inside the runRows call itself. Moving such rows into a variable first would leave the pointers
// dangling. The result is a std::string and owns its text.
struct Row {
    const char* body;    // the body of function f()
    std::string result;  // its result as text; an error result is compared up to the machine's "(pc:" note
};

// Runs each row's body as the function f of its own package.
void runRows(const std::string& declarations, const std::vector<Row>& rows) {
    // EXPECT_EQ does not stop the loop, so one failing row still lets the rows after it run.
    for (const Row& row : rows) {
        // The declarations come before f, so a row can use globals and helper functions that its
        // test passes in. The line breaks around the body keep it apart from the function header
        // and from the closing end.
        const int32_t p = compileAndPlace("package rows;\n" + declarations + "function f()\n" + row.body + "\nend\n");
        std::string result = shown(callPlaced(p, "f"));
        // rfind with position 0 tests for the prefix only. The cut is made at the last "(pc:", so
        // the same text inside a message would survive. With no such note rfind gives npos and
        // substr keeps the whole result. Expected errors must match everything before the note
        // exactly.
        if (result.rfind("ERROR - Exception: ", 0) == 0) result = result.substr(0, result.rfind("(pc:"));
        EXPECT_EQ(result, row.result) << row.body << "\n" << consoleOutput.str();
    }
}

using DocumentProgramTest = MachineTest;

// The first line of an XML document written as text. Rows whose result is only an element's text,
// such as "1" for <a>1</a>, expect no declaration.
const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// An index counts from 1, but on an empty json it becomes an object key counted from 0: j[3] is
// stored under "2". A store through [] makes a list, and on a document that holds an object it
// replaces the object, so {"a": ...} followed by j[] = 4 ends as [4]. Keys come out sorted
// whatever the order of the stores, so b then a lists as a, b, separated by a carriage return.
TEST_F(DocumentProgramTest, JsonReadsStoresSizesAndKeys) {
    // A missing path has size -1 and reads into a string as "?", while an element holding null has
    // size 1 and an empty json has size 0. Reading a missing path leaves the document as it was. A
    // reference from findelement does write: using r on the missing x.y leaves empty objects
    // there, and r["c"] = 2 shows up in j.
    runRows("", {
        {"json j; j[\"list[]\"] = 1; j[\"list[]\"] = 1; return string(j);", "{\n    \"list\": [\n        1,\n        1\n    ]\n}"},
        {"json j; j[\"[]\"] = 5; return string(j);", "[\n    5\n]"},
        {"json j; j[3] = \"x\"; return string(j);", "{\n    \"2\": \"x\"\n}"},
        {"json j; j = json(\"{\\\"a\\\": []}\"); j[\"a[1].b\"] = 1; return string(j);", "ERROR - Exception: Array index for JSON array is out of range"},
        {"json j; j[\"a.b\"] = 2.5; return j[\"a.b\"];", "2.500000"},
        {"json j; j[\"n\"] = 10000000000; return j[\"n\"];", "10000000000"},
        {"json j; j[\"n\"] = 7; return j[\"n\"];", "7"},
        {"json j; j[\"t\"] = true; return j[\"t\"];", "true"},
        {"json j; j[\"s\"] = \"x\"; string s; s = j[\"a.b\"]; return s + string(sizeof(j));", "?1"},
        {"json j; return sizeof(j);", "0"},
        {"json j; j[\"a\"] = \"{\\\"n\\\": null}\"; return string(sizeof(j[\"a.n\"])) + \"|\" + string(sizeof(j[\"x\"]));", "1|-1"},
        {"json j; string s; j = json(\"{\\\"a\\\": [1, {\\\"b\\\": 2}, 3]}\"); s = j[\"a[9].b\"]; return string(sizeof(j[\"a[2]\"])) + string(sizeof(j[\"a[9]\"])) + list_keys(j[\"a\"]) + list_keys(j[\"a[9]\"]) + s + string(j);", "1-1[4]?{\n    \"a\": [\n        1,\n        {\n            \"b\": 2\n        },\n        3\n    ]\n}"},
        {"json j; j[\"b\"] = 1; j[\"a\"] = 2; return list_keys(j);", "a\rb"},
        {"json j; j[\"a\"] = 3; return list_keys(j[\"a\"]);", ""},
        {"json j; j[] = {1, 2}; j[] = 3; return string(j);", "[\n    1,\n    2,\n    3\n]"},
        {"json j; j[\"a\"] = json(\"k\", 1); j[] = 4; return string(j);", "[\n    4\n]"},
        {"json j; j[\"a\"] = json(\"k\", 1); return string(j[\"a\"]);", "{\n    \"k\": 1\n}"},
        {"json j; j[\"a.b\"] = 1; jsonref r; r = findelement(j[\"a\"]); r[\"c\"] = 2; return string(j);",
         "{\n    \"a\": {\n        \"b\": 1,\n        \"c\": 2\n    }\n}"},
        {"json j; jsonref r; r = findelement(j[\"x.y\"]); string s; s = string(r); return s + string(j);",
         "{}{\n    \"x\": {\n        \"y\": {}\n    }\n}"},
        {"json j; j = json(\"{\\\"a\\\": {\\\"b\\\": 1, \\\"c\\\": 2}}\"); jsonref r; r = findelement(j[\"a\"]); return list_keys(r) + string(sizeof(r));", "b\rc2"},
    });
}

// A single argument that does not give an object raises no exception. It yields an object with an
// ERROR member, whose Value holds the argument as JSON text; that is why the broken text "[1, 2"
// reads back with its quotes. Only a key that is no text, as in json(1, 2), throws. A repeated key
// keeps its last value, and an array without elements counts as null.
TEST_F(DocumentProgramTest, JsonConstructors) {
    // Balanced brackets, 600 arrays deep. The row expects the ERROR object here too, with all 1200
    // brackets kept uncut between the quotes of Value.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    runRows("", {
        {"json j; j = json(5); return string(j);",
         "{\n    \"ERROR\": {\n        \"Key\": \"\",\n        \"Message\": \"Invalid JSON asignment; need to have key/Value pairs. The resulting JSON was not an object\",\n        \"Value\": \"5\"\n    }\n}"},
        {"json j; j = json(\"{\\\"a\\\":1}\"); return string(j);", "{\n    \"a\": 1\n}"},
        {"json j; j = json(\"[1, 2\"); return j[\"ERROR.Value\"];", "\"[1, 2\""},
        {"json j; j = json(\"a\", 1, \"b\", true, \"a\", \"x\"); return string(j);", "{\n    \"a\": \"x\",\n    \"b\": true\n}"},
        {"json j; j = json(1, 2); return string(j);", "ERROR - Exception: Key pair out of sequence, Initialize JSON object with key value pair"},
        {"json j; j = json(\"d\", date(1, 1, 1970), \"t\", timestamp(\"01.01.1970 00:00:00\")); return string(j);",
         "{\n    \"d\": \"1970-01-01\",\n    \"t\": \"1970-01-01T00:00:00\"\n}"},
        {"json j; j = jsonarray(1, \"[2]\", 2.5); return string(j);", "[\n    1,\n    [\n        2\n    ],\n    2.5\n]"},
        {"array int a; json j; j = jsonarray(a); return string(j);", "[\n    null\n]"},
        {"array int a; json j; j = json(a); return j[\"ERROR.Value\"];", "null"},
        {"array int a; a[] = {1, 2, 3}; json j; j = json(\"a\", a); return string(j);",
         "{\n    \"a\": [\n        1,\n        2,\n        3\n    ]\n}"},
        {(std::string("json j; j = json(\"") + deep + "\"); return j[\"ERROR.Value\"];").c_str(), ("\"" + deep + "\"").c_str()},
        {"json j; j = 5; return string(j);", "{\n    \"ERROR\": {\n        \"Key\": \"\",\n        \"Message\": \"Invalid JSON asignment; need to have key/Value pairs. The resulting JSON was not an object\",\n        \"Value\": \"5\"\n    }\n}"},
    });
}

// What a store does depends on both sides. Assigning one jsonref to another moves the reference:
// after g = r and g = s, the write g["x"] lands in b only, and a, found but never used, does not
// appear. Other values are written through the reference: true becomes 1, the text "[1]" stays a
// text, and date(1, 2, 1970), one day after the epoch, becomes 86400.
TEST_F(DocumentProgramTest, WholeValueStores) {
    // On the XML side an xmlref stored into an xml adds its element beside what is there, so y
    // holds both q and b. An xml stored through an xmlref gives only the children of its root, so
    // the name s is lost, while JSON stored the same way keeps its Root element. An attribute
    // turns into a sibling key: x on a becomes "a_x".
    runRows("jsonref g;\n", {
        {"json j; json k; k = json(\"{\\\"a\\\":{\\\"b\\\":1}}\"); jsonref r; r = findelement(k[\"a\"]); j = r; return string(j);", "{\n    \"b\": 1\n}"},
        {"json j; xml x; x = xml(\"<a x=\\\"1\\\"><b>t</b></a>\"); j = x; return string(j);", "{\n    \"a\": {\n        \"b\": \"t\"\n    },\n    \"a_x\": \"1\"\n}"},
        {"json j; jsonref r; r = findelement(j[\"a\"]); r = true; jsonref s; s = findelement(j[\"b\"]); s = \"[1]\"; jsonref t; t = findelement(j[\"c\"]); t = date(1, 2, 1970); return string(j);", "{\n    \"a\": 1,\n    \"b\": \"[1]\",\n    \"c\": 86400\n}"},
        {"json j; jsonref r; r = findelement(j[\"a\"]); r = json(\"k\", \"v\"); return string(j);", "{\n    \"a\": {\n        \"k\": \"v\"\n    }\n}"},
        {"json j; jsonref r; jsonref s; r = findelement(j[\"a\"]); s = findelement(j[\"b\"]); g = r; g = s; g[\"x\"] = 1; return string(j);", "{\n    \"b\": {\n        \"x\": 1\n    }\n}"},
        {"json j; xml x; x = xml(\"<a><b>t</b></a>\"); xmlref xr; xr = findelement(x[\"a.b\"]); jsonref r; r = findelement(j[\"n\"]); r = xr; jsonref s; s = findelement(j[\"m\"]); s = x; return string(j);", "{\n    \"m\": {\n        \"a\": {\n            \"b\": \"t\"\n        }\n    },\n    \"n\": {\n        \"b\": \"t\"\n    }\n}"},
        {"xml x; xml y; x = xml(\"<a><b>t</b></a>\"); y = xml(\"<q>1</q>\"); xmlref xr; xr = findelement(x[\"a.b\"]); y = xr; json j; j = y; return string(j);", "{\n    \"b\": \"t\",\n    \"q\": \"1\"\n}"},
        {"xml x; json j; j = json(\"{\\\"k\\\": \\\"v\\\"}\"); x = j; return string(x);", declaration + "<Root>\n    <k>v</k>\n</Root>\n"},
        {"xml x; xmlref xr; xr = findelement(x[\"a.b\"]); xr = xml(\"<s><c>1</c><d/></s>\"); return string(x);", declaration + "<a>\n    <b>\n        <c>1</c>\n        <d/>\n    </b>\n</a>\n"},
        {"xml x; x = xml(\"<a/>\"); xmlref xr; xr = findelement(x[\"a\"]); json j; j = json(\"{\\\"k\\\": \\\"v\\\"}\"); xr = j; return string(x);", declaration + "<a>\n    <Root>\n        <k>v</k>\n    </Root>\n</a>\n"},
        {"xml x; x = xml(\"<a/>\"); xmlref xr; xr = findelement(x[\"a\"]); xr = 5; return string(x);", "ERROR - Exception: Storing a simple variable to an XMLref variable"},
        {"xml x; x = xml(\"<a><b>1</b><c>2</c></a>\"); xmlref r; xmlref s; r = findelement(x[\"a.b\"]); s = findelement(x[\"a.c\"]); r = s; return string(r);", "2"},
    });
}

// An xml value stored into JSON on any path is the JSON `j = x` makes of it, an xmlref the JSON of its element;
// none becomes null. So is one stored into an element of a JSON array or given to a json parameter.
TEST_F(DocumentProgramTest, XmlValuesStoredIntoJsonAreConvertedAsAWholeStoreConvertsThem) {
    // Script text put in front of a row's statements, not a document. It declares the xml x that
    // the row then stores somewhere.
    const std::string x = "xml x; x = xml(\"<r><a>1</a><b>2</b></r>\"); ";
    // Extends the prefix with a reference to the element b. Its JSON is an object with the single
    // member b, without the enclosing r.
    const std::string xr = x + "xmlref xr; xr = findelement(x[\"r.b\"]); ";
    const std::string whole = "{\n    \"r\": {\n        \"a\": \"1\",\n        \"b\": \"2\"\n    }\n}";
    // The same document one level down, under the key p, for the rows that store to a path or
    // build with a key.
    const std::string member = "{\n    \"p\": {\n        \"r\": {\n            \"a\": \"1\",\n            \"b\": \"2\"\n        }\n    }\n}";
    // The text of a list holding the document.
    const auto listed = [](const std::string& text, const std::string& more = "") {
        std::string inner = "    ";
        // Each line break gets four more spaces after it, because an element of a list is printed
        // one level deeper than the document alone. The second line of whole, for example, moves
        // from four spaces to eight. The result can be passed in again for a list within a list,
        // and more goes in after the element, as in ",\n    1".
        for (char c : text) inner += c == '\n' ? std::string("\n    ") : std::string(1, c);
        return "[\n" + inner + more + "\n]";
    };
    // asjson shows the parameter as the function received it. member reads a path in it, which
    // gives "2" only if the argument arrived as a real document and not as a text or null.
    runRows("json g;\nfunction asjson(json p)\n  return string(p);\nend\nfunction member(json p)\n  return p[\"r.b\"];\nend\n", {
        {(x + "json j; j = x; return string(j);").c_str(), whole},
        {(x + "array json a; a[] = x; return string(a[1]);").c_str(), whole},
        {(x + "array json a; a[] = x; string s; s = a[1]; return s;").c_str(), whole},
        {(x + "array json a; a[] = 1; a[1] = x; return string(a[1]);").c_str(), whole},
        {(x + "array json a; a[\"k\"] = x; return string(a[\"k\"]);").c_str(), whole},
        {(x + "array json a; a[] = {x, x}; return string(a[2]);").c_str(), whole},
        {(xr + "array json a; a[] = xr; return string(a[1]);").c_str(), "{\n    \"b\": \"2\"\n}"},
        {(x + "return asjson(x);").c_str(), whole},
        {(x + "return member(x);").c_str(), "2"},
        {(xr + "return asjson(xr);").c_str(), "{\n    \"b\": \"2\"\n}"},
        // any other argument as `j = v` converts it: a text of JSON parsed, an array as a list
        {"return asjson(\"{\\\"k\\\": 1}\");", "{\n    \"k\": 1\n}"},
        {"array string a; a[] = \"s\"; return asjson(a);", "[\n    \"s\"\n]"},
        {"array string a; a[] = \"s\"; json j; j = a; return string(j);", "[\n    \"s\"\n]"},
        {(x + "json j; j[\"p\"] = x; return string(j);").c_str(), member},
        {(x + "g[\"p\"] = x; return string(g);").c_str(), member},
        {(x + "json j; j[\"p.q[]\"] = x; return string(j[\"p.q\"]);").c_str(), listed(whole)},
        {(x + "json j; j[] = x; return string(j);").c_str(), listed(whole)},
        {(x + "json j; jsonref r; j[\"q\"] = 1; r = findelement(j[\"s\"]); r[\"p\"] = x; return string(j[\"s\"]);").c_str(), member},
        {(x + "json j; jsonref r; r = findelement(j[\"s\"]); r = x; return string(j[\"s\"]);").c_str(), whole},
        {(x + "json j; j = json(\"p\", x); return string(j);").c_str(), member},
        {(x + "json j; j = json(x); return string(j);").c_str(), whole},
        {(x + "json j; j = jsonarray(x, 1); return string(j);").c_str(), listed(whole, ",\n    1")},
        {(xr + "json k; k = xr; return string(k);").c_str(), "{\n    \"b\": \"2\"\n}"},
        {(xr + "json j; j[\"p\"] = xr; return string(j);").c_str(), "{\n    \"p\": {\n        \"b\": \"2\"\n    }\n}"},
        {(xr + "json j; j = json(xr); return string(j);").c_str(), "{\n    \"b\": \"2\"\n}"},
        {(x + "array json a; a[] = x; json j; j = jsonarray(a); return string(j);").c_str(), listed(listed(whole))},
    });
}

// A document holding a text that is no UTF-8 could never be written out again: every way such a text goes
// into a document is refused where it happens, and the document stays as it was. url_decode makes the bytes.
TEST_F(DocumentProgramTest, JsonHoldsOnlyUtf8Texts) {
    // The message names the first offending byte and its offset counted from 0: in caf%E9 the
    // three letters take 0 to 2, so the byte is at 3. For a store path the offset counts in the
    // whole path, so a.b%F5 gives 3 and not a position within the last key.
    const std::string refused = "ERROR - Exception: Not a UTF-8 text: byte ";
    const std::string only = "; JSON holds only UTF-8 texts";
    // The bytes cover different ways to break UTF-8: a sequence cut short (E9, C3), an overlong
    // form (C0 AF), a surrogate (ED A0 80), a lone continuation byte (80) and bytes that never
    // occur (F5, FF). The row with try checks a bad value and a bad key in turn, and j still holds
    // only a. The last row shows that two-byte and four-byte characters pass, as key and as value.
    runRows("", {
        {"json j; j[\"a\"] = url_decode(\"caf%E9\"); return string(j);", refused + "0xE9 at offset 3" + only},
        {"json j; j[\"a\"] = 1; try j[\"b\"] = url_decode(\"%E9\"); catch endtry; try j[url_decode(\"c.%E9\")] = 2; catch endtry; return string(j);",
         "{\n    \"a\": 1\n}"},
        {"json j; j = json(url_decode(\"%E9\")); return string(j);", refused + "0xE9 at offset 0" + only},
        {"json j; j = json(\"k\", url_decode(\"%C3\")); return string(j);", refused + "0xC3 at offset 0" + only},
        {"json j; j = json(url_decode(\"k%C0%AF\"), 1); return string(j);", refused + "0xC0 at offset 1" + only},
        {"json j; j = jsonarray(1, url_decode(\"%ED%A0%80\")); return string(j);", refused + "0xED at offset 0" + only},
        {"json j; j[url_decode(\"a.b%F5\")] = 1; return string(j);", refused + "0xF5 at offset 3" + only},
        {"json j; j = url_decode(\"%E9\"); return string(j);", refused + "0xE9 at offset 0" + only},
        {"array string a; a[] = \"x\"; a[] = url_decode(\"%FF\"); json j; j = json(\"a\", a); return string(j);",
         refused + "0xFF at offset 0" + only},
        {"json j; jsonref r; r = findelement(j[\"a\"]); r = url_decode(\"%80\"); return string(j);", refused + "0x80 at offset 0" + only},
        {"json j; jsonref r; r = findelement(j[url_decode(\"%E9\")]); return string(r);", refused + "0xE9 at offset 0" + only},
        {"xml x; x = xml(\"<a>\" + url_decode(\"%E9\") + \"</a>\"); json j; j = x; return string(j);", refused + "0xE9 at offset 0" + only},
        {"json j; j[\"\xC3\xA9\"] = \"\xF0\x9F\x98\x80\"; return string(j);", "{\n    \"\xC3\xA9\": \"\xF0\x9F\x98\x80\"\n}"},
    });
}

// A path may start with the root's name or below it: x["b"] finds b in <a><b/></a>. Storing
// x["r.s.a"] brings its sibling b along as well, which the "r.s+" row makes visible: appending
// gives a, b, a, b, while the plain store replaces the content and ends with a, b.
TEST_F(DocumentProgramTest, XmlWalksStoresAttributesAndConversions) {
    // An xml without content has size -1, where an empty json has 0. Turning JSON into XML needs
    // text values, so the number in {"n": 1} ends in the JSON library's type error. An xmlref is
    // looked up again when it is used: r was found before x was replaced, and reading it fails on
    // c in the new document, naming both the missing step and the full path.
    runRows("", {
        {"xml x; x[\"a.b\"] = \"v\"; x[\"a.b[]\"] = \"w\"; x[\"z\"] = \"x\"; json j; j = x; return string(x) + string(j);", "x{\n    \"a\": {\n        \"b\": [\n            \"v\",\n            \"w\"\n        ]\n    },\n    \"z\": \"x\"\n}"},
        {"xml x; x = xml(\"<r><s><a/><b/></s></r>\"); x[\"r.s\"] = x[\"r.s.a\"]; return string(x);", declaration + "<r>\n    <s>\n        <a/>\n        <b/>\n    </s>\n</r>\n"},
        {"xml x; x = xml(\"<r><s><a/><b/></s></r>\"); x[\"r.s+\"] = x[\"r.s.a\"]; return string(x);", declaration + "<r>\n    <s>\n        <a/>\n        <b/>\n        <a/>\n        <b/>\n    </s>\n</r>\n"},
        {"xml x; x = xml(\"<r/>\"); x[\"q\"] = xml(\"a\", 1, \"b\", 2); return string(x);", declaration + "<r>\n    <a>1</a>\n    <b>2</b>\n</r>\n"},
        {"xml x; x = xml(5); return string(x);", declaration + "<intermediateRoot>\n    <intermediateRoot>5</intermediateRoot>\n</intermediateRoot>\n"},
        {"xml x; x = xml(\"n\", 2.5); return string(x);", declaration + "<intermediateRoot>\n    <n>2.500000</n>\n</intermediateRoot>\n"},
        {"xml x; x = xml(\"<a>1</a>\"); return string(x);", "1"},
        {"xml x; x = xml(\"<a><b/></a>\"); return string(sizeof(x)) + string(sizeof(x[\"b\"])) + string(sizeof(x[\"c\"])) + list_keys(x) + list_keys(x[\"b\"]);", "11-1a"},
        {"xml x; return string(sizeof(x));", "-1"},
        {"xml x; x = xml(\"<a><b x=\\\"1\\\"/><c/></a>\"); xml y; y = xmlattributes(x[\"b\"]); return string(y) + string(has_xmlattributes(x[\"c\"]));", declaration + "<intermediateRoot>\n    <x>1</x>\n</intermediateRoot>\nF"},
        {"xml x; x = xml(\"<a><b/></a>\"); xmlattributes(x[\"b\"], xml(\"id\", 7)); return string(x);", declaration + "<a>\n    <b id=\"7\"/>\n</a>\n"},
        {"xml x; x = xml(\"<a/>\"); xml none; xmlattributes(x, none); return string(x);", ""},
        {"xml x; x[] = 1; return string(x);", "ERROR - Exception: Append without a path is not supported for XML variables"},
        {"xml x; x = xml(\"<a\"); return string(x);", "ERROR - Exception: XML parsing error."},
        {"xml x; json j; j = json(\"n\", 1); x = j; return string(x);", "ERROR - Exception: [json.exception.type_error.302] type must be string, but is number"},
        {"xml x; xmlref r; r = findelement(x[\"a.c\"]); x = xml(\"<a><b/></a>\"); string s; s = string(r); return s;", "ERROR - Exception: XML path referencing non-existent node: c, at path: a.c"},
    });
}

// Element names come only from XML names: JSON keys and store paths that are not are refused by name, an
// index below the first is out of range, and what is written reads back.
TEST_F(DocumentProgramTest, XmlElementNamesAreXmlNames) {
    // The message repeats only the offending name: for the path r.a b that is "a b". A key that
    // contains markup is quoted whole and does not turn into elements.
    const std::string refused = "ERROR - Exception: Invalid XML element name: ";
    // The literals are split before the letter e because a hex escape in C++ takes every hex digit
    // that follows: "\x9Fe" would be read as one escape that is too large for a char.
    const std::string readBack = declaration + "<Root>\n    <Gr\xC3\xBC\xC3\x9F" "e>v</Gr\xC3\xBC\xC3\x9F" "e>\n"
                                 "    <_a-b>w</_a-b>\n    <ok>1</ok>\n</Root>\n";
    // In the last row y is parsed from the text of x before ok is added to each of them. Equal
    // output for both, hence readBack twice, shows that the names survive writing, parsing and a
    // further store.
    runRows("", {
        {"xml x; json j; j = json(\"1x\", \"v\"); x = j; return string(x);", refused + "1x"},
        {"xml x; json j; j = json(\"x<\", \"v\"); x = j; return string(x);", refused + "x<"},
        {"xml x; json j; j = json(\"a b\", \"v\"); x = j; return string(x);", refused + "a b"},
        {"xml x; json j; j = json(\"name><admin>true</admin><x\", \"v\"); x = j; return string(x);",
         refused + "name><admin>true</admin><x"},
        {"xml x; x = xml(\"<r/>\"); x[\"r.a b\"] = \"v\"; return string(x);", refused + "a b"},
        {"xml x; x = xml(\"<r/>\"); json j; j = json(\"k\", \"v\"); x[\"r.a b\"] = j; return string(x);", refused + "a b"},
        {"xml x; x = xml(\"<r/>\"); x[\"r\"] = xml(\"a b\", 1); return string(x);", refused + "a b"},
        {"xml x; x = xml(\"<r><item>1</item></r>\"); x[\"r.item[0]\"] = \"v\"; return string(x);",
         "ERROR - Exception: Index out of range."},
        {"xml x; x = xml(\"<r><item>1</item></r>\"); x[\"r.item[0]\"] = xml(\"<n/>\"); return string(x);",
         "ERROR - Exception: Index out of range."},
        {"xml x; json j; j = json(\"Gr\xC3\xBC\xC3\x9F" "e\", \"v\", \"_a-b\", \"w\"); x = j; xml y; "
         "y = xml(string(x)); x[\"Root.ok\"] = \"1\"; y[\"Root.ok\"] = \"1\"; return string(x) + string(y);",
         readBack + readBack},
    });
}

// Sorting by the first array carries the others along: a = 3, 1, 2 with b = c, a, b becomes 1, 2,
// 3 with a, b, c. All arrays must therefore have the same size, and 3 against 4 is refused.
TEST_F(DocumentProgramTest, ArrayBuiltins) {
    // min_ without arguments gives the largest 32-bit integer. In an array of texts the "x" takes
    // no part: had it counted as 0, the minimum of "1", "x", "7" and 100.0 would not be 1.
    runRows("", {
        {"array int a; array string b; a[] = {3, 1, 2}; b[] = {\"c\", \"a\", \"b\"}; sort_array(<a, b); return implode(\",\", b) + string(a[1]) + string(a[3]);", "a,b,c13"},
        {"array float d; d[] = {1.5, 2.5}; sort_array(>d); return string(d[1]) + string(d[2]);", "2.5000001.500000"},
        {"return string(min_(4, -2, 9)) + string(max_(4, -2, 9));", "-29"},
        {"return min_();", "2147483647"},
        {"return max_(-3.5, -1.25);", "-1.250000"},
        {"array string s; s[] = {\"1\", \"x\", \"7\"}; return string(max_(s, 0.5)) + string(min_(s, 100.0));", "7.0000001.000000"},
        {"array int a; array int b; a[] = {1, 2, 3}; b[] = {1, 2, 3, 4}; sort_array(a, b); return 1;", "ERROR - Exception: Arrays in multisort do not have the same size"},
        {"array int a; a[] = {1, 2, 3}; return sizeof(a);", "3"},
    });
}

// Specifications that no compiler writes are refused with a message; the array stays as it was.
TEST_F(DocumentProgramTest, SortSpecificationsAreReadStrictly) {
    struct Case {
        // The specification as JSON text. A negative column names a global of the package, counted
        // from -1: -1 is global 0 and -2 is global 1, which does not exist here, hence "Array
        // check error: 1". The huge -1e20 is held at 2147483647 instead of overflowing. Direction
        // -1 sorts downwards.
        const char* sortOrder;
        const char* error;  // the start of the message; empty = sorted
    };
    const Case cases[] = {
        {R"({"sortColumns":[-1],"sortDirections":[-1]})", ""},
        {R"({"sortColumns":[-1.0],"sortDirections":[-1]})", ""},
        {R"({"sortColumns":[-1],"sortDirections":[])", "[json.exception.parse_error.101]"},
        {R"({"sortColumns":["x"],"sortDirections":[1]})", "[json.exception.type_error.302]"},
        {R"({"sortColumns":[-1e20],"sortDirections":[1]})", "Array check error: 2147483647"},
        {R"({"sortColumns":[-2],"sortDirections":[1]})", "Array check error: 1"},
        {R"({"sortColumns":[-1],"sortDirections":[]})", "Multisort arrays with mismatched or empty parameters"},
        {R"({"sortDirections":[1]})", "Multisort arrays with mismatched or empty parameters"},
    };
    // Each case gets its own machine and array, so an order left by one case cannot reach the
    // next. The array is the first one allocated, which is why it is addressed as userArray(0)
    // below.
    for (const Case& c : cases) {
        VirtualMachine machine;
        machine.reset();
        LoadedPackage package;
        package.globalValues.emplace_back(ARRAY);
        package.globalValues[0].intValue = machine.allocateUserArray(INTEGER, false);
        for (const int32_t number : {3, 1, 2}) {
            machine.userArray(0).append(intValue(number));
        }
        // Column -1 is looked up in the globals of the current package, so this must be set before
        // the sort runs.
        machine.currentPackage = &package;
        // The sort takes its specification from the machine's stack, so the push has to come
        // before the call.
        machine.push(textValue(c.sortOrder));
        std::string error;
        // The JSON library's exceptions and the machine's own both derive from std::exception, so
        // one handler collects either message.
        try {
            arrays::sortArrays(machine, 0);
        } catch (const std::exception& e) {
            error = e.what();
        }
        // Only as many characters as the expected text has are compared, so the rest of a library
        // message may vary. For an empty expectation this compares nothing, and the order check
        // below decides.
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.sortOrder << ": " << error;
        std::string order;
        for (size_t k = 0; k < machine.userArray(0).size(); ++k)
            order += std::to_string(machine.userArray(0).intField(k));
        // The values 3, 1, 2 sorted downwards read "321". After a refusal they must still read
        // "312", which would expose a sort that had moved elements before it failed.
        EXPECT_EQ(order, *c.error == '\0' ? "321" : "312") << c.sortOrder;
    }
}

}  // namespace
