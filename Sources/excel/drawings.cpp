/*
 * Carries pictures and charts between a workbook's records and its drawing parts. addImage stores
 * a picture in Workbook::images and returns the ImageID that placeImage turns into an anchor of a
 * sheet. For a save, takenPartNames gives the names in use, collectMediaParts and nameChartParts
 * choose free ones and set the anchors' targets, and assignAnchorRelationshipIds sets the ids that
 * both writers put out. On reading, readDrawingPart must run before readDrawingRelationships,
 * which finds its anchors by relationship id. Pictures taken from containers lie in one temporary
 * folder shared by all workbooks.
 */
#include "excel/drawings.h"
#include "common/files/file_layer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <system_error>

#include <tinyxml2.h>

#include "ZEV_Crypto/random_uuid.h"
#include "common/console_output.h"
#include "core/runtime_value.h"
#include "excel/sheet_protection.h"
#include "excel/workbook_reader.h"
#include "library/files_folders.h"
#include "library/image_size.h"

namespace {

constexpr const char* kSpreadsheetDrawingNamespace = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
constexpr const char* kDrawingMainNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* kOfficeRelationshipsNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kA14Namespace = "http://schemas.microsoft.com/office/drawing/2010/main";
constexpr const char* kA16Namespace = "http://schemas.microsoft.com/office/drawing/2014/main";
constexpr const char* kChartNamespace = "http://schemas.openxmlformats.org/drawingml/2006/chart";
constexpr const char* kOpcRelationshipsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kImageRelationship = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
constexpr const char* kChartRelationship = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
constexpr const char* kCustomXmlRelationship = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXml";

// --- The private folder of pictures taken from containers -------------------------------------------------

std::string pictureFolder;                  // made on first use, with a trailing "/"
// A path enters after its file was written and leaves in removeTemporaryPicture. When the list
// becomes empty the folder goes too, so this list decides how long the folder lives.
std::vector<std::string> temporaryPictures;  // files made and not yet removed

void ensurePictureFolder()
{
    std::error_code error;
    // The folder may have been deleted from outside while the program runs, so a remembered name
    // is not enough. The error_code overload makes a failed check count as "no folder" instead of
    // throwing.
    if (!pictureFolder.empty() && std::filesystem::is_directory(pictureFolder, error)) return;
    // mkdtemp replaces the six X in place, so the pattern has to be a writable string and holds
    // the real name afterwards.
    std::string pattern = standardFolder(50) + "zev_pictures_XXXXXX";
    // mkdtemp makes the folder 0700 with a name nobody else holds.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("Failed to create temporary image file.");
    pictureFolder = pattern + "/";
}

void removeTemporaryPicture(const std::string& path)
{
    ::unlink(path.c_str());
    // The result of unlink is not looked at: a file that is already gone still leaves the list,
    // otherwise the folder could never be given up.
    temporaryPictures.erase(std::remove(temporaryPictures.begin(), temporaryPictures.end(), path), temporaryPictures.end());
    if (temporaryPictures.empty() && !pictureFolder.empty()) {
        ::rmdir(pictureFolder.c_str());
        // Cleared even when rmdir fails, so that the next container picture makes a new folder
        // through ensurePictureFolder.
        pictureFolder.clear();
    }
}

// Writes the bytes to a new file (0600, never one already there); a failure removes what was written and throws.
void writeTemporaryPicture(const std::string& path, const std::string& bytes)
{
    // A nonzero result means failure. The path is registered after this test, so a file that was
    // not made never gets into the list and cannot be unlinked later by mistake.
    if (files::createFileAt(-1, path, bytes, nullptr, 0600)) throw std::runtime_error("Failed to create temporary image file.");
    temporaryPictures.push_back(path);
}

// --- Anchor geometry ----------------------------------------------------------------------------------------

constexpr double kDefaultRowUnits = 2.2083333333333335;

double columnUnits(const Worksheet& sheet, int64_t k)
{
    // k is the 1-based column number while the vector starts at 0: column 3 reads columnWidths[2].
    // Columns past the end of the vector, or before the sheet, count as 10 units wide.
    if (k >= 1 && static_cast<size_t>(k) <= sheet.columnWidths.size()) return sheet.columnWidths[static_cast<size_t>(k) - 1];
    return 10.0;
}

double rowUnits(const Worksheet& sheet, int64_t k)
{
    // A stored height of 0 means "not set" and falls through to the default. Other heights are
    // divided by 6.5 to get anchor units, so a height of 13 gives 2 units.
    if (k >= 1 && static_cast<size_t>(k) <= sheet.rowHeights.size() && sheet.rowHeights[static_cast<size_t>(k) - 1] > 0)
        return sheet.rowHeights[static_cast<size_t>(k) - 1] / 6.5;
    return kDefaultRowUnits;
}

int32_t clampedInt(int64_t value)
{
    // Clamps before narrowing, because a plain cast of a value outside the 32-bit range would wrap
    // to an unrelated cell number.
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The end of an extent that starts at `first` with `start` units into it: the 0-based cell and the offset
// into it. Walks at most to the format's limit, so a huge size ends at the sheet's last cell.
template <typename UnitsOf>
std::pair<int32_t, double> extentEnd(int64_t first, double start, double length, int64_t limit, UnitsOf unitsOf)
{
    // The walk starts at the edge of the first cell, so the offset into that cell is added to the
    // length. With columns 10 wide, 25 units from column 2 at offset 0 cover columns 2 and 3 and 5
    // units of column 4: the result is {3, 5}, column 4 counted from 0.
    const double reach = length + start;
    // Written as a negation so that NaN is caught as well as zero and negative reaches; such an
    // extent ends in the cell where it starts.
    if (!(reach > 0)) return {clampedInt(first - 1), start};
    int64_t n = 0, k = first;
    double sum = 0, last = unitsOf(std::max<int64_t>(first, 1));
    // Runs at least once, so n is 1 or more below. The comparison is strict: a reach that ends
    // exactly on a border stops in the cell before it. 20 units from column 2 give {2, 10}, the
    // right edge of column 3, and not the start of column 4.
    do {
        last = unitsOf(k);
        sum += last;
        ++n;
        ++k;
    } while (reach > sum && k <= limit);
    // sum - last is the total of the cells before the last one walked, so rem is how far the
    // extent reaches into that last cell.
    const double rem = reach - (sum - last);
    if (rem > 0.001) return {clampedInt((first - 1) + (n - 1)), rem};
    if (n < 2) return {clampedInt(first - 1), reach};  // a sliver: it ends where it starts, never before
    // Only a rounding remainder reached into the last cell, so the end is moved back one cell.
    // With 20.0005 units from column 2 the walk enters column 4 by 0.0005, and the result is {2,
    // 10} again.
    return {clampedInt((first - 1) + (n - 2)), last};
}

// --- XML helpers --------------------------------------------------------------------------------------------

const char* localName(const char* name)
{
    // Drops the prefix, so "xdr:pic" and "pic" compare equal. Files may bind any prefix to the
    // drawing namespace, and the readers therefore compare local names.
    const char* colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

bool isNamed(const tinyxml2::XMLElement* element, const char* local)
{
    // A null element is named nothing, so callers need no check of their own.
    return element && std::strcmp(localName(element->Name()), local) == 0;
}

const tinyxml2::XMLElement* childNamed(const tinyxml2::XMLElement* parent, const char* local)
{
    // Null in gives null out. This lets callers chain lookups, as in childNamed(childNamed(pic,
    // "blipFill"), "blip"), and test the end result once.
    if (!parent) return nullptr;
    for (const tinyxml2::XMLElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement())
        if (isNamed(e, local)) return e;
    return nullptr;
}

// The value of the attribute whose local name is given (r:embed, r:id under any prefix); "" without it.
std::string attributeNamed(const tinyxml2::XMLElement* element, const char* local)
{
    if (!element) return "";
    // The colon is required: a plain "id" is an ordinary attribute in no namespace and must not be
    // taken for the relationship id "r:id".
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next())
        if (std::strcmp(localName(a->Name()), local) == 0 && std::strchr(a->Name(), ':')) return a->Value();
    return "";
}

// stoi as the reader reports it: leading blanks and a sign, then digits; what follows them is ignored.
int32_t anchorNumber(const tinyxml2::XMLElement* element)
{
    // A missing element or one without text becomes "", which stoi rejects. An anchor whose from
    // or to lacks a row or column therefore ends the reading with invalid_argument.
    const char* text = element ? element->GetText() : nullptr;
    const std::string value = text ? text : "";
    try {
        size_t used = 0;
        return std::stoi(value, &used);
    } catch (const std::out_of_range&) {
        // Thrown anew with a fixed text, because the message of the library's own exception
        // differs between implementations.
        throw std::out_of_range("stoi argument out of range");
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid stoi argument");
    }
}

int32_t relationshipKind(const std::string& type)
{
    // Looks for a part of the type, not the whole URI, so the same kinds are found whatever
    // namespace the URI starts with. The first match wins.
    if (type.find("image") != std::string::npos) return ANCHOR_PICTURE;
    if (type.find("chart") != std::string::npos) return ANCHOR_CHART;
    if (type.find("customXml") != std::string::npos) return ANCHOR_CUSTOM_XML;
    return ANCHOR_OTHER;
}

// The namespace the written drawing's root binds to a prefix ("" the default, which it leaves unbound); null
// when it binds none. Prefixes of the read root that it lacks it takes from there (readDrawingPart).
const char* writtenRootNamespace(const std::string& prefix)
{
    static const std::pair<const char*, const char*> own[] = {
        {"xdr", kSpreadsheetDrawingNamespace}, {"a", kDrawingMainNamespace}, {"r", kOfficeRelationshipsNamespace},
        {"a14", kA14Namespace}, {"a16", kA16Namespace}};
    // These are the same five pairs that writeDrawingPart sets on the root. A change in one place
    // must be made in the other, or copied elements will be given wrong or missing declarations.
    for (const auto& [name, uri] : own)
        if (prefix == name) return uri;
    return nullptr;
}

// The namespace a read element's ancestors bind to a prefix ("" the default); null when none does.
const char* boundNamespace(const tinyxml2::XMLElement* element, const std::string& prefix)
{
    // The search starts at the parent, since declarations on the element itself travel with its
    // copy. It goes outwards, so the nearest binding wins, as XML scoping demands.
    const std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    for (const tinyxml2::XMLNode* up = element->Parent(); up; up = up->Parent())
        if (const tinyxml2::XMLElement* ancestor = up->ToElement())
            if (const char* uri = ancestor->Attribute(attribute.c_str())) return uri;
    return nullptr;
}

// The prefixes ("" the default) that names in the subtree use without a declaration inside it.
void collectUndeclaredPrefixes(const tinyxml2::XMLElement* element, std::set<std::string> declared, std::set<std::string>& needed)
{
    // Declarations are gathered in a pass of their own, because an attribute may use a prefix that
    // a later attribute of the same element declares. declared is passed by value: what one child
    // declares holds for its own subtree and not for its siblings.
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
        const std::string name = a->Name();
        if (name == "xmlns") declared.insert("");
        else if (name.compare(0, 6, "xmlns:") == 0) declared.insert(name.substr(6));
    }
    auto use = [&](const std::string& name, bool isElement) {
        const size_t colon = name.find(':');
        // An attribute without a prefix is in no namespace; an element without one is in the default.
        if (colon == std::string::npos) {
            if (isElement && !declared.count("")) needed.insert("");
            return;
        }
        const std::string prefix = name.substr(0, colon);
        // xml and xmlns are bound by the XML standard itself and need no declaration.
        if (prefix != "xmlns" && prefix != "xml" && !declared.count(prefix)) needed.insert(prefix);
    };
    use(element->Name(), true);
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next()) use(a->Name(), false);
    for (const tinyxml2::XMLElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement())
        collectUndeclaredPrefixes(c, declared, needed);
}

