// Pictures, drawings and charts: the anchor geometry in EMU, excel_placeimage's checks, the 65,537th picture,
// a workbook with pictures and a chart of every group read back by openpyxl and xmllint, and a hand-made
// drawing (alternate content, an absolute anchor, a hyperlink relationship) read and written again.
#include <stb/stb_image_write.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <tinyxml2.h>

#include "excel/charts.h"
#include "excel/drawings.h"
#include "excel/sheet_protection.h"
#include "excel/workbook_reader.h"
#include "excel_test_support.h"

namespace {

using namespace exceltest;
using DrawingsTest = ExcelTest;

constexpr int64_t kEmuPerPoint = 12700;

std::string writePng(const std::string& path, int width, int height)
{
    const std::vector<unsigned char> pixels(static_cast<size_t>(width * height * 3), 0x40);
    EXPECT_NE(stbi_write_png(path.c_str(), width, height, 3, pixels.data(), width * 3), 0);
    return path;
}

int32_t addPicture(int32_t excelId, const std::string& path) { return addImage(excelId, text(path), {}); }

TEST_F(DrawingsTest, AnchorPositionsInEmu)
{
    const int32_t id = create("geometry.xlsx");
    Workbook& workbook = workbooks[0];
    Worksheet& sheet = workbook.sheets[0];
    workbook.images.push_back({"a.png", false, 200, 100});
    workbook.images.push_back({"b.png", false, 150, 150});
    workbook.images.push_back({"c.png", false, 0, 0});  // no size found: 1024 x 1024
    struct Case {
        const char* what;
        int32_t kind, index, row, column;
        double width, height, offsetX, offsetY;
        AnchorPosition expected;
    };
    auto emu = [](int64_t points) { return points * kEmuPerPoint; };
    const Case cases[] = {
        // 200 x 100 pixels at its own size: 27.78 x 13.89 units, cx and cy the pixels in EMU.
        {"own size", 0, 0, 1, 1, 0, 0, 0, 0, {0, 0, 0, 0, 2, emu(56), 6, emu(4), emu(200), emu(100)}},
        // A width alone derives the height from the aspect: 20 units wide gives 10 high.
        {"width only", 0, 0, 1, 1, 20, 0, 0, 0, {0, 0, 0, 0, 1, emu(72), 4, emu(8), emu(144), emu(72)}},
        // 150 pixels: px * 10 / 72 then / 10 * 72 truncates to 149 points.
        {"truncated", 0, 1, 1, 1, 0, 0, 0, 0, {0, 0, 0, 0, 2, emu(5), 9, emu(6), emu(149), emu(149)}},
        {"unknown size (1024)", 0, 2, 1, 1, 0, 0, 0, 0, {0, 0, 0, 0, 14, emu(16), 64, emu(6), emu(1024), emu(1024)}},
        // Width 25 from column 1: ends in the third column, 5 units (36 points) into it.
        {"width 25", 1, 0, 1, 1, 25, 10, 0, 0, {0, 0, 0, 0, 2, emu(36), 4, emu(8), emu(180), emu(72)}},
        {"offset 15 moves on", 1, 0, 1, 2, 25, 10, 15, 0, {2, emu(36), 0, 0, 4, emu(72), 4, emu(8), emu(180), emu(72)}},
        {"offset -5 moves back", 1, 0, 1, 3, 10, 10, -5, 0, {1, emu(36), 0, 0, 2, emu(36), 4, emu(8), emu(72), emu(72)}},
        {"offset -5 in column 1", 1, 0, 1, 1, 10, 10, -5, 0, {0, emu(-36), 0, 0, 0, emu(36), 4, emu(8), emu(72), emu(72)}},
        // An edge less than 0.001 past a boundary ends before it, with the next column's width as offset.
        {"edge at boundary", 1, 0, 1, 1, 20.0005, 10, 0, 0, {0, 0, 0, 0, 1, emu(72), 4, emu(8), emu(144), emu(72)}},
        // A width of a sliver ends where it starts, never in the column before.
        {"sliver", 1, 0, 1, 1, 0.0005, 10, 0, 0, {0, 0, 0, 0, 0, 0, 4, emu(8), 0, emu(72)}},
        // A chart without a size spans 480 x 300 units.
        {"chart default", 1, 0, 2, 1, 0, 0, 0, 0, {0, 0, 1, 0, 47, emu(72), 136, emu(13), emu(3456), emu(2160)}},
        // A vertical offset stays the offset of the anchor's row.
        {"offset y", 1, 0, 3, 1, 10, 2.2083333333333335, 0, 1, {0, 0, 2, emu(7), 0, emu(72), 3, emu(7), emu(72), emu(15)}},
        // A size far past the sheet ends at its last column and row instead of walking on.
        {"huge", 1, 0, 1, 1, 1e15, 1e15, 0, 0, {0, 0, 0, 0, 16383, emu(2147483647), 1048575, emu(2147483647), emu(2147483647), emu(2147483647)}},
    };
    for (const Case& c : cases) {
        DrawingAnchor anchor;
        anchor.kind = c.kind;
        anchor.index = c.index;
        anchor.row = c.row;
        anchor.column = c.column;
        anchor.width = c.width;
        anchor.height = c.height;
        anchor.offsetX = c.offsetX;
        anchor.offsetY = c.offsetY;
        const AnchorPosition p = anchorPosition(workbook, sheet, anchor);
        const AnchorPosition& e = c.expected;
        EXPECT_EQ(p.fromColumn, e.fromColumn) << c.what;
        EXPECT_EQ(p.fromColumnOffset, e.fromColumnOffset) << c.what;
        EXPECT_EQ(p.fromRow, e.fromRow) << c.what;
        EXPECT_EQ(p.fromRowOffset, e.fromRowOffset) << c.what;
        EXPECT_EQ(p.cx, e.cx) << c.what;
        EXPECT_EQ(p.cy, e.cy) << c.what;
        if (std::string(c.what) == "huge") {
            EXPECT_EQ(p.toColumn, 16383) << c.what;
            EXPECT_EQ(p.toRow, 1048575) << c.what;
            continue;
        }
        EXPECT_EQ(p.toColumn, e.toColumn) << c.what;
        EXPECT_EQ(p.toColumnOffset, e.toColumnOffset) << c.what;
        EXPECT_EQ(p.toRow, e.toRow) << c.what;
        EXPECT_EQ(p.toRowOffset, e.toRowOffset) << c.what;
    }
    // Stored widths and heights count: column 1 of width 30 holds a width of 25; a row of 13 points is 2 units.
    sheet.columnWidths = {30};
    sheet.rowHeights = {13};
    DrawingAnchor wide;
    wide.kind = 1;
    wide.row = wide.column = 1;
    wide.width = 25;
    wide.height = 3;
    const AnchorPosition p = anchorPosition(workbook, sheet, wide);
    EXPECT_EQ(p.toColumn, 0);
    EXPECT_EQ(p.toColumnOffset, emu(180));
    EXPECT_EQ(p.toRow, 1);
    EXPECT_EQ(p.toRowOffset, anchorUnitsToEmu(1));
    (void)id;
}

TEST_F(DrawingsTest, PlaceImageChecksInOrder)
{
    const int32_t first = create("first.xlsx");
    const int32_t second = create("second.xlsx");
    const int32_t picture = addPicture(first, writePng(file("p.png"), 20, 10));
    EXPECT_EQ(picture, first);  // position 0 of slot 0
    struct Case {
        int32_t sheet, image, row, column;
        double width;
        const char* error;
    };
    const Case cases[] = {
        {second, picture, 1, 1, 0, "ImageID belongs to a different workbook."},
        {-1, picture, 1, 1, 0, "ImageID belongs to a different workbook."},  // before the bad SheetID
        {first, picture + 1, 1, 1, 0, "Invalid ImageID."},
        {first + 1, picture, 1, 1, 0, "Invalid SheetID."},
        {first, picture, 0, 1, 0, "Invalid Row number. Must be greater than 0."},
        {first, picture, 1, 16385, 0, "Column number above the sheet limit of 16384: 16385"},
        {first, picture, 1, 1, std::nan(""), "Excel_PlaceImage: sizes, offsets and scales must be finite numbers"},
        {first, picture, 1, 1, -3, "Excel_PlaceImage: width and height must not be negative"},
    };
    for (const Case& c : cases) {
        try {
            placeImage(c.sheet, c.image, c.row, c.column, c.width, 0, 0, 0, 1, 1);
            ADD_FAILURE() << "no error for " << c.error;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    EXPECT_TRUE(workbooks[0].sheets[0].anchors.empty());
    setSheetProtection(workbooks[0].sheets[0], "pw", "", 1);
    EXPECT_THROW(placeImage(first, picture, 1, 1, 0, 0, 0, 0, 1, 1), std::exception);
    EXPECT_TRUE(workbooks[0].sheets[0].anchors.empty());

    // Texts and containers only; an empty path; then the ImageID's last position and the one beyond it.
    EXPECT_THROW(addPicture(-1, "x.png"), std::runtime_error);
    try {
        addImage(second, integer(4), {});
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Invalid parameter type for image. Expected STRING or CONTAINER.");
    }
    try {
        addPicture(second, "");
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Image path is empty.");
    }
    // A container's parts are asked for only once the workbook is known; one without bytes is refused.
    bool asked = false;
    EXPECT_THROW(addImage(-1, RuntimeValue(CONTAINER), [&asked] { asked = true; return ContainerPicture{}; }), std::runtime_error);
    EXPECT_FALSE(asked);
    try {
        addImage(second, RuntimeValue(CONTAINER), [] { return ContainerPicture{"a.png", "", 0, 0}; });
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Failed to extract data from container.");
    }
    workbooks[1].images.resize(65535);
    EXPECT_EQ(addPicture(second, file("p.png")), second + 65535);
    EXPECT_EQ(workbooks[1].images.back().width, 20);
    try {
        addPicture(second, file("p.png"));
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Too many pictures: a workbook holds at most 65536");
    }
    EXPECT_EQ(workbooks[1].images.size(), 65536u);
}

TEST_F(DrawingsTest, TemporaryPicturesLiveInAPrivateFolder)
{
    const char* previous = std::getenv("TMPDIR");
    const std::string kept = previous ? previous : "";
    setenv("TMPDIR", folder.c_str(), 1);  // under this test's scratch folder
    const std::string path = temporaryImagePath("png");
    const std::string pictures = temporaryPictureFolder();
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(path.rfind(pictures + "img_", 0), 0u) << path;
    EXPECT_EQ(path.size(), pictures.size() + 4 + 36 + 4);
    struct stat info{};
    ASSERT_EQ(stat(pictures.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(fileExtension("photo.JPG"), "JPG");
    EXPECT_EQ(fileExtension("noextension"), "");

    // A container's picture: a file of its own (0600) whose size is read when the container gave none; the
    // extension keeps letters and digits only; releasing the workbook's pictures removes file and folder.
    create("temporary.xlsx");
    Workbook& workbook = workbooks[0];
    const std::string png = zevtest::readFile(writePng(file("c.png"), 12, 7));
    workbook.images.push_back(pictureFromContainerData("photo.png", png, 0, 0));
    workbook.images.push_back(pictureFromContainerData("odd./../x", png, 3, 4));
    EXPECT_EQ(workbook.images[0].width, 12);
    EXPECT_EQ(workbook.images[0].height, 7);
    EXPECT_EQ(workbook.images[1].width, 3);
    EXPECT_EQ(workbook.images[1].path.substr(workbook.images[1].path.size() - 1), ".");
    ASSERT_EQ(stat(workbook.images[0].path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(zevtest::readFile(workbook.images[0].path), png);
    releaseTemporaryPictures(workbook);
    EXPECT_FALSE(std::filesystem::exists(workbook.images[0].path));
    EXPECT_FALSE(std::filesystem::exists(pictures));
    EXPECT_EQ(temporaryPictureFolder(), "");
    // A temporary folder where no private folder can be made: the call fails with the text, nothing is made.
    setenv("TMPDIR", (folder / "missing" / "deeper").c_str(), 1);
    try {
        pictureFromContainerData("more.png", png, 0, 0);
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Failed to create temporary image file.");
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    if (previous) setenv("TMPDIR", kept.c_str(), 1);
    else unsetenv("TMPDIR");
}

// Runs the part checker over a saved workbook; answers what openpyxl read, one line per picture or chart.
std::string checkParts(const std::string& path, const std::string& only = "")
{
    const CommandResult result = runCommand("/usr/bin/python3 '" + std::string(ZEV_SOURCE_DIR) +
                                            "/tests/excel/drawing_parts_check.py' '" + path + "' '" + only + "'");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output.find("PROBLEM"), std::string::npos) << result.output;
    return result.output;
}

TEST_F(DrawingsTest, PicturesAndChartsOfEveryGroupReadBack)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const int32_t id = create("charts.xlsx", "Data");
    const int32_t other = excel::addWorksheet(id, "Other");
    for (int r = 1; r <= 5; ++r) {
        excel::setCell(id, r, 1, text("c" + std::to_string(r)), "Default");
        excel::setCell(id, r, 2, real(r * 1.5), "Default");
        excel::setCell(id, r, 3, real(r * r), "Default");
    }
    const int32_t wide = addPicture(id, writePng(file("wide.png"), 200, 100));
    const int32_t square = addPicture(id, writePng(file("square.jpg.png"), 150, 150));
    placeImage(id, wide, 2, 5, 0, 0, 0, 0, 1, 1);
    placeImage(id, wide, 10, 2, 20, 0, 15, 3, 1, 1);  // the same picture twice, moved on by its offset
    placeImage(other, square, 1, 1, 0, 0, 0, 0, 1, 1);
    const std::string values = "Data!$B$1:$B$5", categories = "Data!$A$1:$A$5";
    auto series = [&](const char* extra) {
        return nlohmann::json::parse(std::string(R"({"name": "S", "values": ")") + values + R"(", "categories": ")" +
                                     categories + "\"" + extra + "}");
    };
    struct ChartCase {
        const char* type;
        const char* extra;
    };
    const ChartCase charts[] = {
        {"column", R"(, "dataLabels": {"show": true}, "colors": ["#FF0000", null, "00FF00"], "coloralpha": 0.5)"},
        {"bar", R"(, "stack": "stacked", "style": {"fill": {"color": "#336699"}, "line": {"color": "red", "widthPt": 2}})"},
        {"line", R"(, "points": [{"idx": 1, "style": {"fill": {"theme": "accent1", "tint": -0.25}}}])"},
        {"pie", ""},
        {"doughnut", R"(, "dataLabels": {"show": true, "showValue": true})"},
        {"area", ""},
    };
    int row = 1;
    for (const ChartCase& c : charts) {
        nlohmann::json options = {{"type", c.type}, {"name", std::string("Chart ") + c.type}, {"anchor", {{"row", row}, {"col", 8}}}};
        options["series"] = nlohmann::json::array({series(c.extra)});
        options["axes"] = {{"value", {{"min", 0.1}, {"max", 987}, {"title", "Amount"}, {"labelAngle", 45}}},
                           {"category", {{"showMajorGrid", true}, {"labelAngle", 45}}}};
        options["plotArea"] = {{"fill", {{"color", "#EEEEEE"}}}, {"line", {{"color", "#000000"}, {"thickness", 1.5}}}};
        placeChart(id, options);
        row += 12;
    }
    placeChart(other, nlohmann::json::parse(R"({"type": "xy", "series": [{"name": "XY", "xValues": "Data!$B$1:$B$5",
        "yValues": "Data!$C$1:$C$5", "axis": "secondary"}], "axes": {"value": {"min": -0.0123, "max": 123}},
        "legend": {"position": "TR", "fill": {"indexed": "5"}}, "displayBlanksAs": "span"})"));
    placeChart(other, nlohmann::json::object());
    excel::close(package, id);

    const std::string output = checkParts(file("charts.xlsx"));
    // Offsets in EMU: the second picture starts 5 units (36 points) into column 3 and ends 5 units into
    // column 5; its rows end 1.96 units (14 points) into row 15. Bounds as read back: 0.1 was written
    // 0.10000000000000001, max 987 became 990, the scatter's -0.0123 and 123 became -0.012 and 130.
    const std::string expected =
        "image Data 4 0 1 0 6 711200 7 50800 200 100\n"
        "image Data 2 457200 9 266700 4 457200 14 177800 200 100\n"
        "chart Data BarChart clustered 7 0 0.1..990.0 Data!$B$1:$B$5 Data!$A$1:$A$5\n"
        "chart Data BarChart stacked 7 12 0.1..990.0 Data!$B$1:$B$5 Data!$A$1:$A$5\n"
        "chart Data LineChart standard 7 24 0.1..990.0 Data!$B$1:$B$5 Data!$A$1:$A$5\n"
        "chart Data PieChart  7 36  Data!$B$1:$B$5 Data!$A$1:$A$5\n"
        "chart Data DoughnutChart  7 48  Data!$B$1:$B$5 Data!$A$1:$A$5\n"
        "chart Data BarChart clustered 7 60 None..None Data!$B$1:$B$5 Data!$A$1:$A$5\n"
        "image Other 0 0 0 0 2 63500 9 76200 150 150\n"
        "chart Other ScatterChart  0 0 -0.012..130.0 Data!$B$1:$B$5 Data!$C$1:$C$5\n"
        "chart Other BarChart clustered 0 0 None..None \n";
    EXPECT_EQ(output, expected);

    // The parts: each picture once in media, two relationships for the same picture, the names chosen.
    zip_t* archive = zip_open(file("charts.xlsx").c_str(), ZIP_RDONLY, nullptr);
    ASSERT_NE(archive, nullptr);
    auto part = [archive](const char* name) {
        zip_file_t* f = zip_fopen(archive, name, 0);
        if (!f) return std::string("(missing)");
        std::string bytes;
        char buffer[4096];
        zip_int64_t n;
        while ((n = zip_fread(f, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
        zip_fclose(f);
        return bytes;
    };
    const std::string rels = part("xl/drawings/_rels/drawing1.xml.rels");
    EXPECT_NE(rels.find("Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                        "Target=\"../media/image1.png\""),
              std::string::npos)
        << rels;
    EXPECT_NE(rels.find("Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                        "Target=\"../media/image1.png\""),
              std::string::npos);
    EXPECT_NE(rels.find("Target=\"../charts/chart6.xml\""), std::string::npos);
    EXPECT_NE(part("xl/media/image2.png"), "(missing)");
    const std::string types = part("[Content_Types].xml");
    EXPECT_NE(types.find("<Override PartName=\"/xl/charts/chart8.xml\""), std::string::npos) << types;
    EXPECT_NE(types.find("<Override PartName=\"/xl/drawings/drawing2.xml\""), std::string::npos);
    EXPECT_NE(part("xl/worksheets/sheet2.xml").find("<drawing r:id=\"rId1\"/>"), std::string::npos);
    const std::string column = part("xl/charts/chart1.xml");
    // The unset colour of the list keeps its place and writes nothing.
    EXPECT_NE(column.find("<c:idx val=\"2\"/>"), std::string::npos);
    EXPECT_EQ(column.find("<c:idx val=\"1\"/>"), std::string::npos);
    EXPECT_NE(column.find("<a:srgbClr val=\"FF0000\">"), std::string::npos) << column;
    EXPECT_NE(column.find("<c:min val=\"0.10000000000000001\"/>"), std::string::npos);
    EXPECT_NE(column.find("<a:alpha val=\"50000\"/>"), std::string::npos);
    EXPECT_NE(column.find("<a:ln w=\"19050\">"), std::string::npos);  // plot-area line of 1.5 points
    EXPECT_NE(column.find("<a:bodyPr rot=\"-2700000\"/>"), std::string::npos);
    const std::string scatter = part("xl/charts/chart7.xml");
    EXPECT_NE(scatter.find("<c:axId val=\"100002\"/>"), std::string::npos);
    EXPECT_NE(scatter.find("<c:legendPos val=\"tr\"/>"), std::string::npos);
    EXPECT_EQ(scatter.find("<c:spPr"), std::string::npos);  // an indexed colour alone writes no fill
    EXPECT_NE(scatter.find("<c:dispBlanksAs val=\"span\"/>"), std::string::npos);
    zip_close(archive);
}

// A drawing as other programs write it: alternate content, an absolute anchor, a one-cell anchor with a
// hyperlink, a chart frame, and a relationship no anchor names.
const char* kDrawing = R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" xmlns:a14="http://schemas.microsoft.com/office/drawing/2010/main">
<xdr:oneCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>2</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx="100" cy="100"/>
<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="1" name="P"><a:hlinkClick xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:id="rId9"/></xdr:cNvPr><xdr:cNvPicPr/></xdr:nvPicPr>
<xdr:blipFill><a:blip xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:embed="rId1"/></xdr:blipFill><xdr:spPr/></xdr:pic><xdr:clientData/></xdr:oneCellAnchor>
<xdr:absoluteAnchor><xdr:pos x="0" y="0"/><xdr:ext cx="10" cy="10"/><xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="2" name="C"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm/>
<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:id="rId2"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:absoluteAnchor>
<mc:AlternateContent><mc:Choice Requires="a14"><xdr:twoCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>0</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:sp><xdr:nvSpPr><xdr:cNvPr id="3" name="S"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr/></xdr:sp><xdr:clientData/></xdr:twoCellAnchor></mc:Choice><mc:Fallback/></mc:AlternateContent>
</xdr:wsDr>)";
const char* kDrawingRelationships = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="../media/image1.png"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart" Target="../charts/chart1.xml"/>
<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.org/" TargetMode="External"/>
<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="../media/image7.png"/>
<Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"/>
</Relationships>)";

TEST_F(DrawingsTest, ReadDrawingKeepsWhatItDoesNotDraw)
{
    const int32_t id = create("read.xlsx");
    Workbook& workbook = workbooks[0];
    Worksheet& sheet = workbook.sheets[0];
    tinyxml2::XMLDocument drawing, relationships;
    ASSERT_EQ(drawing.Parse(kDrawing), tinyxml2::XML_SUCCESS);
    ASSERT_EQ(relationships.Parse(kDrawingRelationships), tinyxml2::XML_SUCCESS);
    readDrawingPart(drawing, sheet, workbook);
    readDrawingRelationships(relationships, sheet, workbook);
    ASSERT_EQ(sheet.anchors.size(), 5u);  // three elements, then rId9 and rId4 that no element names
    EXPECT_EQ(sheet.anchors[0].kind, ANCHOR_PICTURE);
    EXPECT_EQ(sheet.anchors[0].row, 2);
    EXPECT_EQ(sheet.anchors[0].index, 0);
    EXPECT_EQ(sheet.anchors[1].kind, ANCHOR_CHART);
    EXPECT_EQ(sheet.anchors[1].target, "../charts/chart1.xml");
    EXPECT_EQ(sheet.anchors[2].kind, ANCHOR_OTHER);
    EXPECT_TRUE(sheet.anchors[3].relationshipOnly);
    EXPECT_EQ(sheet.anchors[4].index, 1);
    ASSERT_EQ(workbook.images.size(), 2u);
    EXPECT_TRUE(workbook.images[1].inPackage);

    // A new picture anchor takes the id after the highest in use; the new picture and chart step over the
    // parts the drawing names.
    const int32_t picture = addPicture(id, writePng(file("new.png"), 10, 10));
    placeImage(id, picture, 5, 5, 0, 0, 0, 0, 1, 1);
    placeChart(id, nlohmann::json::object());
    std::set<std::string> taken = takenPartNames(workbook, {"xl/media/image3.png"});
    std::vector<std::pair<std::string, std::string>> parts;
    collectMediaParts(workbook, taken, parts);
    nameChartParts(workbook, taken);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].first, "xl/media/image4.png");
    EXPECT_EQ(workbook.charts[0].partName, "xl/charts/chart2.xml");
    assignAnchorRelationshipIds(sheet, true);
    EXPECT_EQ(sheet.anchors[5].relationshipId, "rId10");
    EXPECT_EQ(sheet.anchors[6].relationshipId, "rId11");

    const std::string written = writeDrawingPart(workbook, sheet);
    EXPECT_NE(written.find("<mc:AlternateContent>"), std::string::npos) << written;
    EXPECT_NE(written.find("<xdr:absoluteAnchor>"), std::string::npos);
    EXPECT_NE(written.find("xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""), std::string::npos);
    EXPECT_NE(written.find("r:embed=\"rId10\""), std::string::npos);
    const std::string rels = writeDrawingRelationships(sheet);
    EXPECT_NE(rels.find("Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
                        "Target=\"https://example.org/\" TargetMode=\"External\""),
              std::string::npos)
        << rels;
    EXPECT_NE(rels.find("Id=\"rId4\""), std::string::npos);
    EXPECT_NE(rels.find("Id=\"rId10\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                        "Target=\"../media/image4.png\""),
              std::string::npos);
    EXPECT_NE(rels.find("Id=\"rId11\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart\" "
                        "Target=\"../charts/chart2.xml\""),
              std::string::npos);
    std::ofstream(file("drawing.xml")) << written;
    std::ofstream(file("drawing.rels")) << rels;
    const CommandResult lint = runCommand("xmllint --noout '" + file("drawing.xml") + "' '" + file("drawing.rels") + "'");
    EXPECT_EQ(lint.status, 0) << lint.output;

    // Hostile parts: a wrong root, numbers that are none or too large.
    struct Bad {
        const char* xml;
        const char* error;
    };
    const Bad bad[] = {
        {"<wrong/>", "Invalid drawing XML format."},
        {"<xdr:wsDr xmlns:xdr=\"x\"><xdr:twoCellAnchor><xdr:from><xdr:row>x</xdr:row></xdr:from></xdr:twoCellAnchor></xdr:wsDr>",
         "invalid stoi argument"},
        {"<xdr:wsDr xmlns:xdr=\"x\"><xdr:twoCellAnchor><xdr:from><xdr:row>1</xdr:row><xdr:col>99999999999</xdr:col></xdr:from>"
         "</xdr:twoCellAnchor></xdr:wsDr>",
         "stoi argument out of range"},
    };
    for (const Bad& b : bad) {
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(b.xml), tinyxml2::XML_SUCCESS);
        Worksheet scratch;
        try {
            readDrawingPart(document, scratch, workbook);
            ADD_FAILURE() << b.error;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), b.error);
        }
    }
    tinyxml2::XMLDocument wrongRels;
    ASSERT_EQ(wrongRels.Parse("<Types/>"), tinyxml2::XML_SUCCESS);
    EXPECT_THROW(readDrawingRelationships(wrongRels, sheet, workbook), std::runtime_error);
}

// Mutated drawings and relationships (bytes changed, cut short) end in an exception or are read; whatever is
// read writes back as a part xmllint would accept the form of, without the sanitizers reporting anything.
TEST_F(DrawingsTest, MutatedDrawingsFailCleanly)
{
    create("mutated.xlsx");
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    const std::string originals[] = {kDrawing, kDrawingRelationships};
    const char replacements[] = {'<', '>', '"', '9', '-', ':', 'x', '/', '\0', ' '};
    for (int round = 0; round < 400; ++round) {
        std::string drawingText = originals[0], relsText = originals[1];
        std::string& target = round % 2 ? relsText : drawingText;
        for (int k = 0; k < 1 + round % 4; ++k) target[next() % target.size()] = replacements[next() % sizeof replacements];
        if (round % 7 == 0) target.resize(next() % target.size());
        Workbook& workbook = workbooks[0];
        Worksheet sheet;
        try {
            tinyxml2::XMLDocument drawing, relationships;
            if (drawing.Parse(drawingText.c_str(), drawingText.size()) == tinyxml2::XML_SUCCESS)
                readDrawingPart(drawing, sheet, workbook);
            if (relationships.Parse(relsText.c_str(), relsText.size()) == tinyxml2::XML_SUCCESS)
                readDrawingRelationships(relationships, sheet, workbook);
            assignAnchorRelationshipIds(sheet, true);
            EXPECT_FALSE(writeDrawingPart(workbook, sheet).empty());
            writeDrawingRelationships(sheet);
        } catch (const std::exception&) {
        }
    }
}

TEST_F(DrawingsTest, OpenedWorkbookReadsItsPicturesAndCharts)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const std::string path = file("fixture.xlsx");
    writePng(file("fixture.png"), 30, 20);
    std::ofstream(file("fixture.py")) << R"(import sys, openpyxl
from openpyxl.drawing.image import Image
from openpyxl.chart import BarChart, Reference
wb = openpyxl.Workbook(); ws = wb.active
for r in range(1, 5): ws.cell(r, 1, r)
ws.add_image(Image(sys.argv[2]), 'C3')
chart = BarChart(); chart.add_data(Reference(ws, min_col=1, min_row=1, max_row=4)); ws.add_chart(chart, 'E5')
wb.save(sys.argv[1]))";
    const CommandResult made = runCommand("/usr/bin/python3 '" + file("fixture.py") + "' '" + path + "' '" + file("fixture.png") + "'");
    ASSERT_EQ(made.status, 0) << made.output;
    const int32_t id = excel::open(package, path, "r");
    const Worksheet& sheet = workbooks[static_cast<size_t>(handleSlot(id))].sheets[0];
    // openpyxl writes the chart's frame first, with targets from the package root.
    ASSERT_EQ(sheet.anchors.size(), 2u);
    EXPECT_EQ(sheet.anchors[0].kind, ANCHOR_CHART);
    EXPECT_EQ(sheet.anchors[0].row, 4);
    EXPECT_EQ(sheet.anchors[0].column, 4);
    EXPECT_EQ(sheet.anchors[0].target, "/xl/charts/chart1.xml");
    EXPECT_EQ(sheet.anchors[1].kind, ANCHOR_PICTURE);
    EXPECT_EQ(sheet.anchors[1].row, 2);
    EXPECT_EQ(sheet.anchors[1].column, 2);
    EXPECT_EQ(sheet.anchors[1].index, 0);
    EXPECT_TRUE(sheet.anchors[1].kept != nullptr);
    const Workbook& workbook = workbooks[static_cast<size_t>(handleSlot(id))];
    ASSERT_EQ(workbook.images.size(), 1u);
    EXPECT_TRUE(workbook.images[0].inPackage);
    EXPECT_TRUE(workbook.charts.empty());
    excel::close(package, id);
}

// Workbooks with pictures and charts made by openpyxl and by LibreOffice, opened, given one more picture and
// chart, and closed with the close-save (the read-only mark lifted, as opening for change will): openpyxl reads
// the old objects and the new ones, and no part name is used twice.
TEST_F(DrawingsTest, OpenedWorkbookGivenMorePicturesAndCharts)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    writePng(file("old.png"), 30, 20);
    writePng(file("new.png"), 40, 40);
    std::ofstream(file("fixture.py")) << R"(import sys, openpyxl
from openpyxl.drawing.image import Image
from openpyxl.chart import BarChart, Reference
wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Data'
for r in range(1, 5): ws.cell(r, 1, r)
ws.add_image(Image(sys.argv[2]), 'C3')
chart = BarChart(); chart.add_data(Reference(ws, min_col=1, min_row=1, max_row=4)); ws.add_chart(chart, 'E5')
wb.save(sys.argv[1]))";
    const CommandResult made =
        runCommand("/usr/bin/python3 '" + file("fixture.py") + "' '" + file("openpyxl.xlsx") + "' '" + file("old.png") + "'");
    ASSERT_EQ(made.status, 0) << made.output;
    std::vector<std::string> fixtures = {"openpyxl.xlsx"};
    if (runCommand("command -v soffice").status == 0) {
        const CommandResult converted = runCommand("cd '" + folder.string() + "' && mkdir -p lo && soffice -env:UserInstallation=file://" +
                                                   file("profile") + " --headless --convert-to xlsx --outdir lo openpyxl.xlsx");
        ASSERT_EQ(converted.status, 0) << converted.output;
        std::filesystem::rename(file("lo/openpyxl.xlsx"), file("libreoffice.xlsx"));
        fixtures.push_back("libreoffice.xlsx");
    }
    for (const std::string& name : fixtures) {
        const int32_t id = excel::open(package, file(name), "r");
        workbooks[static_cast<size_t>(handleSlot(id))].readOnly = false;
        const int32_t picture = addPicture(id, file("new.png"));
        placeImage(id, picture, 8, 1, 0, 0, 0, 0, 1, 1);
        placeChart(id, nlohmann::json::parse(R"({"type": "line", "anchor": {"row": 20, "col": 2}, "series": [{"values": "Data!$A$1:$A$4"}]})"));
        excel::close(package, id);
        // Only the parts the engine wrote are held to the schema's orders (LibreOffice's own chart has extensions).
        const std::string output = checkParts(file(name), "xl/charts/chart2.xml,xl/drawings/drawing1.xml");
        // The old picture (30 x 20) and chart stay as read; the new ones come after them.
        EXPECT_NE(output.find("image Data 2 0 2 0"), std::string::npos) << name << output;
        EXPECT_NE(output.find("image Data 0 0 7 0 0 508000 9 101600 40 40"), std::string::npos) << name << output;
        EXPECT_NE(output.find("chart Data BarChart clustered 4 4"), std::string::npos) << name << output;
        EXPECT_NE(output.find("chart Data LineChart standard 1 19 None..None Data!$A$1:$A$4"), std::string::npos) << name << output;
        const CommandResult media = runCommand("unzip -l '" + file(name) + "' | grep -c 'xl/media/\\|xl/charts/chart'");
        EXPECT_EQ(media.output, "4\n") << name << runCommand("unzip -l '" + file(name) + "'").output;
    }
}

}  // namespace
