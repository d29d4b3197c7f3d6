// The JSON and XML path walks on plain documents, without a machine: normalising, reads, stores, sizes, key
// lists, the conversions between XML and JSON, and the copies of XML holders.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/document_holders.h"
#include "library/document_text.h"
#include "library/json_paths.h"
#include "library/xml_paths.h"

using nlohmann::json;

namespace {

// The message of what the call throws; empty when it throws nothing.
std::string errorOf(const std::function<void()>& call) {
    // Only exceptions derived from std::exception are turned into text; anything else leaves the
    // helper and fails the test.
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return std::string();
}

// The printer's second argument asks for the compact form, so expectations fit on one line. CStr
// points into the printer, and returning a string copies the text before the printer goes.
std::string printed(const tinyxml2::XMLDocument& document) {
    tinyxml2::XMLPrinter printer(nullptr, true);
    document.Print(&printer);
    return printer.CStr();
}

// A path of the given number of components, all named a: 3 gives a.a.a. Both 0 and 1 give a single
// a.
std::string deepPath(size_t components) {
    std::string path = "a";
    for (size_t i = 1; i < components; ++i) path += ".a";
    return path;
}

// Bracket indexes count from 1 and the normalised ones from 0, so a[2].b[1] becomes a.1.b.0. The
// second half checks how such a text falls apart into components.
TEST(JsonPaths, NormalisingAndSplitting) {
    struct Case {
        const char* path;
        const char* normalised;
        // Set by a closing [], which is cut from the normalised text.
        bool append;
        const char* error;
    };
    // The number is read leniently, with leading blanks, a plus sign or trailing letters: [ +3]
    // gives 2 and [007x] gives 6. An index below the first is not refused here, [0] gives -1, and
    // it is left to the later walk to reject. A bracket that is never closed stays in the text as
    // it is.
    const Case cases[] = {
        {"a[2].b[1]", "a.1.b.0", false, ""},
        {"a[]", "a", true, ""},
        {"[]", "", true, ""},
        {"[1].x", ".0.x", false, ""},
        {"a[0]", "a.-1", false, ""},
        {"a[ +3]", "a.2", false, ""},
        {"a[2", "a[2", false, ""},
        {"a[].b", "", false, "Append to array notation must be placed at the end of the JSON/XML path\na[].b"},
        {"a[][]", "", false, "Append to array notation must be placed at the end of the JSON/XML path\na[][]"},
        {"a[x]", "", false, "invalid stoi argument"},
        // past the int range, exact however long
        {"a[99999999999]", "a.99999999998", false, ""},
        {"a[-99999999999]", "a.-100000000000", false, ""},
        {"a[99999999999999999999999]", "a.99999999999999999999998", false, ""},
        {"a[-0]", "a.-1", false, ""},
        {"a[10].b[100]", "a.9.b.99", false, ""},
        {"a[007x]", "a.6", false, ""},
    };
    for (const Case& c : cases) {
        NormalisedPath result;
        EXPECT_EQ(errorOf([&] { result = normalizeJsonPath(c.path); }), c.error) << c.path;
        // After an expected error the result was never assigned, so there is nothing more to
        // compare.
        if (*c.error != '\0') continue;
        EXPECT_EQ(result.text, c.normalised) << c.path;
        EXPECT_EQ(result.append, c.append) << c.path;
    }
    EXPECT_EQ(splitPathComponents(""), std::vector<std::string>{});
    EXPECT_EQ(splitPathComponents("a."), std::vector<std::string>{"a"});
    // The leading dot counts as an empty component, whereas the trailing one above adds none. The
    // parentheses keep the commas of the list from splitting the macro's arguments.
    EXPECT_EQ(splitPathComponents(".a"), (std::vector<std::string>{"", "a"}));
    EXPECT_EQ(splitPathComponents("a..b"), (std::vector<std::string>{"a", "", "b"}));
}

TEST(JsonPaths, LookupCreatesAndStoresFollowTheNormalisedPath) {
    json document = json::parse(R"({"items": [], "n": 1, "list": [10]})");
    // On a document that may change, a lookup makes the missing steps as it goes, and the last one
    // is left as an empty object.
    jsonPathLookup(document, "a.b");
    EXPECT_EQ(document["a"], json::parse(R"({"b": {}})"));
    // Comparing addresses proves that the lookup hands back the element itself and not a copy;
    // list[1] is the first item.
    EXPECT_EQ(&jsonPathLookup(document, "list[1]"), &document["list"][0]);
    // The dotted form is already counted from 0, so list.1 asks for a second item, and the array
    // has only one. Arrays are not grown by a lookup.
    EXPECT_EQ(errorOf([&] { jsonPathLookup(document, "list.1"); }), "Array index for JSON array is out of range");
    EXPECT_NE(errorOf([&] { jsonPathLookup(document, "n.x"); }).find("[json.exception.type_error.305]"),
              std::string::npos);

    struct Store {
        const char* start;
        const char* key;  // normalised as the store opcodes do
        json value;
        const char* result;  // or the error text (its start)
    };
    // Appending to null makes an array first, and an empty path without append changes nothing. A
    // string in the way of a further step gives way to an object, as in a.b over "s", but a number
    // in the way raises the library's type error. An index into an empty array is refused and does
    // not grow it.
    const Store stores[] = {
        {"null", "list[]", 1, R"({"list":[1]})"},
        {R"({"list":[1]})", "list[]", 1, R"({"list":[1,1]})"},
        {"null", "[]", 5, "[5]"},
        {"[5]", "[]", 6, "[5,6]"},
        {"null", "", 5, "null"},
        {"null", "a.b.c", "x", R"({"a":{"b":{"c":"x"}}})"},
        {R"({"a":"s"})", "a.b", 1, R"({"a":{"b":1}})"},
        {R"({"items":[{}]})", "items[1].name", "n", R"({"items":[{"name":"n"}]})"},
        {R"({"items":[]})", "items.0.name", "n", "Array index for JSON array is out of range"},
        {R"({"items":[1]})", "items.0", 2, "[json.exception.type_error.305]"},
        {"7", "a", 2, "[json.exception.type_error.305]"},
    };
    for (const Store& s : stores) {
        json target = json::parse(s.start);
        // Normalising runs inside the call too, so an error from either step is compared with the
        // row.
        const std::string error = errorOf([&] {
            const NormalisedPath path = normalizeJsonPath(s.key);
            setJsonAtPath(target, path.text, s.value, path.append);
        });
        // An error is matched by its start only, because the library's messages go on behind the
        // identifier given in the row.
        if (error.empty()) EXPECT_EQ(target.dump(), s.result) << s.key;
        else EXPECT_EQ(error.rfind(s.result, 0), 0u) << s.key << ": " << error;
    }
    // A path of 1000 components is refused by both functions, one of 512 is taken. The document
    // must still be null after the refusals, which shows that nothing was built on the way.
    json deep;
    EXPECT_EQ(errorOf([&] { setJsonAtPath(deep, deepPath(1000), 1, false); }), "Path too deep: " + deepPath(1000));
    EXPECT_EQ(errorOf([&] { jsonPathLookup(deep, deepPath(1000)); }), "Path too deep: " + deepPath(1000));
    EXPECT_TRUE(deep.is_null());
    EXPECT_EQ(errorOf([&] { setJsonAtPath(deep, deepPath(512), 1, false); }), "");
}

TEST(JsonPaths, ReadsSizesAndKeysInTheBracketDialect) {
    // The document is const, so these reads have no way to create what they miss. Its keys stand
    // unsorted here and are expected sorted.
    const json document = json::parse(
        R"({"b": 1, "a": [{"x": 1, "y": 2}, {"z": 3}, 4], "d": 2.5, "big": 10000000000, "u": 18446744073709551615,
            "t": true, "f": false, "nil": null, "s": "text", "1": "one", "o": {}})");
    struct Case {
        const char* path;
        int32_t size;
        const char* keys;  // joined with '|'
        const char* read;  // a document read as its compact text, marked '#'
    };
    // The size is the number of members, 1 for a single value and -1 when nothing is there. An
    // array of three lists the one text [4] as its keys. A missing place reads as "?", which
    // differs from null, read as empty text. Indexes out of range, a[4] and a[0] here, count as
    // missing and do not throw.
    const Case cases[] = {
        {"", 11, "1|a|b|big|d|f|nil|o|s|t|u", "#"},
        {"a", 3, "[4]", "#[{\"x\":1,\"y\":2},{\"z\":3},4]"},
        {"a[1]", 2, "x|y", "#{\"x\":1,\"y\":2}"},
        {"a[2].z", 1, "", "3"},
        {"a[3]", 1, "", "4"},
        {"a[4]", -1, "", "?"},
        {"a[0]", -1, "", "?"},
        {"missing[1]", -1, "", "?"},
        {"missing", -1, "", "?"},
        {"b.c", -1, "", "?"},
        {"1", 1, "", "one"},
        {"d", 1, "", "2.500000"},
        {"big", 1, "", "10000000000"},
        {"u", 1, "", "18446744073709551615"},
        {"t", 1, "", "true"},
        {"f", 1, "", "false"},
        {"nil", 1, "", ""},
        {"s", 1, "", "text"},
        {"o", 0, "", "#{}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsonSizeAt(document, c.path), c.size) << c.path;
        std::string keys;
        for (const std::string& key : listJsonKeys(document, c.path)) keys += (keys.empty() ? "" : "|") + key;
        EXPECT_EQ(keys, c.keys) << c.path;
        const JsonRead read = getJsonPathValue(document, c.path);
        // A lone # in a row stands for the whole document, which spares writing it out again.
        const std::string expected = std::string(c.read) == "#" ? "#" + document.dump() : c.read;
        EXPECT_EQ(read.isDocument ? "#" + read.document.dump() : read.text, expected) << c.path;
    }
    // A default json is null and counts as a single value, not as a missing one.
    EXPECT_EQ(jsonSizeAt(json(), ""), 1);
    EXPECT_TRUE(listJsonKeys(json(3), "").empty());
    // A bracket index into a number throws, while the named step b.c over the same number in the
    // table is merely missing.
    EXPECT_NE(errorOf([&] { jsonSizeAt(document, "b[1]"); }).find("type_error.305"), std::string::npos);
    EXPECT_NE(errorOf([&] { getJsonPathValue(document, "s.x[1]"); }).find("type_error.305"), std::string::npos);
}

TEST(JsonPaths, TextsDatesAndTheErrorObject) {
    // Two well-formed nestings on either side of what jsonFromText accepts: 600 levels come back
    // as a plain string, 512 are still parsed as an array.
    std::string deep600(600, '[');
    deep600 += std::string(600, ']');
    std::string deep512(512, '[');
    deep512 += std::string(512, ']');
    struct Case {
        std::string text;
        std::string json;
    };
    // Only a text that is an object or array as a whole is parsed; everything else is kept as a
    // JSON string. That holds for 5, valid JSON by itself, and for an array with anything but
    // blanks behind it. Brackets inside a string are ordinary characters.
    const Case cases[] = {
        {"{\"a\":1}", "{\"a\":1}"},
        {" \t\r\n[1, 2]", "[1,2]"},
        {"[1, 2", "\"[1, 2\""},
        {"{\"a\":1} x", "\"{\\\"a\\\":1} x\""},
        {"[1] // note", "\"[1] // note\""},
        {"5", "\"5\""},
        {"   ", "\"   \""},
        {"", "\"\""},
        {deep600, "\"" + deep600 + "\""},
        {"[\"[[[[\"]", "[\"[[[[\"]"},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonFromText(c.text).dump(), c.json) << c.text.substr(0, 20);
    EXPECT_TRUE(jsonFromText(deep512).is_array());

    EXPECT_EQ(secondsToUtcText(0, "%Y-%m-%d"), "1970-01-01");
    EXPECT_EQ(secondsToUtcText(0, "%Y-%m-%dT%H:%M:%S"), "1970-01-01T00:00:00");
    // One day plus 3723 seconds, that is 1 hour, 2 minutes and 3 seconds; the full day does not
    // show in the time.
    EXPECT_EQ(secondsToUtcText(86400 + 3723, "%H:%M:%S"), "01:02:03");
    // These seconds exceed 2147483647, the largest signed 32-bit number, so the conversion has to
    // work in a wider type.
    EXPECT_EQ(secondsToUtcText(4102444800, "%Y-%m-%d"), "2100-01-01");

    // The value is replaced in place by an error object that carries its former JSON text: 5
    // becomes "5", and the string s keeps its quotes. Arrays pass unchanged, even an empty one.
    json value = 5;
    keepObjectOrArray(value, "k");
    EXPECT_EQ(value.dump(), R"({"ERROR":{"Key":"k","Message":"Invalid JSON asignment; need to have key/Value pairs. )"
                            R"(The resulting JSON was not an object","Value":"5"}})");
    value = "s";
    keepObjectOrArray(value, "");
    EXPECT_EQ(value["ERROR"]["Value"], "\"s\"");
    value = json::array();
    keepObjectOrArray(value, "");
    EXPECT_EQ(value.dump(), "[]");
}