// A copied element keeps the namespaces its names had where it was read, whatever prefix (or none) the
// source used: each one the written root binds otherwise is declared on the copy itself.
void keepNamespacesOfCopy(const tinyxml2::XMLElement* source, tinyxml2::XMLElement* copy,
                          const std::vector<std::pair<std::string, std::string>>& rootDeclarations)
{
    std::set<std::string> needed;
    // Works on the source, which still has its ancestors; the copy stands alone in its document
    // and could not tell what its prefixes meant.
    collectUndeclaredPrefixes(source, {}, needed);
    for (const std::string& prefix : needed) {
        const char* uri = boundNamespace(source, prefix);
        // A prefix that is bound nowhere in the source is left as it was read, as there is no URI
        // to declare for it.
        if (!uri) continue;
        const char* written = writtenRootNamespace(prefix);
        if (!written && !prefix.empty())
            for (const auto& [name, value] : rootDeclarations)
                if (name == "xmlns:" + prefix) {
                    written = value.c_str();  // the first one stands on the root
                    break;
                }
        // The written root already gives this prefix the same meaning. A drawing that uses the
        // default namespace for its elements does not pass this test, because the written root
        // binds none: each of its copies gets an xmlns of its own.
        if (written && std::strcmp(written, uri) == 0) continue;
        copy->SetAttribute(prefix.empty() ? "xmlns" : ("xmlns:" + prefix).c_str(), uri);
    }
}

