// A JSON number read through a path and converted by float, double, long or int is the number the document
// holds, not its six-decimal text; an XML store refused on the way leaves the document as it was. Programs
// as this compiler compiles them, one read hand-turned into the global form, and a package stored by an earlier
// compiler.
#include <charconv>

#include "../support/file_helpers.h"
#include "../vm/compiled_program.h"
#include "core/opcodes.h"

namespace {

using PathNumbersAndRefusedStoresTest = MachineTest;

// Numbers in their shortest exact form, so that a lost digit shows.
std::string shown(const RuntimeValue& value) {
    switch (value.type) {
    case DOUBLE: {
        char buffer[64];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value.doubleValue).ptr;
        return "float " + std::string(buffer, end);
    }
    case LONG: return "long " + std::to_string(value.longValue);
    case INTEGER: return "int " + std::to_string(value.intValue);
    default: {
        std::string text = value.text;
        const size_t note = text.rfind("(pc:");
        return note == std::string::npos || text.rfind("ERROR - Exception: ", 0) != 0 ? text : text.substr(0, note);
    }
    }
}

const std::string document =
    "json j; jsonref r; "
    "j = json(\"{\\\"f\\\": 0.000123456789, \\\"e\\\": 1e-9, \\\"q\\\": 2.9999999, \\\"neg\\\": -3.7, "
    "\\\"x\\\": 12345678901.75, \\\"huge\\\": 1e300, \\\"n\\\": 9007199254740993, \\\"b\\\": 2.5, "
    "\\\"t\\\": \\\"12.5\\\", \\\"bo\\\": true, \\\"l\\\": [1.5, 0.1234567891], \\\"o\\\": {\\\"f\\\": 1e-7}}\"); ";

struct Row {
    std::string body;  // the body of f(), after the document
    std::string expected;
};

void runRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        const int32_t p = compileAndPlace("package numbers;\nfunction f()\n" + document + row.body + "\nend\n");
        EXPECT_EQ(shown(callPlaced(p, "f")), row.expected) << row.body << "\n" << consoleOutput.str();
    }
}

TEST_F(PathNumbersAndRefusedStoresTest, ConversionsTakeTheJsonNumberItself) {
    runRows({
        {"return float(j[\"f\"]);", "float 0.000123456789"},
        {"return double(j[\"e\"]);", "float 1e-09"},
        {"return float(j[\"x\"]);", "float 12345678901.75"},
        {"return float(j[\"l[2]\"]);", "float 0.1234567891"},
        {"r = findelement(j[\"o\"]); return float(r[\"f\"]);", "float 1e-07"},
        {"string k; k = \"o.f\"; return float(j[k]);", "float 1e-07"},
        {"return float(j[\"f\"]) * 1000000;", "float 123.456789"},
        // long and int of a floating number are those of that float: cut towards zero, not rounded first
        {"return int(j[\"q\"]);", "int 2"},
        {"return long(j[\"q\"]);", "long 2"},
        {"return int(j[\"neg\"]);", "int -3"},
        {"return long(j[\"x\"]);", "long 12345678901"},
        {"return long(j[\"huge\"]);", "long -9223372036854775808"},
        {"float h; h = 1e300; return long(h);", "long -9223372036854775808"},
        {"return int(float(j[\"q\"]));", "int 2"},
        // whole numbers stay exact, texts, booleans and missing members convert their text as before
        {"return long(j[\"n\"]);", "long 9007199254740993"},
        {"return float(j[\"n\"]);", "float 9007199254740992"},
        {"return int(j[\"n\"]);", "int 1"},
        {"return float(j[\"t\"]);", "float 12.5"},
        {"return int(j[\"bo\"]);", "int 0"},
        {"return float(j[\"zz\"]);", "float 0"},
        // the text forms keep their six decimals
        {"return string(j[\"b\"]);", "2.500000"},
        {"return string(j[\"f\"]);", "0.000123"},
        {"string s; s = j[\"f\"]; return s;", "0.000123"},
        {"string s; s = j[\"f\"]; return float(s);", "float 0.000123"},
        {"return j[\"e\"];", "0.000000"},
        {"return float(string(j[\"f\"]));", "float 0.000123"},
    });
}