// Hands back the same document so that the parsing can stand inside an expression. The result of
// Parse is not checked: with an empty text the document simply stays without a root, which the
// tables use as a starting state.
tinyxml2::XMLDocument& parsed(tinyxml2::XMLDocument& document, const char* text) {
    document.Parse(text);
    return document;
}

TEST(XmlPaths, FindingElements) {
    tinyxml2::XMLDocument document;
    parsed(document, "<a><b/><c><d/></c></a>");
    // The root's own name may be left out: b and a.b lead to the same element, as do the empty
    // path and a.
    EXPECT_STREQ(findXmlNode(document, "b", false)->Name(), "b");
    EXPECT_EQ(findXmlNode(document, "a.b", false), findXmlNode(document, "b", false));
    EXPECT_EQ(findXmlNode(document, "", false), document.RootElement());
    EXPECT_EQ(findXmlNode(document, "a", false), document.RootElement());
    EXPECT_STREQ(findXmlNode(document, "c.d", false)->Name(), "d");
    EXPECT_EQ(errorOf([&] { findXmlNode(document, "a.x", false); }), "XML path referencing non-existent node: x, at path: a.x");
    EXPECT_EQ(errorOf([&] { findXmlNode(document, "a.b[x]", false); }), "invalid stoi argument");

    // With the last argument true, missing elements are created, though only the one right behind
    // the last: [1], [2] and [3] are asked for in turn and add one b each.
    tinyxml2::XMLDocument empty;
    EXPECT_EQ(errorOf([&] { findXmlNode(empty, "a", false); }), "XML not initialized (findXmlNode)");
    findXmlNode(empty, "a.b[1]", true);
    tinyxml2::XMLElement* second = findXmlNode(empty, "a.b[2]", true);
    EXPECT_EQ(printed(empty), "<a><b/><b/></a>");
    EXPECT_EQ(second, empty.RootElement()->LastChildElement());
    findXmlNode(empty, "a.b[3]", true);
    EXPECT_EQ(printed(empty), "<a><b/><b/><b/></a>");
    // The name is checked before the element is made, so the refused call leaves the three b
    // elements as they were.
    EXPECT_EQ(errorOf([&] { findXmlNode(empty, "a.b c[1]", true); }), "Invalid XML element name: b c");
    EXPECT_EQ(printed(empty), "<a><b/><b/><b/></a>");
    EXPECT_EQ(errorOf([&] { findXmlNode(empty, deepPath(1000), true); }), "Path too deep: " + deepPath(1000));
}