std::string printed(const tinyxml2::XMLDocument& document)
{
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    // CStrSize counts the terminating zero, which must not become part of the text.
    return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0));
}

tinyxml2::XMLElement* addElement(tinyxml2::XMLNode* parent, const char* name)
{
    // The node is created by the document that owns the parent, because tinyxml2 does not link
    // nodes of different documents. InsertEndChild returns the node it added.
    return parent->InsertEndChild(parent->GetDocument()->NewElement(name))->ToElement();
}

void addPosition(tinyxml2::XMLElement* parent, const char* name, int32_t column, int64_t columnOffset, int32_t row,
                 int64_t rowOffset)
{
    // The format fixes the order column, column offset, row, row offset. Cells are 0-based here
    // and offsets are in EMU, as anchorPosition delivers them.
    tinyxml2::XMLElement* point = addElement(parent, name);
    addElement(point, "xdr:col")->SetText(column);
    addElement(point, "xdr:colOff")->SetText(columnOffset);
    addElement(point, "xdr:row")->SetText(row);
    addElement(point, "xdr:rowOff")->SetText(rowOffset);
}

// The file-name part of a path: its extension decides the media part's name.
std::string fileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// --- excel_addimage / excel_placeimage ----------------------------------------------------------------------

std::string fileExtension(const std::string& fileName)
{
    // Takes what follows the last dot, without the dot: "a.tar.gz" gives "gz". A name without a
    // dot and a name ending in one both give "".
    const size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
}

// Chooses a name and makes sure the folder exists, but makes no file. With an empty extension the
// name still ends in a dot, which collectMediaParts requires of a picture's file name.
std::string temporaryImagePath(const std::string& extension)
{
    ensurePictureFolder();
    return pictureFolder + "img_" + randomUuidText() + "." + extension;
}

// Empty until the first container picture is made, and again after the last one was removed.
std::string temporaryPictureFolder() { return pictureFolder; }

void releaseTemporaryPictures(Workbook& workbook)
{
    for (WorkbookImage& image : workbook.images)
        if (image.temporary) {
            // The flag is cleared next, so a second call for the same workbook finds nothing to
            // remove. The record itself stays in images, since ImageIDs are positions in that
            // vector.
            removeTemporaryPicture(image.path);
            image.temporary = false;
        }
}

std::vector<int32_t> temporaryPictureHandles()
{
    // A handle is a position in temporaryPictures, and removing one moves the later ones down.
    // Listing them from the highest, 2, 1, 0 for three pictures, keeps the remaining handles valid
    // while a caller removes them in turn.
    std::vector<int32_t> handles;
    for (size_t k = temporaryPictures.size(); k-- > 0;) handles.push_back(static_cast<int32_t>(k));
    return handles;
}

void removeTemporaryPictureHandle(int32_t handle)
{
    // Handles outside the list are ignored without an error. After a removal, higher handles name
    // other files, so a list of handles must be used from its start.
    if (handle >= 0 && static_cast<size_t>(handle) < temporaryPictures.size())
        removeTemporaryPicture(temporaryPictures[static_cast<size_t>(handle)]);
}

WorkbookImage pictureFromContainerData(const std::string& fileName, const std::string& data, int32_t width, int32_t height)
{
    // The extension becomes part of a file name and of a part name: only letters and digits are kept.
    std::string extension = fileExtension(fileName);
    // An extension that is too long or has other characters is dropped as a whole, not shortened.
    // The cast to unsigned char is needed because isalnum is undefined for negative values.
    if (extension.size() > 16 ||
        !std::all_of(extension.begin(), extension.end(), [](unsigned char c) { return std::isalnum(c) != 0; }))
        extension.clear();
    WorkbookImage image;
    image.width = width;
    image.height = height;
    image.path = temporaryImagePath(extension);
    // Must come before the size is read, because readImageSize works on the file. If writing
    // throws, no record is returned and nothing is left to release.
    writeTemporaryPicture(image.path, data);
    image.temporary = true;
    // Only a width of 0 asks for measuring. The measured pair then replaces both values, including
    // a height the caller gave, so that the two belong together. If measuring fails, the given
    // values stay.
    if (image.width == 0) {
        int w = 0, h = 0;
        if (readImageSize(image.path, w, h)) {
            image.width = w;
            image.height = h;
        }
    }
    consoleOutput << "\nAddImageFromContainer: " << fileName << "\nSize:" << image.width << "," << image.height
                  << "\nSavedAs:" << image.path << "\n";
    return image;
}

