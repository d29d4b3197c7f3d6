// The parts of a workbook package: the printer against tinyxml2's, a small workbook's parts against files
// written from the layouts, number texts, times, the theme and the protection hash against hashlib.
#include <cstdlib>
#include <functional>
#include <ctime>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

#include "excel/package_parts.h"
#include "excel/sheet_protection.h"
#include "excel/workbook_builtins.h"
#include "excel/workbook_save.h"
#include "excel/worksheet_part.h"
#include "excel/xml_part_writer.h"
#include "excel_test_support.h"

namespace {

using namespace exceltest;
using PackagePartsTest = ExcelTest;
using nlohmann::json;

// The same document through both printers gives the same bytes.
TEST(XmlPartWriter, PrintsAsTinyxml2Does)
{
    // Entity processing is on, so the printer escapes special characters. In attribute values it
    // escapes all five of & < > " and ', in element text only the first three, which is why the
    // same characters appear in both places below.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    auto* root = document.NewElement("root");
    document.InsertEndChild(root);
    root->SetAttribute("a", "x&<>\"'y");
    root->SetAttribute("n", 42);
    // tinyxml2 prints doubles with 17 significant digits, so 8.43 becomes 8.4299999999999997, and
    // attributeDouble has to give that text too.
    root->SetAttribute("w", 8.43);
    auto* empty = document.NewElement("empty");
    root->InsertEndChild(empty);
    auto* text = document.NewElement("text");
    text->SetText("a&b<c>\"'");
    root->InsertEndChild(text);
    // SetText("") still adds a text node, so this prints as <blank></blank>, while the element
    // without children above prints as <empty/>. The writer must keep the two apart.
    auto* blank = document.NewElement("blank");
    blank->SetText("");
    root->InsertEndChild(blank);
    auto* nested = document.NewElement("nested");
    root->InsertEndChild(nested);
    auto* inner = document.NewElement("inner");
    inner->SetAttribute("k", "v");
    nested->InsertEndChild(inner);
    auto* deep = document.NewElement("deep");
    deep->SetText("t");
    inner->InsertEndChild(deep);
    // A printer made without arguments is not compact, so line breaks and indentation are part of
    // the comparison.
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);

    std::string ours;
    // The writer puts its output into ours, and nothing is flushed before the comparison, so the
    // text must be complete once root is closed.
    XmlPartWriter out(ours);
    out.open("root");
    out.attribute("a", "x&<>\"'y");
    out.attribute("n", 42);
    out.attributeDouble("w", 8.43);
    out.open("empty");
    out.close("empty");
    out.textElement("text", "a&b<c>\"'");
    out.textElement("blank", "");
    out.open("nested");
    out.open("inner");
    out.attribute("k", "v");
    out.textElement("deep", "t");
    out.close("inner");
    out.close("nested");
    out.close("root");
    EXPECT_EQ(ours, std::string(printer.CStr()));
}

TEST(WorksheetPart, NumberTexts)
{
    struct Case {
        double value;
        const char* text;
    };
    // Large and small values are written out in full without an exponent, as 1e21 and 1e-7 show,
    // and negative zero keeps its sign.
    const Case cases[] = {{42, "42"},         {100, "100"},           {-0.5, "-0.5"},
                          {-0.0, "-0"},       {1e21, "1000000000000000000000"},
                          {3.14159265, "3.14159265"}, {0.1234567, "0.1234567"}, {1e-7, "0.0000001"},
                          {2.5, "2.5"},       {45292.5, "45292.5"}};
    for (const Case& c : cases) EXPECT_EQ(cellNumberText(c.value), c.text) << c.text;
    // Serial 25569 is 1970-01-01, so 45292.5 is 19723.5 days later, and 19723.5 * 86400 =
    // 1704110400.
    EXPECT_EQ(serialToSeconds(45292.5), 1704110400);
    // This is half a second before 1970. Truncating or rounding halves to even would give 0
    // instead of -1.
    EXPECT_EQ(serialToSeconds(25569.0 - 0.5 / 86400), -1);  // halves away from zero
}