TEST(XmlPaths, StoringTextsAndElements) {
    struct TextStore {
        const char* start;
        const char* key;
        const char* text;
        const char* result;
    };
    // An append fills an element that is still empty and adds a sibling only when there is text:
    // <b/> becomes <b>w</b>, while <b>v</b> gets a second b. Without append the old text is
    // replaced. The empty path stores nothing.
    const TextStore texts[] = {
        {"", "a.b", "v", "<a><b>v</b></a>"},
        {"<a><b>v</b></a>", "a.b[]", "w", "<a><b>v</b><b>w</b></a>"},
        {"<a><b/></a>", "a.b[]", "w", "<a><b>w</b></a>"},
        {"<a><b>v</b></a>", "a.b", "w", "<a><b>w</b></a>"},
        {"<a/>", "z", "x", "<z>x</z><a/>"},
        {"<a/>", "a.\xC3\xA9-_:1", "x", "<a><\xC3\xA9-_:1>x</\xC3\xA9-_:1></a>"},
        {"<a/>", "", "x", "<a/>"},
        // An index is no step of a text store, and is refused by its [n] ("a.1" is "a[2]" normalised);
        // what is not an XML name is refused; an index below the first is out of range.
        {"<a/>", "a.1", "x", "An XML text store takes no index: a[2]"},
        {"<r><a>1</a><a>2</a></r>", "r.a[2]", "x", "An XML text store takes no index: a[2]"},
        {"<r><a>1</a></r>", "r.a[1].b", "x", "An XML text store takes no index: a[1]"},
        {"<r/>", "[1]", "x", "An XML text store takes no index: [1]"},
        {"<r/>", "r.a b", "x", "Invalid XML element name: a b"},
        {"<r/>", "r.x<", "x", "Invalid XML element name: x<"},
        {"", "1x", "x", "Invalid XML element name: 1x"},
        {"<r><item>1</item></r>", "r.item[0]", "x", "Index out of range."},
        {"<r><item>1</item></r>", "r.item[-2]", "x", "Index out of range."},
    };
    for (const TextStore& t : texts) {
        tinyxml2::XMLDocument document;
        parsed(document, t.start);
        // Normalising stays outside the caught call: each key here has well-formed brackets, and
        // the refusals expected in the rows come from the store.
        const NormalisedPath path = normalizeJsonPath(t.key);
        const std::string error = errorOf([&] { setXmlTextAtPath(document, path.text, t.text, path.append); });
        EXPECT_EQ(error.empty() ? printed(document) : error, t.result) << t.key;
    }

    struct ElementStore {
        const char* start;
        const char* key;
        const char* source;  // a document; "@path" copies the element of the target found at path
        const char* result;  // or the error
    };
    // A plain path replaces the element's children, a trailing + adds to them, and [] adds a
    // sibling of the same name. An intermediateRoot source is unpacked, so its children go in
    // without it. An index may only name an element that exists, item[3] among three; one past the
    // end is refused, not created.
    const ElementStore elements[] = {
        {"<r><s><old/></s></r>", "r.s", "<n>1</n>", "<r><s><n>1</n></s></r>"},
        {"<r><s><old/></s></r>", "r.s+", "<n>1</n>", "<r><s><old/><n>1</n></s></r>"},
        {"<r><s><old/></s></r>", "r.s[]", "<n>1</n>", "<r><s><old/></s><s><n>1</n></s></r>"},
        {"<r><s/></r>", "r.t.u", "<n/>", "<r><s/><t><u><n/></u></t></r>"},
        {"<r><item>1</item><item>2</item><item>3</item></r>", "r.item[3]", "<n/>",
         "<r><item>1</item><item>2</item><item><n/></item></r>"},
        {"<r><item>1</item></r>", "r.item[3]", "<n/>", "Index out of range."},
        {"<r><item>1</item></r>", "r.item[0]", "<n/>", "Index out of range."},
        {"<r><item>1</item></r>", "r.item[0].x", "<n/>", "Index out of range."},
        {"<r/>", "r.a b", "<n/>", "Invalid XML element name: a b"},
        {"<r/>", "r.s.name><admin>true</admin><x", "<n/>", "Invalid XML element name: name><admin>true</admin><x"},
        {"", "9.s", "<n/>", "Invalid XML element name: 9"},
        {"", "r", "<n/>", "<r><n/></r>"},
        {"", "r.s", "<n/>", "<r><s><n/></s></r>"},
        {"<q/>", "r", "<n/>", "<q><n/></q>"},
        {"<q/>", "r", "<intermediateRoot><a>1</a><b>2</b></intermediateRoot>", "<q><a>1</a><b>2</b></q>"},
        {"<q/>", "q.w", "<intermediateRoot><a>1</a><b>2</b></intermediateRoot>", "<q><w><a>1</a><b>2</b></w></q>"},
        {"<q/>", "q.w", "<intermediateRoot/>", "<q><w/></q>"},
        {"<r><s><a/><b/></s></r>", "r.s", "@r.s.a", "<r><s><a/><b/></s></r>"},
        {"<r><s><a/><b/></s></r>", "r.s+", "@r.s.a", "<r><s><a/><b/><a/><b/></s></r>"},
    };
    for (const ElementStore& e : elements) {
        tinyxml2::XMLDocument target;
        parsed(target, e.start);
        // Declared outside the branch below because the document owns its elements: the pointer
        // taken from it must stay valid until the store is done.
        tinyxml2::XMLDocument source;
        const tinyxml2::XMLElement* element = nullptr;
        // The element lies in the target itself. For the row that stores r.s.a into r.s, it sits
        // among the children being replaced, so the store has to copy it before they go; the rows
        // expect its sibling b to come along.
        if (e.source[0] == '@') element = findXmlNode(target, e.source + 1, false);
        else element = parsed(source, e.source).RootElement();
        const NormalisedPath path = normalizeJsonPath(e.key);
        const std::string error = errorOf([&] { insertXmlAtPath(target, path.text, *element, path.append); });
        EXPECT_EQ(error.empty() ? printed(target) : error, e.result) << e.key;
    }
}