// Adds a picture given as a path or taken from a container and returns its ImageID. The record is
// appended last, so a call that throws leaves workbook->images as it was. containerPicture is
// called for a CONTAINER value alone.
int32_t addImage(int32_t excelId, const RuntimeValue& value, const std::function<ContainerPicture()>& containerPicture)
{
    Workbook* workbook = workbookInTable(excelId);
    if (!workbook) throw std::runtime_error("Invalid workbook index.");
    auto checkRoom = [workbook] {
        if (workbook->images.size() >= kMaxImagesPerWorkbook)
            throw std::runtime_error("Too many pictures: a workbook holds at most 65536");
    };
    WorkbookImage image;
    if (value.type == STRING) {
        image.path = value.text;
        int width = 0, height = 0;
        // A size that cannot be read is no error: it stays 0, and anchorPosition then assumes 1024
        // for that side.
        if (readImageSize(image.path, width, height)) {
            image.width = width;
            image.height = height;
        }
        if (image.path.empty()) throw std::runtime_error("Image path is empty.");
        // A picture that cannot be read now would make every later close fail.
        files::Descriptor probe;  // a regular file only: a FIFO would hold the close for ever
        if (files::openForReading(image.path, probe)) throw std::runtime_error("Cannot open file: " + image.path);
        checkRoom();
    } else if (value.type == CONTAINER) {
        // A missing callback gives an empty picture and ends in the same error as a container
        // without usable data.
        const ContainerPicture picture = containerPicture ? containerPicture() : ContainerPicture{};
        if (picture.fileName.empty() || picture.data.empty()) throw std::runtime_error("Failed to extract data from container.");
        // Checked before the temporary file is written; a full workbook would otherwise leave a
        // file that no image record owns.
        checkRoom();
        image = pictureFromContainerData(picture.fileName, picture.data, picture.width, picture.height);
    } else {
        throw std::runtime_error("Invalid parameter type for image. Expected STRING or CONTAINER.");
    }
    workbook->images.push_back(std::move(image));
    // Keeps the upper 16 bits of the workbook's handle and puts the position in the lower 16. The
    // third picture of workbook 0x00030000 gets 0x00030002. The limit in checkRoom keeps the
    // position from running into the upper half.
    return static_cast<int32_t>((static_cast<uint32_t>(excelId) & ~0xFFFFu) | static_cast<uint32_t>(workbook->images.size() - 1));
}

void placeImage(int32_t sheetId, int32_t imageId, int32_t row, int32_t column, double width, double height,
                double offsetX, double offsetY, double scaleX, double scaleY)
{
    // Both handles carry their workbook in the same place, so comparing the slots is enough.
    // Without this test a position from one workbook would pick an unrelated picture of another.
    if (handleSlot(sheetId) != handleSlot(imageId)) throw std::runtime_error("ImageID belongs to a different workbook.");
    Workbook* workbook = workbookInTable(sheetId);
    if (!workbook) throw std::runtime_error("Invalid SheetID.");
    // An ImageID is laid out like a SheetID, so the function that extracts a sheet index yields
    // the picture's position here.
    const size_t position = static_cast<size_t>(handleSheetIndex(imageId));
    if (position >= workbook->images.size()) throw std::runtime_error("Invalid ImageID.");
    const size_t sheetIndex = static_cast<size_t>(handleSheetIndex(sheetId));
    if (sheetIndex >= workbook->sheets.size()) throw std::runtime_error("Invalid SheetID.");
    Worksheet& sheet = workbook->sheets[sheetIndex];
    // Comes before anything is changed, as do the checks below: a refused call adds no anchor.
    checkSheetNotProtected(sheet);
    // A position outside the sheet or a size that is no number would make a drawing no program opens.
    checkRowNumber(row);
    checkColumnNumber(column);
    for (double v : {width, height, offsetX, offsetY, scaleX, scaleY})
        if (!std::isfinite(v)) throw std::invalid_argument("Excel_PlaceImage: sizes, offsets and scales must be finite numbers");
    // A negative extent would be written as one, which the format does not allow.
    if (width < 0 || height < 0) throw std::invalid_argument("Excel_PlaceImage: width and height must not be negative");
    // relationshipId and target stay empty here. The save fills them through
    // assignAnchorRelationshipIds and collectMediaParts.
    DrawingAnchor anchor;
    anchor.kind = ANCHOR_PICTURE;
    anchor.index = static_cast<int32_t>(position);
    anchor.row = row;
    anchor.column = column;
    anchor.width = width;
    anchor.height = height;
    anchor.offsetX = offsetX;
    anchor.offsetY = offsetY;
    anchor.scaleX = scaleX;
    anchor.scaleY = scaleY;
    sheet.anchors.push_back(std::move(anchor));
}

// --- Geometry -----------------------------------------------------------------------------------------------

int64_t anchorUnitsToEmu(double units)
{
    // 10 units are 72 points, and fractions of a point are cut off before the conversion to 12700
    // EMU per point. 10 units give 914400 EMU; 1 unit is 7.2 points, cut to 7, and gives 88900.
    const double points = std::trunc(units / 10 * 72);
    // NaN is the one value that differs from itself. It must be caught here, as clamp would pass
    // it on and converting it to an integer is undefined.
    if (!(points == points)) return 0;
    // Keeps the points within 32 bits, so that the product with 12700 always fits into 64 bits.
    const double bounded = std::clamp(points, -2147483648.0, 2147483647.0);
    return static_cast<int64_t>(bounded) * 12700;
}