TEST(PackageParts, TimesAndTheirZones)
{
    EXPECT_EQ(toIsoUtcText(1700000000), "2023-11-14T22:13:20Z");
    // A time past 2147483647 shows that the seconds are not cut to a signed 32-bit number.
    EXPECT_EQ(toIsoUtcText(4102444800), "2100-01-01T00:00:00Z");
    try {
        toIsoUtcText(-1);
        // Reached only if the call returns without throwing. An exception of another type passes
        // the handler below and fails the test as well.
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid timestamp for ISO8601 conversion");
    }
    const char* saved = std::getenv("TZ");
    // The text is copied because the setenv calls below may invalidate the pointer getenv
    // returned.
    const std::string before = saved ? saved : "";
    struct Case {
        const char* zone;
        int64_t offsets[2];  // winter or summer
    };
    const Case cases[] = {{"UTC", {0, 0}}, {"Europe/Berlin", {3600, 7200}}, {"America/New_York", {-18000, -14400}}};
    for (const Case& c : cases) {
        setenv("TZ", c.zone, 1);
        // tzset makes the C library read TZ again; without it, conversions to local time may keep
        // using the previous zone.
        tzset();
        const int64_t offset = nowLocalSeconds() - static_cast<int64_t>(std::time(nullptr));
        // The test runs at any time of year, so either offset passes. One second more is accepted
        // because the clock may tick between reading std::time and reading the local time.
        EXPECT_TRUE(offset == c.offsets[0] || offset == c.offsets[1] || offset == c.offsets[0] + 1 ||
                    offset == c.offsets[1] + 1)
            << c.zone << " " << offset;
    }
    setenv("TZ", before.c_str(), 1);
    tzset();
}