// A store refused on the way leaves the document as it was: no element, root or mixed content it made
// before the refusal stays behind.
TEST(XmlPaths, RefusedStoresLeaveTheDocumentAsItWas) {
    struct Refused {
        const char* start;
        const char* key;
        const char* source;  // a document for an element store; null for a text store
        const char* error;
    };
    // In most rows the first steps are fine and only a later one fails: r.b.c d could create b
    // before it meets the bad name. A store that builds as it walks would show up here. The long
    // numbers do not fit an int and must end in the same range error as small ones.
    const Refused stores[] = {
        {"<r><a>1</a></r>", "r.b.c d", nullptr, "Invalid XML element name: c d"},
        {"<r><a>1</a></r>", "r.a.b[2]", nullptr, "An XML text store takes no index: b[2]"},
        {"<r><a>1</a></r>", "q.c d", nullptr, "Invalid XML element name: c d"},
        {"<r><a>1</a></r>", "q.w.x<", nullptr, "Invalid XML element name: x<"},
        {"", "r.b.c d", nullptr, "Invalid XML element name: c d"},
        {"<r><a>1</a></r>", "r.b.c d", "<n>5</n>", "Invalid XML element name: c d"},
        {"<r><a>1</a></r>", "r.b.c d[]", "<n>5</n>", "Invalid XML element name: c d"},
        {"<r><a>1</a></r>", "r.b.c.2", "<n>5</n>", "Index out of range."},
        {"<r><a>1</a></r>", "r.b.c.99999999999", "<n>5</n>", "Index out of range."},
        {"<r><a>1</a></r>", "r.b.c.99999999999999999999", "<n>5</n>", "Index out of range."},
        {"<r><a>1</a></r>", "r.a.b.c d", "<n>5</n>", "Invalid XML element name: c d"},
        {"", "r.b.c d", "<n>5</n>", "Invalid XML element name: c d"},
    };
    for (const Refused& r : stores) {
        tinyxml2::XMLDocument document;
        parsed(document, r.start);
        // Taken after parsing and before the store, so the comparison is with the tree as tinyxml2
        // prints it and not with the row's text.
        const std::string before = printed(document);
        tinyxml2::XMLDocument source;
        const NormalisedPath path = normalizeJsonPath(r.key);
        const std::string error = errorOf([&] {
            // A null source selects the text store, so one table covers both kinds and both must
            // keep the same rule.
            if (r.source == nullptr) setXmlTextAtPath(document, path.text, "v", path.append);
            else insertXmlAtPath(document, path.text, *parsed(source, r.source).RootElement(), path.append);
        });
        EXPECT_EQ(error, r.error) << r.key;
        EXPECT_EQ(printed(document), before) << r.key;
    }
}