// Turns a placed anchor, with 1-based cells and sizes in units, into 0-based corner cells with
// offsets in EMU. It must not be used on anchors that were read: their fields hold 0-based cells
// and spans of cells instead.
AnchorPosition anchorPosition(const Workbook& workbook, const Worksheet& sheet, const DrawingAnchor& anchor)
{
    double W = anchor.width, H = anchor.height;
    if (anchor.kind == ANCHOR_PICTURE) {
        // Stands in for a side whose pixel size is unknown, and for a picture index outside the
        // list.
        double w = 1024, h = 1024;
        if (anchor.index >= 0 && static_cast<size_t>(anchor.index) < workbook.images.size()) {
            const WorkbookImage& image = workbook.images[static_cast<size_t>(anchor.index)];
            if (image.width != 0) w = image.width;
            if (image.height != 0) h = image.height;
        }
        // Sizes come as doubles, so "not given" is tested with a tolerance and not against exact
        // zero.
        const bool noWidth = std::fabs(W) < 0.0001, noHeight = std::fabs(H) < 0.0001;
        if (noWidth && noHeight) {
            // Pixels are taken as points here: a picture 720 pixels wide gets 100 units, which
            // anchorUnitsToEmu turns back into 720 points.
            W = w * 10 / 72;
            H = h * 10 / 72;
        } else if (noWidth) {
            // One side was given, so the other follows from the picture's proportions. For 200 x
            // 100 pixels and a height of 20 units the width becomes 40. w and h cannot be 0 here,
            // as zero sizes were replaced above.
            W = w / h * H;
        } else if (noHeight) {
            H = h / w * W;
        }
    } else {
        // A chart has no natural size, so each missing side gets a default of its own, without
        // regard to the other.
        if (std::fabs(W) < 0.0001) W = 480;
        if (std::fabs(H) < 0.0001) H = 300;
    }
    auto colw = [&sheet](int64_t k) { return columnUnits(sheet, k); };
    auto rowu = [&sheet](int64_t k) { return rowUnits(sheet, k); };

    int64_t c = anchor.column;
    double x = anchor.offsetX;
    // A negative offset is turned into a position in a column further left: column 3 at offset -4,
    // with columns 10 wide, becomes column 2 at offset 6. The walk stops at column 1, where a rest
    // may stay negative.
    if (x < 0 && c > 1) {
        do {
            c = c - 1;
            x = x + colw(c);
        } while (x < 0 && c > 1);
    } else {
        // An offset beyond the column's width moves on to the next ones: 25 units from column 1
        // become column 3 at offset 5. An offset equal to the width stays at the column's right
        // edge.
        while (x > colw(c) && c < kMaxSheetColumns) {
            x = x - colw(c);
            c = c + 1;
        }
    }
    // Uses the shifted column and offset, so the end is measured from the corner that is written
    // as "from".
    const auto [toColumn, toColumnOffset] = extentEnd(c, x, W, kMaxSheetColumns, colw);
    const auto [toRow, toRowOffset] = extentEnd(anchor.row, anchor.offsetY, H, kMaxSheetRows, rowu);

    AnchorPosition p;
    p.fromColumn = clampedInt(c - 1);
    p.fromColumnOffset = anchorUnitsToEmu(x);
    p.fromRow = clampedInt(int64_t(anchor.row) - 1);
    p.fromRowOffset = anchorUnitsToEmu(anchor.offsetY);
    p.toColumn = toColumn;
    p.toColumnOffset = anchorUnitsToEmu(toColumnOffset);
    p.toRow = toRow;
    p.toRowOffset = anchorUnitsToEmu(toRowOffset);
    p.cx = anchorUnitsToEmu(W);
    p.cy = anchorUnitsToEmu(H);
    return p;
}

void assignAnchorRelationshipIds(Worksheet& sheet, bool numberCharts)
{
    // Finds the first number above all "rId" ids in use. With rId2 and rId7 present, new ids start
    // at rId8; the gaps are not filled. Relationships that no anchor element names count too, as
    // they are written to the same part.
    int64_t next = 1;
    for (const DrawingAnchor& anchor : sheet.anchors) {
        if (anchor.relationshipId.rfind("rId", 0) != 0) continue;
        try {
            const int64_t number = std::stoi(anchor.relationshipId.substr(3));
            // next is 64 bits wide, so adding 1 to the largest number stoi can return does not
            // overflow. An id such as "rIdA" throws a logic_error, which is swallowed because it
            // cannot clash with a generated id.
            if (number >= next) next = number + 1;
        } catch (const std::logic_error&) {
        }
    }
    for (DrawingAnchor& anchor : sheet.anchors) {
        // Anchors that have an id keep it, so calling this twice changes nothing. Read anchors are
        // passed over even without an id, since their element is written back as it was read.
        if (!anchor.relationshipId.empty() || anchor.kept || anchor.relationshipOnly) continue;
        if (anchor.kind != ANCHOR_PICTURE && !(numberCharts && anchor.kind == ANCHOR_CHART)) continue;
        anchor.relationshipId = "rId" + std::to_string(next++);
    }
}

// --- The drawing part and its relationships -------------------------------------------------------------------