TEST(PackageParts, ThemeIsACompleteDocument)
{
    const std::string& theme = themePartText();
    // The declaration has 55 characters and CR LF adds two, so the first 57 bytes cover the line
    // break as well.
    EXPECT_EQ(theme.substr(0, 57), std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n").substr(0, 57));
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(theme.c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* root = document.RootElement();
    EXPECT_STREQ(root->Name(), "a:theme");
    EXPECT_STREQ(root->Attribute("name"), "Office-tema");
    const tinyxml2::XMLElement* elements = root->FirstChildElement("a:themeElements");
    // The lookups below dereference this pointer, so the test has to stop here if the element is
    // missing.
    ASSERT_TRUE(elements);
    for (const char* part : {"a:clrScheme", "a:fontScheme", "a:fmtScheme"})
        EXPECT_STREQ(elements->FirstChildElement(part)->Attribute("name"), "Office") << part;
    EXPECT_STREQ(elements->FirstChildElement("a:clrScheme")->FirstChildElement("a:accent1")->FirstChildElement()->Attribute("val"),
                 "156082");
    EXPECT_STREQ(elements->FirstChildElement("a:fontScheme")->FirstChildElement("a:minorFont")->FirstChildElement("a:latin")->Attribute("typeface"),
                 "Aptos Narrow");
    EXPECT_NE(theme.find("name=\"Office Theme\""), std::string::npos);
}

// hashlib computes the same hash from the salt, the spin count and the password.
using ProtectionHash = ExcelTest;
TEST_F(ProtectionHash, MatchesHashlib)
{
    struct Case {
        const char* password;
        int32_t spinCount;
    };
    // Zero spins leave only the first hash, one spin adds a single round with counter 0, and the
    // non-ASCII password shows that the text is hashed as UTF-16 and not as its UTF-8 bytes.
    const Case cases[] = {{"", 0}, {"secret", 1}, {"pässwörd €", 100}, {"x", 100000}};
    const std::string salt("0123456789abcdef", 16);
    for (const Case& c : cases) {
        // The first digest covers the salt followed by the password in UTF-16LE. Each round then
        // hashes the previous digest followed by the round number, from 0, as four little-endian
        // bytes. Swapping either order changes the result.
        const std::string script =
            "import hashlib,base64,sys\n"
            "salt=b'0123456789abcdef'\n"
            "h=hashlib.sha512(salt+sys.argv[1].encode('utf-16-le')).digest()\n"
            "for i in range(int(sys.argv[2])): h=hashlib.sha512(h+i.to_bytes(4,'little')).digest()\n"
            "print(base64.b64encode(h).decode())\n";
        const std::string helper = file("protection_hash.py");
        zevtest::writeFile(helper, script);
        // The quotes keep the empty password as an argument of its own. A password containing a
        // single quote would break the command.
        const CommandResult python =
            runCommand("/usr/bin/python3 " + helper + " '" + c.password + "' " + std::to_string(c.spinCount));
        ASSERT_EQ(python.status, 0) << python.output;
        const std::string hash = protectionHash(c.password, salt, c.spinCount);
        EXPECT_EQ(hash + "\n", python.output) << c.password;
        // A SHA-512 digest has 64 bytes, which Base64 turns into 22 groups of four characters.
        EXPECT_EQ(hash.size(), 88u);
    }
}

TEST_F(PackagePartsTest, ProtectionStates)
{
    const int32_t id = create("protect.xlsx");
    // The arguments are the sheet, the new password, the old password and the spin count. On an
    // unprotected sheet an empty new password still switches protection on.
    excel::sheetProtection(id, "", "", 0);
    const SheetProtection first = lookupSheet(id).protection;
    EXPECT_TRUE(first.isProtected);
    EXPECT_EQ(first.saltValue.size(), 24u);
    EXPECT_EQ(first.spinCount, 0);
    const std::string refused =
        "Cannot modify a protected sheet. Either unprotect it with the Excel_SheetProtection function, or open the "
        "document in excel and unprotect it first";
    // Returns the message of the exception, or an empty string if nothing was thrown, so a change
    // that is wrongly let through fails the comparison.
    auto errorOf = [](const std::function<void()>& action) {
        try {
            action();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(errorOf([&] { excel::setCell(id, 1, 1, integer(1), "Default"); }), refused);
    EXPECT_EQ(errorOf([&] { excel::setGridLines(id, 0); }), refused);
    EXPECT_EQ(errorOf([&] { excel::setColumnWidth(integer(id), integer(1), real(3)); }), refused);
    EXPECT_EQ(errorOf([&] { excel::mergeCells(id, 1, 1, 2, 2); }), refused);
    EXPECT_EQ(errorOf([&] { excel::sheetProtection(id, "new", "", 5); }),
              "Sheet is protected, You must supply old password as third parameter");
    EXPECT_EQ(errorOf([&] { excel::sheetProtection(id, "new", "wrong", 5); }), "Incorrect old password.");
    // An empty password cannot be given as the old one, so the first protection stays for good; a second
    // sheet protected with a password can be unprotected.
    const int32_t second = excel::addWorksheet(id, "Two");
    // The new sheet starts unprotected although it was added through a protected one, so no old
    // password is needed here.
    excel::sheetProtection(second, "pw", "", 10);
    // A copy, since the next call replaces the stored salt.
    const std::string salt = lookupSheet(second).protection.saltValue;
    excel::sheetProtection(second, "pw2", "pw", 10);
    EXPECT_NE(lookupSheet(second).protection.saltValue, salt);  // a new salt each time
    // With the right old password, an empty new one removes the protection, unlike on an
    // unprotected sheet.
    excel::sheetProtection(second, "", "pw2", 10);
    EXPECT_FALSE(lookupSheet(second).protection.isProtected);
    excel::setCell(second, 1, 1, integer(1), "Default");
    EXPECT_EQ(errorOf([&] { excel::sheetProtection(second, "pw", "", 2000000000); }), "Spin count above 10000000: 2000000000");
}

// A small workbook's parts equal, byte for byte, files written from the layouts.
TEST_F(PackagePartsTest, SmallWorkbookPartsMatchTheirLayouts)
{
    const int32_t id = create("small.xlsx");
    // The ampersand must be escaped in the XML and makes the quotes necessary in the formula
    // below.
    const int32_t second = excel::addWorksheet(id, "A&B");
    excel::setGridLines(second, 0);
    // Fixed times keep the document properties the same on every run; otherwise the byte
    // comparison could not hold.
    excel::setMetadata(id, json::parse(R"({"Created":1700000000,"Changed":2208988800})"));
    excel::setCell(id, 1, 1, text("Hi & <you>"), "Default");
    excel::setStyleOptions(id, "Bold", json::parse(R"({"Decoration":"Bold"})"));
    excel::setCell(id, 1, 2, integer(42), "Bold");
    excel::setStyleOptions(id, "Box", json::parse(R"({"FillColor":"navy","Borders":{"Top":"thin"},"Alignment":"middle",
        "TextWrap":true,"NumFormat":"0.00"})"));
    excel::setCell(id, 1, 3, real(-0.5), "Box");
    // This is 68934.5 days after 1970, so a noon, and too large for 32 bits even unsigned.
    excel::setCell(id, 1, 4, seconds(TIMESTAMP, 5955940800), "Default");
    excel::setCellFormula(id, 2, 1, "'A&B'!A1*2", "Default");
    // Leading spaces in a string count as content, and spreadsheet readers may drop them unless
    // the XML marks them as preserved.
    excel::setCell(id, 3, 1, text("  lead"), "Default");
    // Three hard cases: XML 1.0 does not allow the bell character, a literal _x0041_ would be read
    // back as the letter A unless escaped, and a bare carriage return would be turned into a line
    // feed by an XML parser.
    excel::setCell(id, 3, 2, text("bell\x07 and _x0041_\r"), "Default");
    excel::setCell(id, 3, 3, real(1e-7), "Default");
    excel::setColumnWidth(integer(id), integer(2), real(8.43));
    excel::setRowHeight(integer(id), integer(1), real(20));

    std::vector<std::pair<std::string, std::string>> parts;
    workbooks[0].zipPrefix = "ZIP<9>:";
    // Each part is copied out of the callback, so that names and contents can be compared after
    // saving has finished.
    saveWorkbookPackage(workbooks[0], [&](const std::string& name, std::string& bytes) { parts.emplace_back(name, bytes); });
    std::vector<std::string> names;
    for (const auto& [name, bytes] : parts) names.push_back(name);
    // The order counts too: the parts must arrive in exactly this sequence, ending with the
    // content types. The names do not carry the prefix set above.
    EXPECT_EQ(names, (std::vector<std::string>{"xl/sharedStrings.xml", "docProps/core.xml", "docProps/app.xml",
                                               "xl/workbook.xml", "xl/theme/theme1.xml", "xl/styles.xml", "_rels/.rels",
                                               "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml",
                                               "xl/_rels/workbook.xml.rels", "[Content_Types].xml"}));
    for (const auto& [name, bytes] : parts) {
        if (name == "xl/theme/theme1.xml") continue;  // our own fixed text, checked above
        std::string fileName = name;
        // Maps part names to flat file names, for example [Content_Types].xml to
        // _Content_Types_.xml and _rels/.rels to _rels_.rels. A new expected file must be named
        // the same way.
        for (char& c : fileName)
            if (c == '/' || c == '[' || c == ']') c = '_';
        const std::string expected = zevtest::readFile(std::string(ZEV_SOURCE_DIR) + "/tests/excel/expected/small/" + fileName);
        EXPECT_EQ(bytes, expected) << name;
    }
    const std::string declaration = kXmlDeclaration;
    EXPECT_EQ(declaration.size(), 56u);
}

}  // namespace
