#pragma once
// Pictures and drawings: excel_addimage and excel_placeimage, the private folder of pictures taken from
// containers, the anchor geometry, the drawing part and its relationships both ways, and the numbering the
// save gives media, chart parts and anchors.
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "excel/workbook_model.h"

#include <functional>

struct RuntimeValue;
namespace tinyxml2 {
class XMLDocument;
}

// A workbook's ImageID holds the picture's position in its low 16 bits.
constexpr size_t kMaxImagesPerWorkbook = 65536;

// What the dispatcher takes from a container value for excel_addimage: its file name and bytes and, when both
// are there, the size it gives (0 x 0 when none).
struct ContainerPicture {
    std::string fileName;
    std::string data;
    int32_t width = 0;
    int32_t height = 0;
};
// excel_addimage: a text is a picture file's path, a container is written to a private temporary file; the
// container's parts come from `containerPicture`, asked only for a container value on a known workbook.
// Answers the ImageID.
int32_t addImage(int32_t excelId, const RuntimeValue& value, const std::function<ContainerPicture()>& containerPicture);
// A container's bytes as a private temporary file (0600) with the console entry; the size, when the container
// gave none, from the file. "Failed to create temporary image file." (nothing stays behind).
WorkbookImage pictureFromContainerData(const std::string& fileName, const std::string& data, int32_t width, int32_t height);
// excel_placeimage with its checks in order; the row and column are checked against the sheet's limits and
// the sizes must be finite.
void placeImage(int32_t sheetId, int32_t imageId, int32_t row, int32_t column, double width, double height,
                double offsetX, double offsetY, double scaleX, double scaleY);

// The text after the last '.', "" without one.
std::string fileExtension(const std::string& fileName);
// A fresh name in the private folder (made 0700 on first use under the temporary folder): img_<uuid>.<ext>.
std::string temporaryImagePath(const std::string& extension);
// Removes the workbook's temporary pictures (after its save copied them, or unsaved).
void releaseTemporaryPictures(Workbook& workbook);
// The clean-up of temporary pictures at shut-down: one handle per file still present, last first, so that
// each handle names the file it named when listed; removing one of them.
std::vector<int32_t> temporaryPictureHandles();
void removeTemporaryPictureHandle(int32_t handle);
// The private folder, "" while none was made (tests).
std::string temporaryPictureFolder();

// Where an anchor without a kept element stands, in the values the drawing part writes.
struct AnchorPosition {
    int32_t fromColumn = 0;
    int64_t fromColumnOffset = 0;
    int32_t fromRow = 0;
    int64_t fromRowOffset = 0;
    int32_t toColumn = 0;
    int64_t toColumnOffset = 0;
    int32_t toRow = 0;
    int64_t toRowOffset = 0;
    int64_t cx = 0;
    int64_t cy = 0;
};
AnchorPosition anchorPosition(const Workbook& workbook, const Worksheet& sheet, const DrawingAnchor& anchor);
// Anchor units to EMU: truncate(u / 10 * 72) points, times 12700.
int64_t anchorUnitsToEmu(double units);

// Gives the sheet's new anchors (pictures, and charts when asked) ids after the highest rId<n> in use.
void assignAnchorRelationshipIds(Worksheet& sheet, bool numberCharts);

std::string writeDrawingPart(const Workbook& workbook, const Worksheet& sheet);
std::string writeDrawingRelationships(const Worksheet& sheet);
// "Invalid drawing XML format." / "Invalid drawing .rels file."; rows and columns that are no numbers:
// "invalid stoi argument" / "stoi argument out of range".
void readDrawingPart(const tinyxml2::XMLDocument& document, Worksheet& sheet, Workbook& workbook);
void readDrawingRelationships(const tinyxml2::XMLDocument& document, Worksheet& sheet, Workbook& workbook);

// The names that new media and chart parts must not take: the archive's entries and the parts that read
// pictures and kept anchors name.
std::set<std::string> takenPartNames(const Workbook& workbook, const std::vector<std::string>& archiveEntries);
// The media parts of the pictures to copy, named image<J>.<ext> with J from the position + 1 past taken
// names; sets the targets of their picture anchors. "Excel Embed images: Invalid filename: " + path.
void collectMediaParts(Workbook& workbook, std::set<std::string>& taken,
                       std::vector<std::pair<std::string, std::string>>& parts);
// Chooses each chart's part name (chart<K>.xml past taken names) and sets the targets of its anchors.
void nameChartParts(Workbook& workbook, std::set<std::string>& taken);