std::string writeDrawingPart(const Workbook& workbook, const Worksheet& sheet)
{
    // Builds the whole drawing part from sheet.anchors in their order. The relationship ids must
    // already be assigned, since they go into the elements as they stand.
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = addElement(&document, "xdr:wsDr");
    root->SetAttribute("xmlns:xdr", kSpreadsheetDrawingNamespace);
    root->SetAttribute("xmlns:a", kDrawingMainNamespace);
    root->SetAttribute("xmlns:r", kOfficeRelationshipsNamespace);
    root->SetAttribute("xmlns:a14", kA14Namespace);
    root->SetAttribute("xmlns:a16", kA16Namespace);
    // A read drawing's further declarations (mc, a15, c, ...) stay, so no kept element has an undeclared prefix.
    for (const auto& [name, uri] : sheet.drawingNamespaces)
        if (!root->Attribute(name.c_str())) root->SetAttribute(name.c_str(), uri.c_str());
    for (size_t i = 0; i < sheet.anchors.size(); ++i) {
        const DrawingAnchor& anchor = sheet.anchors[i];
        // The clone is made in the target document, which must own the nodes it prints. The shared
        // kept document stays untouched, so the same sheet can be written more than once.
        if (anchor.kept) {
            if (const tinyxml2::XMLElement* element = anchor.kept->RootElement())
                root->InsertEndChild(element->DeepClone(&document));
            continue;
        }
        // Such an entry has no place on the sheet; it goes into the relationships part alone.
        if (anchor.relationshipOnly) continue;
        const AnchorPosition p = anchorPosition(workbook, sheet, anchor);
        // The position in sheet.anchors plus 1, with read anchors counted, so no two anchors
        // placed by this program share a number.
        const std::string number = std::to_string(i + 1);
        tinyxml2::XMLElement* frame = addElement(root, "xdr:twoCellAnchor");
        frame->SetAttribute("editAs", "oneCell");
        // The format prescribes the order from, to, the object, clientData, and the calls below
        // follow it.
        addPosition(frame, "xdr:from", p.fromColumn, p.fromColumnOffset, p.fromRow, p.fromRowOffset);
        addPosition(frame, "xdr:to", p.toColumn, p.toColumnOffset, p.toRow, p.toRowOffset);
        if (anchor.kind == ANCHOR_PICTURE) {
            tinyxml2::XMLElement* pic = addElement(frame, "xdr:pic");
            tinyxml2::XMLElement* nv = addElement(pic, "xdr:nvPicPr");
            tinyxml2::XMLElement* cNvPr = addElement(nv, "xdr:cNvPr");
            cNvPr->SetAttribute("id", number.c_str());
            cNvPr->SetAttribute("name", ("Image" + number).c_str());
            addElement(addElement(nv, "xdr:cNvPicPr"), "a:picLocks")->SetAttribute("noChangeAspect", "1");
            tinyxml2::XMLElement* blipFill = addElement(pic, "xdr:blipFill");
            tinyxml2::XMLElement* blip = addElement(blipFill, "a:blip");
            blip->SetAttribute("xmlns:r", kOfficeRelationshipsNamespace);
            // The same id must stand in writeDrawingRelationships, where it leads to the media
            // part.
            blip->SetAttribute("r:embed", anchor.relationshipId.c_str());
            blip->SetAttribute("cstate", "print");
            addElement(addElement(blipFill, "a:stretch"), "a:fillRect");
            tinyxml2::XMLElement* spPr = addElement(pic, "xdr:spPr");
            tinyxml2::XMLElement* xfrm = addElement(spPr, "a:xfrm");
            tinyxml2::XMLElement* off = addElement(xfrm, "a:off");
            off->SetAttribute("x", "0");
            off->SetAttribute("y", "0");
            tinyxml2::XMLElement* ext = addElement(xfrm, "a:ext");
            ext->SetAttribute("cx", p.cx);
            ext->SetAttribute("cy", p.cy);
            tinyxml2::XMLElement* geometry = addElement(spPr, "a:prstGeom");
            geometry->SetAttribute("prst", "rect");
            addElement(geometry, "a:avLst");
        } else if (anchor.kind == ANCHOR_CHART) {
            tinyxml2::XMLElement* graphicFrame = addElement(frame, "xdr:graphicFrame");
            tinyxml2::XMLElement* nv = addElement(graphicFrame, "xdr:nvGraphicFramePr");
            tinyxml2::XMLElement* cNvPr = addElement(nv, "xdr:cNvPr");
            cNvPr->SetAttribute("id", number.c_str());
            cNvPr->SetAttribute("name", ("Chart " + number).c_str());
            addElement(nv, "xdr:cNvGraphicFramePr");
            tinyxml2::XMLElement* xfrm = addElement(graphicFrame, "xdr:xfrm");
            tinyxml2::XMLElement* off = addElement(xfrm, "a:off");
            off->SetAttribute("x", "0");
            off->SetAttribute("y", "0");
            tinyxml2::XMLElement* ext = addElement(xfrm, "a:ext");
            ext->SetAttribute("cx", p.cx);
            ext->SetAttribute("cy", p.cy);
            tinyxml2::XMLElement* data = addElement(addElement(graphicFrame, "a:graphic"), "a:graphicData");
            // This URI tells the reading program that the graphic data holds a chart. The chart
            // itself lies in its own part, reached through r:id below.
            data->SetAttribute("uri", kChartNamespace);
            tinyxml2::XMLElement* chart = addElement(data, "c:chart");
            chart->SetAttribute("xmlns:c", kChartNamespace);
            chart->SetAttribute("xmlns:r", kOfficeRelationshipsNamespace);
            chart->SetAttribute("r:id", anchor.relationshipId.c_str());
        }
        // The format requires this element in a cell anchor, even when empty, and as its last
        // child.
        addElement(frame, "xdr:clientData");
    }
    return printed(document);
}

// Writes one entry per relationship id. Targets of placed anchors should be set before by
// collectMediaParts and nameChartParts; the names derived below are a fallback.
std::string writeDrawingRelationships(const Worksheet& sheet)
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = addElement(&document, "Relationships");
    root->SetAttribute("xmlns", kOpcRelationshipsNamespace);
    // An id must be unique within the part, yet several anchors may carry the same one, for
    // instance two read pictures with one source. The first anchor that has a target supplies the
    // entry.
    std::set<std::string> written;
    for (const DrawingAnchor& anchor : sheet.anchors) {
        // Relationships that no read anchor names are written too: a kept element may use them (a
        // picture's hyperlink, the fallback of an alternate content).
        if (anchor.relationshipId.empty() || written.count(anchor.relationshipId)) continue;
        std::string type = anchor.relationshipType;
        if (type.empty())
            type = anchor.kind == ANCHOR_PICTURE ? kImageRelationship
                   : anchor.kind == ANCHOR_CHART ? kChartRelationship
                   : anchor.kind == ANCHOR_CUSTOM_XML ? kCustomXmlRelationship
                                                      : "";
        std::string target = anchor.target;
        // Derives a name from the 0-based index when no target was set: picture 0 becomes
        // "../media/image1.png".
        if (target.empty() && anchor.index >= 0) {
            if (anchor.kind == ANCHOR_PICTURE) target = "../media/image" + std::to_string(anchor.index + 1) + ".png";
            else if (anchor.kind == ANCHOR_CHART) target = "../charts/chart" + std::to_string(anchor.index + 1) + ".xml";
        }
        // Comes before the id is marked as written, so a later anchor with the same id can still
        // supply the target.
        if (target.empty()) continue;
        written.insert(anchor.relationshipId);
        tinyxml2::XMLElement* r = addElement(root, "Relationship");
        r->SetAttribute("Id", anchor.relationshipId.c_str());
        r->SetAttribute("Type", type.c_str());
        r->SetAttribute("Target", target.c_str());
        // Left out when empty: without the attribute a target counts as a part inside the package.
        if (!anchor.targetMode.empty()) r->SetAttribute("TargetMode", anchor.targetMode.c_str());
    }
    return printed(document);
}

