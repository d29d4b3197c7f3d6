// Colours, style options, style resolution and derived styles, and the cleaning of unused styles.
#include <cmath>
#include <functional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "excel/colors.h"
#include "excel/styles.h"
#include "excel/styles_part.h"
#include "excel/workbook_builtins.h"
#include "excel/workbook_reader.h"
#include "excel_test_support.h"

namespace {

using namespace exceltest;
using StylesTest = ExcelTest;
using nlohmann::json;

// The error message lands in the same string as a result would, so one table covers both outcomes;
// an exception that is no std::invalid_argument escapes the catch and fails the test.
TEST(Colors, ParseColor)
{
    struct Case {
        const char* text;
        const char* result;  // or the error
    };
    // Three digits are doubled and an opaque alpha goes in front: #a1f gives AA, 11 and FF, so
    // FFAA11FF, while eight digits keep their own alpha. A name matches regardless of case and
    // with a leading #. 12345 has the wrong length, whereas #12345G fails on its last digit.
    const Case cases[] = {
        {"", ""},
        {"#a1f", "FFAA11FF"},
        {"NaVy", "FF000080"},
        {"#Orange", "FFFFA500"},
        {"green", "FF00FF00"},
        {"lime", "FF00FF00"},
        {"12345", "Invalid color format: 12345"},
        {"#12345G", "Invalid RGB color value: #12345G"},
        {"#ggg", "Invalid RGB color value: #ggg"},
        {"80ff0000", "80FF0000"},
        {"c0c0c0", "FFC0C0C0"},
    };
    for (const Case& c : cases) {
        std::string got;
        try {
            got = parseColor(c.text);
        } catch (const std::invalid_argument& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.result) << c.text;
    }
}

// isLightColor takes its colour by reference and normalises the stored text: #80FFFFFF loses the #
// and the alpha digits and stays as FFFFFF. The stored text must therefore be checked after the
// call.
TEST(Colors, LightnessRewritesTheText)
{
    struct Case {
        const char* rgb;
        bool light;
        const char* stored;
    };
    const Case cases[] = {
        {"", true, ""},          {"#80FFFFFF", true, "FFFFFF"}, {"FFFF00", true, "FFFF00"}, {"00FFFF", true, "00FFFF"},
        {"000000", false, "000000"}, {"000080", false, "000080"}, {"0000FF", false, "0000FF"}, {"FF0000", false, "FF0000"},
        {"800000", false, "800000"}, {"800080", false, "800080"},
    };
    for (const Case& c : cases) {
        ColorSpec color;
        color.rgb = c.rgb;
        EXPECT_EQ(isLightColor(color), c.light) << c.rgb;
        EXPECT_EQ(color.rgb, c.stored);
    }
    ColorSpec bad;
    bad.rgb = "12345";
    EXPECT_EQ(errorOf([&] { isLightColor(bad); }), "Hex color must be a 6-character string:12345");
    EXPECT_EQ(errorOf([] { hexColorValue("0g"); }), "Invalid hex digit in color.");
    EXPECT_DOUBLE_EQ(alphaFromHex("80"), 128.0 / 255.0);
    EXPECT_DOUBLE_EQ(alphaFromHex("zz"), 1.0);
}

TEST(Colors, JsonColourObjects)
{
    ColorSpec color;
    // With false the eight digits are split: 80 goes to alpha as 128/255 and FF0000 stays in rgb.
    // The next call, with true, leaves all eight digits in rgb and takes alpha from its own key,
    // cut to the range 0 to 1, so 2 becomes 1 and, below, -1 becomes 0.
    readColorObject(json::parse(R"({"color":"80FF0000","tint":0.5})"), color, false);
    EXPECT_EQ(color.rgb, "FF0000");
    EXPECT_DOUBLE_EQ(color.alpha, 128.0 / 255.0);
    EXPECT_DOUBLE_EQ(color.tint, 0.5);
    readColorObject(json::parse(R"({"rgb":"80FF0000","alpha":2})"), color, true);
    EXPECT_EQ(color.rgb, "80FF0000");
    EXPECT_DOUBLE_EQ(color.alpha, 1.0);
    readColorObject(json::parse(R"({"alpha":-1})"), color, true);
    EXPECT_DOUBLE_EQ(color.alpha, 0.0);
    // A tint of 0.000001 still counts as none, so emptiness is judged with a tolerance.
    EXPECT_TRUE(colorIsEmpty(ColorSpec{"", "", "", 1.0, 0.000001}));
}

TEST_F(StylesTest, OptionsChangeAndCreateStyles)
{
    const int32_t id = create("options.xlsx");
    for (int k = 0; k < 3; ++k) excel::setCell(id, 1, k + 1, integer(k), "Default");
    // Neither pattern nor font colour is given: the fill brings the pattern solid, and since navy
    // is dark the font turns white. Alignment words are trimmed and lowered before they are
    // stored.
    excel::setStyleOptions(id, "Dark", json::parse(R"({"FillColor":"navy","Alignment":" Center , BOTTOM ","TextWrap":"yes"})"));
    const Style& dark = workbooks[0].styles.back();
    EXPECT_EQ(dark.useCount, 3);  // a copy of Default, with its count
    EXPECT_EQ(dark.fillColor.rgb, "000080");
    EXPECT_EQ(dark.fillPattern, "solid");
    EXPECT_EQ(dark.font.color.rgb, "FFFFFFFF");
    EXPECT_EQ(dark.horizontal, "center");
    EXPECT_EQ(dark.vertical, "bottom");
    EXPECT_TRUE(dark.wrapText);
    // Dark exists by now, so it is changed in place and remains the last style. The top border
    // names no colour and gets white to suit the dark fill set earlier; the yellow style below
    // gets black.
    excel::setStyleOptions(id, "Dark", json::parse(R"({"Borders":{"Top":"thin"},"TextWrap":0})"));
    EXPECT_EQ(workbooks[0].styles.back().borders.topColor.rgb, "FFFFFF");
    EXPECT_FALSE(workbooks[0].styles.back().wrapText);
    excel::setStyleOptions(id, "Light", json::parse(R"({"FillColor":"yellow","Borders":{"Left":"dashed"}})"));
    EXPECT_EQ(workbooks[0].styles.back().font.color.rgb, "000000");
    EXPECT_EQ(workbooks[0].styles.back().borders.leftColor.rgb, "000000");
    // Options are applied piece by piece: left is stored, then the empty piece between the commas
    // throws, and its empty text is why the message ends after the colon.
    EXPECT_EQ(errorOf([&] { excel::setStyleOptions(id, "Light", json::parse(R"({"Alignment":"left,,top"})")); }),
              "Invalid Alignment value: ");
    EXPECT_EQ(workbooks[0].styles.back().horizontal, "left");  // applied before the failure
    EXPECT_EQ(errorOf([&] { excel::setStyleOptions(id, "Light", json::parse(R"({"Font":7})")); }).substr(0, 26),
              "[json.exception.type_error");
    EXPECT_EQ(errorOf([&] { excel::setStyleOptions(id, "Light", json::parse(R"({"Font":"a\u0001"})")); }),
              "Invalid character in workbook text");

    // Comparing parsed JSON ignores key order but not extra keys, so this also shows that a false
    // TextWrap is left out. Arial and 11 were never set on Dark; they come with the copy of
    // Default.
    const json options = excel::getStyleOptions(id, "Dark");
    EXPECT_EQ(options, json::parse(R"({"Alignment":"center, bottom","Borders":{"Top":"thin","TopColor":"FFFFFF"},
        "Color":"FFFFFFFF","FillColor":"000080","FillPattern":"solid","Font":"Arial","FontSize":11,"NumFormatCode":0,
        "StyleName":"Dark"})"));
    EXPECT_EQ(errorOf([&] { excel::getStyleOptions(id, "None"); }), "Style not found: None");
    EXPECT_EQ(errorOf([&] { excel::getStyleOptions(-1, "Dark"); }), "Invalid Excel workbook ID.");
}

TEST_F(StylesTest, ResolutionAndDerivedStyles)
{
    const int32_t id = create("resolve.xlsx");
    // Both styles set the top border to show which one wins: the first named keeps its thick top,
    // and the second only fills the bottom that the first leaves open.
    excel::setStyleOptions(id, "Bold", json::parse(R"({"Decoration":"Bold","Borders":{"Top":"thick"}})"));
    excel::setStyleOptions(id, "Red", json::parse(R"({"Color":"FF0000","Borders":{"Top":"thin","Bottom":"double"}})"));
    excel::setCell(id, 1, 1, integer(1), "Bold, Red");
    // Blanks around the names are dropped, so this cell lands on the same combined style and
    // raises its count to 2.
    excel::setCell(id, 1, 2, integer(1), " Bold ,Red");
    Workbook& workbook = workbooks[0];
    const int32_t combined = findStyle(workbook, "Bold_Red");
    ASSERT_GT(combined, 0);
    const Style& merged = workbook.styles[static_cast<size_t>(combined)];
    EXPECT_EQ(merged.borders.top, "thick");
    EXPECT_EQ(merged.borders.bottom, "double");
    EXPECT_EQ(merged.useCount, 2);
    EXPECT_EQ(errorOf([&] { excel::setCell(id, 2, 1, seconds(DATE, 0), "Bold, Red"); }),
              "Style 'Bold, Red' not found in workbook.");
    EXPECT_EQ(errorOf([&] { excel::setCell(id, 2, 1, integer(1), "Nope, Red"); }), "Primary style not found: Nope");
    EXPECT_EQ(errorOf([&] { excel::setCell(id, 2, 1, integer(1), "Red, Nope"); }), "Secondary style not found: Nope");
    EXPECT_EQ(errorOf([&] { excel::setCell(id, 2, 1, integer(1), "Nope"); }), "Style not found: Nope");
    // Bold has no date format, so a date cell gets a derived style named Bold_Date with the
    // built-in date format 14.
    excel::setCell(id, 3, 1, seconds(DATE, 0), "Bold");
    excel::setCell(id, 3, 2, seconds(DATE, 86400), "Bold");
    EXPECT_EQ(excel::getCellStyle(id, 3, 2), "Bold_Date");
    EXPECT_EQ(workbook.styles.back().numFmtId, 14);
    // Names need not be unique: the second Twin is appended beside the first. With n styles they
    // sit at n - 2 and n - 1, and a lookup by name finds the former. The added style starts with a
    // count of 0, unlike the copy setStyleOptions makes of Default.
    excel::addStyle(id, "Twin", "");
    excel::addStyle(id, "Twin", "Bold");
    EXPECT_EQ(workbook.styles.back().useCount, 0);
    EXPECT_EQ(findStyle(workbook, "Twin"), static_cast<int32_t>(workbook.styles.size()) - 2);  // the first one
    EXPECT_EQ(errorOf([&] { excel::addStyle(id, "X", "Nope"); }), "Style not found: Nope");
}

TEST_F(StylesTest, NumberFormatKinds)
{
    struct Case {
        // -1 leaves the decision to the code text. A built-in id decides by itself: 22 is date and
        // time in spite of the code 0.0, and 0 is a plain number in spite of yyyy.
        int32_t id;
        const char* code;
        // 0 is no date, 1 a date, 2 a time and 3 both.
        int32_t kind;
    };
    // m is minutes next to h or before s, else a month; quoted, escaped and bracketed letters are no tokens.
    const Case cases[] = {{-1, "hh:ss", 2},       {-1, "yyyy", 1},         {-1, "0.00", 0},
                          {-1, "dd/mm/yy", 1},    {-1, "dd.mm.yyyy", 1},   {-1, "mm/dd/yy", 1},
                          {-1, "hh:mm", 2},       {-1, "[h]:mm:ss", 2},    {-1, "mm:ss", 2},
                          {-1, "[mm]", 2},        {-1, "d/m/yy hh:mm", 3}, {-1, "\"m\"0", 0},
                          {-1, "yyyy-mm-dd\"T\"hh:mm", 3}, {-1, "h:mm AM/PM", 2}, {-1, "MMM YYYY", 1},
                          {-1, "#,##0 \"St\u00fcck\"", 0}, {-1, "[Red]0.00;\\-0.00", 0}, {-1, "0_m", 0},
                          {22, "0.0", 3},         {14, "", 1},             {0, "yyyy", 0},
                          {47, "", 2}};
    for (const Case& c : cases) {
        Style style;
        style.numFmtId = c.id;
        style.numFmt = c.code;
        numberFormatKind(style);
        EXPECT_EQ(style.dateKind, c.kind) << c.code;
    }
}

// A serial day number written with each custom code reads back, after a save, as the kind its code shows.
TEST_F(StylesTest, CustomCodesReadBackAsTheirKind)
{
    struct Case {
        const char* code;
        const char* text;
    };
    // The serial 45294.25 is 3 January 2024 plus a quarter of a day, 06:00. The text read back
    // depends on the kind, not on the code's layout: dd.mm.yyyy and mm/dd/yy give the same date
    // form, and a plain number comes with six decimals.
    const Case cases[] = {{"dd.mm.yyyy", "03.01.2024"},
                          {"mm/dd/yy", "03.01.2024"},
                          {"hh:mm", "06:00:00"},
                          {"[h]:mm:ss", "06:00:00"},
                          {"mm:ss", "06:00:00"},
                          {"d/m/yy hh:mm", "03.01.2024 06:00:00"},
                          {"0.00", "45294.250000"},
                          {"\"m\"0", "45294.250000"},
                          {"yyyy-mm-dd\"T\"hh:mm", "03.01.2024 06:00:00"}};
    int32_t id = create("kinds.xlsx");
    int32_t row = 1;
    for (const Case& c : cases) {
        const std::string name = "Code" + std::to_string(row);
        excel::setStyleOptions(id, name, json{{"NumFormat", c.code}});
        excel::setCell(id, row++, 1, real(45294.25), name);  // 2024-01-03 06:00
    }
    excel::close(package, id);
    id = excel::open(package, file("kinds.xlsx"), "r");
    row = 1;
    for (const Case& c : cases) EXPECT_EQ(excel::getCell(id, row++, 1), c.text) << c.code;
    excel::close(package, id);
}

TEST_F(StylesTest, CleaningKeepsUsedStylesAndRenumbersCells)
{
    const int32_t id = create("clean.xlsx");
    // The styles take indexes 1 to 4 after Default. Only Two and Four get cells, so One and Three
    // go and Four moves from 4 to 2; its cell has to follow, or it would point at a wrong index.
    // Default stays although no cell names it.
    for (const char* name : {"One", "Two", "Three", "Four"}) excel::addStyle(id, name, "Default");
    excel::setCell(id, 1, 1, integer(1), "Two");
    excel::setCell(id, 1, 2, integer(1), "Four");
    excel::cleanUnusedStyles(id);
    EXPECT_EQ(excel::listStyles(id), (std::vector<std::string>{"Default", "Two", "Four"}));
    EXPECT_EQ(excel::getCellStyle(id, 1, 1), "Two");
    EXPECT_EQ(lookupSheet(id).rows[0][1].styleIndex, 2);
    EXPECT_EQ(errorOf([] { excel::cleanUnusedStyles(-1); }), "Invalid workbook ID");
}

// Fonts, fills, borders and codes are shared by the styles in use; a style no cell was given writes a zero xf.
TEST_F(StylesTest, StylesPartSharesWhatIsEqual)
{
    const int32_t id = create("dedupe.xlsx");
    excel::setStyleOptions(id, "A", json::parse(R"({"NumFormat":"0.0","FillBgColor":"FF0000"})"));
    excel::setStyleOptions(id, "B", json::parse(R"({"NumFormat":"0.0","Decoration":"Italic"})"));
    excel::setStyleOptions(id, "C", json::parse(R"({"NumFormat":"0.000"})"));
    excel::setStyleOptions(id, "Unused", json::parse(R"({"NumFormat":"#"})"));
    // All three go to the same cell and only C remains there, yet A and B still count as given and
    // get their ids.
    for (const char* name : {"A", "B", "C"}) excel::setCell(id, 1, 1, integer(1), name);
    Workbook& workbook = workbooks[0];
    // Besides returning the XML, the call stores the ids it gave out in the styles, where the
    // checks below read them.
    const std::string part = writeStylesPart(workbook);
    // Custom formats number from 164: A and B share it for 0.0, C gets 165 for 0.000, and Unused
    // gets 0, so the part lists two codes.
    EXPECT_EQ(workbook.styles[1].writtenNumFmtId, 164);
    EXPECT_EQ(workbook.styles[2].writtenNumFmtId, 164);
    EXPECT_EQ(workbook.styles[3].writtenNumFmtId, 165);
    EXPECT_EQ(workbook.styles[4].writtenNumFmtId, 0);
    EXPECT_EQ(workbook.styles[1].fillId, 0);  // a background colour alone is no fill
    EXPECT_EQ(workbook.styles[1].fontId, 0);
    EXPECT_EQ(workbook.styles[2].fontId, 1);
    EXPECT_EQ(workbook.styles[3].fontId, 0);
    EXPECT_EQ(workbook.styles[0].useCount, 1);  // style 0 always counts as used
    EXPECT_NE(part.find("<numFmts count=\"2\">"), std::string::npos);
    // Unused is the last style, so its zero xf stands right before the closing tag. It keeps a
    // place because cells refer to styles by position.
    EXPECT_NE(part.find("<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>\n    </cellXfs>"),
              std::string::npos);
}

// A workbook opened for reading builds a fresh style and reuses a reader-named equal one, or an unused slot.
TEST_F(StylesTest, ReadOnlyWorkbooksDeduplicateNewStyles)
{
    const int32_t id = create("readonly.xlsx");
    Workbook& workbook = workbooks[0];
    workbook.readOnly = true;
    Style equal;
    equal.name = "Style2";
    equal.font.bold = true;
    appendStyle(workbook, equal);
    Style spare;
    spare.name = "Style3";
    spare.font.size = 30;
    appendStyle(workbook, spare);
    // Bold alone equals Style2, so that slot is renamed and nothing is appended. No style of size
    // 40 exists, so Big then takes over the unused Style3 at index 2.
    excel::setStyleOptions(id, "Strong", json::parse(R"({"Decoration":"Bold"})"));
    EXPECT_EQ(excel::listStyles(id), (std::vector<std::string>{"Default", "Strong", "Style3"}));
    excel::setStyleOptions(id, "Big", json::parse(R"({"FontSize":40})"));
    EXPECT_EQ(excel::listStyles(id), (std::vector<std::string>{"Default", "Strong", "Big"}));
    EXPECT_EQ(workbook.styles[2].font.size, 40);
    // Default would have brought the font name Arial; the empty name shows that the style was not
    // copied from it.
    EXPECT_TRUE(workbook.styles[2].font.name.empty());
    // Neither renamed slot is taken again, so Third is appended as the fourth style.
    excel::setStyleOptions(id, "Third", json::parse(R"({"FontSize":9})"));
    EXPECT_EQ(workbook.styles.size(), 4u);
}

}  // namespace