TEST(XmlPaths, SizesKeysAndAttributes) {
    tinyxml2::XMLDocument document;
    parsed(document, "<a x=\"1\" y=\"2\"><b><c/><c/><d/></b><e/></a>");
    const tinyxml2::XMLElement* root = document.RootElement();
    struct Case {
        const char* path;
        int32_t size;
        const char* keys;
    };
    // The size counts child elements, with 1 for an element that has none and -1 for a missing
    // one. The two functions read a path differently: xmlSizeAt takes the root's name in front, as
    // in a.b, whereas listXmlKeys finds nothing there. Repeated names are listed once per element,
    // c|c|d.
    const Case cases[] = {{"", 2, "b|e"}, {"a", 2, ""}, {"b", 3, "c|c|d"}, {"a.b", 3, ""}, {"e", 1, ""},
                          {"b.c", 1, ""}, {"x", -1, ""}, {"b.b", -1, ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(xmlSizeAt(root, c.path), c.size) << c.path;
        std::string keys;
        for (const std::string& key : listXmlKeys(root, c.path)) keys += (keys.empty() ? "" : "|") + key;
        EXPECT_EQ(keys, c.keys) << c.path;
    }
    // A document without a root passes null here, and that reads as missing.
    EXPECT_EQ(xmlSizeAt(nullptr, ""), -1);

    // Each attribute becomes a child element holding its value, under a root named
    // intermediateRoot, the name that element stores unpack.
    tinyxml2::XMLDocument attributes;
    ASSERT_TRUE(xmlAttributesDocument(*root, attributes));
    EXPECT_EQ(printed(attributes), "<intermediateRoot><x>1</x><y>2</y></intermediateRoot>");
    EXPECT_TRUE(hasXmlAttributes(*root));
    // An element without attributes gives false, so the caller must look at the result before it
    // uses the document.
    EXPECT_FALSE(xmlAttributesDocument(*root->FirstChildElement("e"), attributes));
    EXPECT_FALSE(hasXmlAttributes(*root->FirstChildElement("e")));

    // The opposite direction: children with text become attributes of e, and the empty one leaves
    // none behind.
    tinyxml2::XMLDocument values;
    parsed(values, "<v><id>7</id><x>8</x><empty/></v>");
    tinyxml2::XMLElement* e = document.RootElement()->FirstChildElement("e");
    setXmlAttributesFrom(*values.RootElement(), *e);
    EXPECT_EQ(printed(document), "<a x=\"1\" y=\"2\"><b><c/><c/><d/></b><e id=\"7\" x=\"8\"/></a>");
}

TEST(XmlPaths, ConversionsBetweenXmlAndJson) {
    tinyxml2::XMLDocument document;
    // Comments are passed over, also the one that stands in front of the text of d. The repeated c
    // is gathered into an array, and the root's attribute x lands beside the root as a_x.
    parsed(document, "<a x=\"1\"><b>t</b><!--c--><c>first</c><c>last</c><d><!--note-->v</d></a>");
    EXPECT_EQ(xmlDocumentToJson(document).dump(), R"({"a":{"b":"t","c":["first","last"],"d":"v"},"a_x":"1"})");
    // Starting from b, the conversion gives b together with its siblings and not b alone.
    EXPECT_EQ(xmlNodeToJson(document.RootElement()->FirstChildElement("b")).dump(),
              R"({"b":"t","c":["first","last"],"d":"v"})");
    tinyxml2::XMLDocument none;
    // A document without a root becomes null, not an empty object.
    EXPECT_TRUE(xmlDocumentToJson(none).is_null());

    struct Case {
        const char* json;
        const char* xml;  // or the error's start
    };
    // The members are wrapped in Root and come in sorted order, so e stands before l. An array
    // repeats its element once per item, and an empty array or a null leaves an empty element. The
    // values under attributes show up twice, as attributes of the parent and as child elements.
    // Values have to be strings: numbers and booleans end in the library's type error.
    const Case cases[] = {
        {R"({"p": {"attributes": {"id": "7"}, "q": "x"}})",
         "<Root><p id=\"7\"><attributes><id>7</id></attributes><q>x</q></p></Root>"},
        {R"({"l": ["a", null, {"k": "v"}, []], "e": []})", "<Root><e/><l>a</l><l/><l><k>v</k></l><l/></Root>"},
        {R"({"Gr\u00fc\u00dfe": "x", "_a-b:c": "y"})", "<Root><Gr\xC3\xBC\xC3\x9F" "e>x</Gr\xC3\xBC\xC3\x9F" "e><_a-b:c>y</_a-b:c></Root>"},
        // Keys that are not XML names are refused by name, never written as markup: the items of an array
        // converted on its own (named 0, 1, ...) and a bare string's empty name too.
        {R"(["a", "b"])", "Invalid XML element name: 0"},
        {R"({"l": [["a"]]})", "Invalid XML element name: 0"},
        {R"("s")", "Invalid XML element name: "},
        {R"({"1x": "v"})", "Invalid XML element name: 1x"},
        {R"({"x<": "v"})", "Invalid XML element name: x<"},
        {R"({"a b": "v"})", "Invalid XML element name: a b"},
        {R"({"name><admin>true</admin><x": "v"})", "Invalid XML element name: name><admin>true</admin><x"},
        {R"({"ok": {"k": {"-k": []}}})", "Invalid XML element name: -k"},
        {R"({"p": {"attributes": {"a=\"1\" b": "2"}}})", "Invalid XML attribute name: a=\"1\" b"},
        {R"({"n": 1})", "[json.exception.type_error.302] type must be string, but is number"},
        {R"({"l": [true]})", "[json.exception.type_error.302] type must be string, but is boolean"},
        {R"({"p": {"attributes": {"id": 7}}})", "[json.exception.type_error.302] type must be string, but is number"},
    };
    for (const Case& c : cases) {
        tinyxml2::XMLDocument converted;
        const std::string error = errorOf([&] { jsonToXml(json::parse(c.json), converted); });
        EXPECT_EQ(error.empty() ? printed(converted) : error, c.xml) << c.json;
    }
}