void readDrawingPart(const tinyxml2::XMLDocument& document, Worksheet& sheet, Workbook& workbook)
{
    (void)workbook;
    const tinyxml2::XMLElement* root = document.RootElement();
    if (!root || !isNamed(root, "wsDr")) throw std::runtime_error("Invalid drawing XML format.");
    // Anchors are gathered here first, because anchorNumber may throw in the middle of the
    // drawing. The sheet then keeps the anchors it had and gets no partial set.
    std::vector<DrawingAnchor> read;
    std::vector<std::pair<std::string, std::string>> namespaces;
    // A default xmlns is not collected: the written root binds no default namespace, and copies
    // that need one get it from keepNamespacesOfCopy.
    for (const tinyxml2::XMLAttribute* a = root->FirstAttribute(); a; a = a->Next())
        if (std::strncmp(a->Name(), "xmlns:", 6) == 0) namespaces.emplace_back(a->Name(), a->Value());
    // What the written root will declare besides its own: the declarations kept so far, then these.
    std::vector<std::pair<std::string, std::string>> rootDeclarations = sheet.drawingNamespaces;
    // The order matters: where a prefix occurs twice the earlier declaration counts, both in
    // keepNamespacesOfCopy and in the merge at the end of this function.
    rootDeclarations.insert(rootDeclarations.end(), namespaces.begin(), namespaces.end());
    for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const bool cellAnchor = isNamed(e, "twoCellAnchor") || isNamed(e, "oneCellAnchor");
        // Absolute anchors and alternate content are kept as read too; only they and the cell anchors are
        // drawing content.
        if (!cellAnchor && !isNamed(e, "absoluteAnchor") && !isNamed(e, "AlternateContent")) continue;
        DrawingAnchor anchor;
        anchor.kind = ANCHOR_OTHER;
        // Looks at direct children only, so a picture inside a group leaves the anchor at
        // ANCHOR_OTHER. It is kept all the same, and its relationship is taken up later as one
        // that no anchor names.
        if (const tinyxml2::XMLElement* pic = childNamed(e, "pic")) {
            anchor.kind = ANCHOR_PICTURE;
            anchor.relationshipId = attributeNamed(childNamed(childNamed(pic, "blipFill"), "blip"), "embed");
        } else if (const tinyxml2::XMLElement* frame = childNamed(e, "graphicFrame")) {
            anchor.kind = ANCHOR_CHART;
            const tinyxml2::XMLElement* data = childNamed(childNamed(frame, "graphic"), "graphicData");
            // The first child is taken whatever its name, as the id sits on it for charts and
            // other graphics alike. readDrawingRelationships corrects the kind from the
            // relationship's type.
            anchor.relationshipId = attributeNamed(data ? data->FirstChildElement() : nullptr, "id");
        }
        int32_t fromRow = 0, fromColumn = 0;
        if (const tinyxml2::XMLElement* from = childNamed(e, "from")) {
            fromRow = anchorNumber(childNamed(from, "row"));
            fromColumn = anchorNumber(childNamed(from, "col"));
        }
        // Without a "to", as in a one-cell anchor, the end equals the start and the spans below
        // become 1.
        int32_t toRow = fromRow, toColumn = fromColumn;
        if (const tinyxml2::XMLElement* to = childNamed(e, "to")) {
            toRow = anchorNumber(childNamed(to, "row"));
            toColumn = anchorNumber(childNamed(to, "col"));
        }
        anchor.row = fromRow;
        anchor.column = fromColumn;
        // Both ends count: from column 2 to column 4 spans 3. The subtraction is done in doubles
        // because extreme numbers in the file could overflow 32 bits.
        anchor.width = double(toColumn) - double(fromColumn) + 1;
        anchor.height = double(toRow) - double(fromRow) + 1;
        auto kept = std::make_shared<tinyxml2::XMLDocument>();
        // Each anchor gets a document of its own, so it outlives the drawing that was parsed and
        // can be shared by copies of the anchor.
        tinyxml2::XMLNode* copy = kept->InsertEndChild(e->DeepClone(kept.get()));
        keepNamespacesOfCopy(e, copy->ToElement(), rootDeclarations);
        anchor.kept = std::move(kept);
        read.push_back(std::move(anchor));
    }
    for (DrawingAnchor& anchor : read) sheet.anchors.push_back(std::move(anchor));
    for (auto& declaration : namespaces) {
        bool known = false;
        // A prefix already known keeps its first URI. Elements that meant another one carry their
        // own declaration from keepNamespacesOfCopy.
        for (const auto& existing : sheet.drawingNamespaces) known = known || existing.first == declaration.first;
        if (!known) sheet.drawingNamespaces.push_back(std::move(declaration));
    }
}

// Joins the relationships to the anchors that readDrawingPart has added; run earlier, it would
// find no ids and store each one as unreferenced. Entries that lack an id, type or target are
// passed over.
void readDrawingRelationships(const tinyxml2::XMLDocument& document, Worksheet& sheet, Workbook& workbook)
{
    const tinyxml2::XMLElement* root = document.RootElement();
    if (!root || !isNamed(root, "Relationships")) throw std::runtime_error("Invalid drawing .rels file.");
    for (const tinyxml2::XMLElement* r = root->FirstChildElement(); r; r = r->NextSiblingElement()) {
        if (!isNamed(r, "Relationship")) continue;
        const char* id = r->Attribute("Id");
        const char* type = r->Attribute("Type");
        const char* target = r->Attribute("Target");
        if (!id || !type || !target) continue;
        const int32_t kind = relationshipKind(type);
        const char* mode = r->Attribute("TargetMode");
        const bool external = mode && std::string(mode) == "External";
        DrawingAnchor* named = nullptr;
        // The first anchor with the id takes the relationship. Entries added further down are
        // searched too, so a repeated id updates an existing anchor instead of adding another.
        for (DrawingAnchor& anchor : sheet.anchors)
            if (anchor.relationshipId == id) {
                named = &anchor;
                break;
            }
        // With reuse, anchors naming the same target share one image record. Without it a record
        // is added each time, even if the target is known.
        auto pictureIndex = [&workbook, target](bool reuse) {
            if (reuse)
                for (size_t k = 0; k < workbook.images.size(); ++k)
                    if (workbook.images[k].path == target) return static_cast<int32_t>(k);
            WorkbookImage image;
            image.path = target;
            image.inPackage = true;
            workbook.images.push_back(std::move(image));
            return static_cast<int32_t>(workbook.images.size() - 1);
        };
        if (named) {
            // The relationship's type is what counts: it replaces the kind guessed from the
            // element, for example when a graphic frame holds something other than a chart.
            named->kind = kind;
            named->relationshipType = type;
            named->target = target;
            named->targetMode = mode ? mode : "";
            // An external picture is no part of the package, so it gets no image record and its
            // index stays -1.
            if (kind == ANCHOR_PICTURE && !external) named->index = pictureIndex(true);
        } else {
            DrawingAnchor anchor;
            anchor.kind = kind;
            anchor.relationshipId = id;
            anchor.target = target;
            anchor.relationshipType = type;
            anchor.targetMode = mode ? mode : "";
            // No element names this relationship directly, but a kept one may use it deeper
            // inside. The mark makes writeDrawingRelationships write it back while
            // writeDrawingPart passes over it.
            anchor.relationshipOnly = true;
            anchor.width = anchor.height = 0;
            if (kind == ANCHOR_PICTURE && !external) anchor.index = pictureIndex(false);
            sheet.anchors.push_back(std::move(anchor));
        }
    }
}