// A compiler cannot write a global document's read inside an expression, but the machine runs it: the read
// of a compiled program turned into its global form takes the number whole too.
TEST_F(PathNumbersAndRefusedStoresTest, GlobalReadsTakeTheNumberToo) {
    const int32_t p = compileAndPlace("package numbers;\njson shared;\nfunction f()\n" + document +
                                      "shared = j;\nreturn float(j[\"f\"]);\nend\n");
    std::vector<int16_t>& code = loadedPackages[static_cast<size_t>(p)].code;
    int turned = 0;
    for (size_t i = 0; i + 2 < code.size(); ++i) {
        if (code[i] == makeInstructionWord(OP_LDARRVAL, 1) && code[i + 1] == 0 &&
            code[i + 2] == makeInstructionWord(OP_A2F, 0)) {
            code[i] = makeInstructionWord(OP_LDARRVAG, 1);  // local j and global shared are both number 0
            ++turned;
        }
    }
    ASSERT_EQ(turned, 1);
    EXPECT_EQ(shown(callPlaced(p, "f")), "float 0.000123456789");
}

TEST_F(PathNumbersAndRefusedStoresTest, RefusedXmlStoresLeaveTheDocument) {
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string untouched = declaration + "<r>\n    <a>1</a>\n</r>\n";
    struct Case {
        const char* store;  // a statement that stores into x (or through the reference r into x)
        std::string error;
    };
    const Case cases[] = {
        {"x[\"r.b.c d\"] = \"v\";", "Invalid XML element name: c d"},
        {"x[\"r.a.b[2]\"] = \"v\";", "An XML text store takes no index: b[2]"},
        {"r = findelement(x[\"r.a[1]\"]); r[\"c\"] = \"v\";", "An XML text store takes no index: a[1]"},
        {"x[\"q.c d\"] = \"v\";", "Invalid XML element name: c d"},
        {"x[\"r.b.c d\"] = 5;", "Invalid XML element name: c d"},
        {"x[\"r.b.c d\"] = xml(\"<n>5</n>\");", "Invalid XML element name: c d"},
        {"x[\"r.a.b.c d\"] = xml(\"<n>5</n>\");", "Invalid XML element name: c d"},
        {"x[\"r.b.c.2\"] = xml(\"<n>5</n>\");", "Index out of range."},
        {"k[\"m\"] = \"t\"; x[\"r.b.c d\"] = k;", "Invalid XML element name: c d"},
        {"r = findelement(x[\"r\"]); r[\"b.c d\"] = \"v\";", "Invalid XML element name: c d"},
        // a number key names the element one less, as in JSON, and no number is an XML name
        {"x[1] = \"w\";", "Invalid XML element name: 0"},
        {"x[3] = 5;", "Invalid XML element name: 2"},
        {"x[2.0] = \"w\";", "Invalid XML element name: 1"},
        {"x[3000000000] = \"w\";", "Invalid XML element name: 2999999999"},
        {"r = findelement(x[\"r\"]); r[1] = \"w\";", "Invalid XML element name: 0"},
    };
    for (const Case& c : cases) {
        const int32_t p = compileAndPlace(std::string("package stores;\nfunction f()\n"
                                                      "xml x; json k; xmlref r; string msg; x = xml(\"<r><a>1</a></r>\");\n"
                                                      "try\n") +
                                          c.store + "\ncatch\nmsg = last_error;\nendtry\nreturn msg + \"|\" + string(x);\nend\n");
        const std::string result = callPlaced(p, "f").text;
        EXPECT_EQ(result.substr(result.find('|') + 1), untouched) << c.store;
        EXPECT_NE(result.substr(0, result.find('|')).find(c.error), std::string::npos) << c.store << ": " << result;
    }
    // A store that is not refused still makes what it needs, after a refused one too.
    const int32_t p = compileAndPlace("package stores;\nfunction f()\nxml x; x = xml(\"<r><a>1</a></r>\");\n"
                                      "try\nx[\"r.b.c d\"] = \"v\";\ncatch\nendtry\nx[\"r.b.c\"] = \"w\";\nreturn string(x);\nend\n");
    EXPECT_EQ(callPlaced(p, "f").text, declaration + "<r>\n    <a>1</a>\n    <b>\n        <c>w</c>\n    </b>\n</r>\n");
}

// path_numbers_and_refused_stores.Lunq was compiled from the .zev beside it by the compiler of its time.
TEST_F(PathNumbersAndRefusedStoresTest, StoredPackageRunsRight) {
    int32_t package = installStoredPackage("tests/library_documents/path_numbers_and_refused_stores.Lunq", "pathnumbers");
    ASSERT_GE(package, 0);
    const std::pair<const char*, std::string> cases[] = {
        {"json_numbers", "123456.789000|1.000000|2|9007199254740993|12345678901|0.000123"},
        {"refused_xml_stores", "1234|<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n    <a>1</a>\n</r>\n"},
        {"escaped_percent", "7-\\%d| 3.14\\%s||ab  \\%d|"},
    };
    for (const auto& [function, expected] : cases)
        EXPECT_EQ(shown(runInstalled(package, placedFunction(package, function), {})), expected) << function;
}

}  // namespace