// A holder copy keeps documents that tinyxml2 cannot read back from their printed form.
TEST(XmlPaths, HolderCopiesKeepEveryDocument) {
    // Each turn puts one more object around the last, which makes 150 elements inside each other
    // once converted. The second source tries characters that printing has to escape.
    json nested = json::object();
    for (int i = 0; i < 150; ++i) nested = json{{"n", nested}};
    const json sources[] = {nested, json::parse(R"({"a": "<&>"})")};
    for (const json& source : sources) {
        XmlHolder holder;
        jsonToXml(source, holder.document);
        // Printing the original first gives the copy something fixed to be compared with; equal
        // print means that structure and texts came across.
        const std::string before = printed(holder.document);
        EXPECT_EQ(printed(cloneXmlHolder(holder)->document), before) << source.dump().substr(0, 40);
    }
    // Names no store makes any more, made by hand.
    for (const char* name : {"0", "2", ""}) {
        // NewElement takes a name unchecked, so the tree can hold elements that the path stores
        // would refuse and that do not parse once printed.
        XmlHolder holder;
        tinyxml2::XMLElement* root = holder.document.NewElement("Root");
        holder.document.InsertFirstChild(root);
        // InsertEndChild hands back the node it added, so the text goes straight into the new
        // child.
        root->InsertEndChild(holder.document.NewElement(name))->ToElement()->SetText("x");
        const std::string before = printed(holder.document);
        EXPECT_EQ(printed(cloneXmlHolder(holder)->document), before) << name;
    }
    // Copying a holder without a root has to give another one without a root, not fail.
    XmlHolder empty;
    EXPECT_EQ(cloneXmlHolder(empty)->document.RootElement(), nullptr);
}

}  // namespace