// --- Numbering of the parts the save adds --------------------------------------------------------------------

std::set<std::string> takenPartNames(const Workbook& workbook, const std::vector<std::string>& archiveEntries)
{
    // Starts from the entries of the archive and adds the parts that read pictures and anchors
    // point to, so that a new part never takes over a name still referred to.
    std::set<std::string> taken(archiveEntries.begin(), archiveEntries.end());
    // Targets are relative to the folder of the drawing, and the base path serves for that folder
    // alone, so one name does for the drawings of all sheets.
    for (const WorkbookImage& image : workbook.images)
        if (image.inPackage) taken.insert(resolvePartPath("xl/drawings/drawing1.xml", image.path));
    for (const Worksheet& sheet : workbook.sheets)
        for (const DrawingAnchor& anchor : sheet.anchors)
            if ((anchor.kept || anchor.relationshipOnly) && !anchor.target.empty() && anchor.targetMode.empty())
                taken.insert(resolvePartPath("xl/drawings/drawing1.xml", anchor.target));
    return taken;
}

// Names the pictures to be added, loads their bytes into parts and points the placed anchors at
// them. It changes taken, which nameChartParts may then continue with.
void collectMediaParts(Workbook& workbook, std::set<std::string>& taken, std::vector<std::pair<std::string, std::string>>& parts)
{
    for (size_t i = 0; i < workbook.images.size(); ++i) {
        const WorkbookImage& image = workbook.images[i];
        // The package already holds this picture, so no bytes are read and no new name is chosen.
        if (image.inPackage) {
            // A read picture placed again is named by the target it was read with.
            for (Worksheet& sheet : workbook.sheets)
                for (DrawingAnchor& anchor : sheet.anchors)
                    if (anchor.kind == ANCHOR_PICTURE && !anchor.kept && !anchor.relationshipOnly &&
                        anchor.index == static_cast<int32_t>(i))
                        anchor.target = image.path;
            continue;
        }
        const std::string fileName = fileNameOf(image.path);
        // The part's name is built from the extension, so a file name without a dot stops the save
        // with an error. Only the last path component is tested; a dot in a folder name does not
        // count.
        if (fileName.find('.') == std::string::npos)
            throw std::runtime_error("Excel Embed images: Invalid filename: " + image.path);
        const std::string extension = fileExtension(fileName);
        // Starts at position + 1 and moves up while the name is taken. If image2.png exists, the
        // picture at position 1 becomes image3.png, and a PNG at position 2 then becomes
        // image4.png. Names with different extensions do not collide.
        size_t number = i + 1;
        std::string name = "xl/media/image" + std::to_string(number) + "." + extension;
        while (taken.count(name)) name = "xl/media/image" + std::to_string(++number) + "." + extension;
        taken.insert(name);
        files::Descriptor in;
        // Opened anew, because the file may have vanished or changed since addImage looked at it.
        if (files::openForReading(image.path, in)) throw std::runtime_error("Cannot open file: " + image.path);
        std::string bytes;
        if (files::readAll(in.get(), bytes)) throw std::runtime_error("Cannot read file: " + image.path);
        const std::string target = "../media/image" + std::to_string(number) + "." + extension;
        // A picture may be placed many times and on several sheets. All those anchors get the same
        // target, so its bytes are stored once.
        for (Worksheet& sheet : workbook.sheets)
            for (DrawingAnchor& anchor : sheet.anchors)
                if (anchor.kind == ANCHOR_PICTURE && !anchor.kept && !anchor.relationshipOnly &&
                    anchor.index == static_cast<int32_t>(i))
                    anchor.target = target;
        parts.emplace_back(name, std::move(bytes));
    }
}

void nameChartParts(Workbook& workbook, std::set<std::string>& taken)
{
    for (size_t k = 0; k < workbook.charts.size(); ++k) {
        // Same numbering as for pictures: chart 0 becomes chart1.xml, or the next number not in
        // taken. Adding the name to taken keeps the following charts off it.
        size_t number = k + 1;
        while (taken.count("xl/charts/chart" + std::to_string(number) + ".xml")) ++number;
        const std::string file = "chart" + std::to_string(number) + ".xml";
        workbook.charts[k].partName = "xl/charts/" + file;
        taken.insert(workbook.charts[k].partName);
        // Read charts keep the target they came with; the new name goes to charts placed by this
        // program. Without this step the relationships writer would use the plain index, which may
        // differ from the number chosen here.
        for (Worksheet& sheet : workbook.sheets)
            for (DrawingAnchor& anchor : sheet.anchors)
                if (anchor.kind == ANCHOR_CHART && !anchor.kept && !anchor.relationshipOnly &&
                    anchor.index == static_cast<int32_t>(k))
                    anchor.target = "../charts/" + file;
    }
}
