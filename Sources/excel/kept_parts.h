#pragma once
// What a workbook opened from a file holds beyond the model: printed copies of the elements, attributes and
// relationships that the readers do not turn into model fields. The writers put them back where the schema
// puts them, so a workbook opened for change and saved loses nothing the model does not touch. A workbook
// made by excel_create has none of this (its kept pointers are null) and is written as it always was.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <tinyxml2.h>

#include "excel/workbook_model.h"

class XmlPartWriter;

struct KeptRelationship {
    std::string id;
    std::string type;
    std::string target;      // as read
    std::string targetMode;  // "External" or empty
    std::string part;        // the part it names, resolved; empty for an external target
};

// One element of a part, printed compact, with its place in the parent's schema order.
struct KeptElement {
    int32_t rank = 0;
    std::string xml;
};

// What a cell held beyond the model. The copies apply while the model cell is still the one read: a script
// that writes the cell replaces them.
struct KeptCell {
    int32_t kind = 0;
    double number = 0.0;
    int32_t sharedStringIndex = 0;
    int64_t seconds = 0;
    std::string formula;
    std::string type;               // the t as read when the model writes another or none (b, e, d, str)
    std::string valueText;          // its v as read
    bool cachedResult = false;      // a formula cell's t and v: its result as the file's writer computed it
    std::string arrayRef;           // an array formula's range; moves with the cells
    std::string cellAttributes;     // other attributes of the c (cm, vm, ph), printed, each after a blank
    std::string formulaAttributes;  // attributes of the f the model does not hold (an array's t and ref, ca, ...)
};

struct KeptRow {
    std::string attributes;  // hidden, outlineLevel, collapsed, thickBot, ... printed, each after a blank
    int32_t style = -1;      // s, a position in Workbook::styles
};

struct KeptColumn {
    int32_t first = 0;
    int32_t last = 0;
    bool hasWidth = false;
    double width = 0.0;
    std::string widthText;   // as read
    std::string attributes;  // hidden, outlineLevel, bestFit, customWidth, ... printed
    int32_t style = -1;
};

// A sheet's comments as read: the comments part and the legacy drawing that shows them, written back only
// when a row or column move changed them.
struct KeptNotes {
    std::string commentsPart;
    std::string commentsXml;  // printed compact, without its declaration
    std::string drawingPart;  // the VML part; empty when the sheet has none
    std::string drawingText;  // as read
    bool changed = false;
};

struct KeptSheetParts {
    std::string partName;                // where the sheet was read from
    bool date1904 = false;               // the workbook counts serials from 1904-01-01
    std::string sheetId;                 // of its sheet element in the workbook part
    std::string sheetAttributes;         // state and the other attributes of that element, printed
    std::string rootAttributes;          // the read root's namespace declarations not written anyway, printed
    std::string ignorable;               // the read root's mc:Ignorable prefixes
    std::vector<KeptElement> children;   // the children of worksheet the writer does not produce
    bool hasViews = false;
    std::string viewsHead, viewsTail;    // sheetViews around the first sheetView's grid-lines flag
    std::string formatProperties;        // sheetFormatPr as read
    std::string pageMargins;             // as read
    std::string protection;              // sheetProtection as read, written while the record is unchanged
    SheetProtection protectionRead;
    std::vector<KeptRelationship> relationships;  // those the engine does not write itself
    std::map<int32_t, KeptRow> rows;              // by row number
    bool hasColumns = false;
    std::vector<KeptColumn> columns;
    std::unordered_map<uint64_t, KeptCell> cells;  // (row - 1) << 32 | (column - 1)
    std::vector<uint64_t> arrayFormulas;           // keys of the cells whose arrayRef spans more than one cell
    std::vector<KeptNotes> notes;
};

// A sheet element of the workbook part in tab order: a worksheet of the model, or one of another kind (a
// chart sheet, a macro sheet) kept with its relationship.
struct KeptSheetEntry {
    int32_t worksheet = -1;
    std::string attributes;  // the whole element's attributes but r:id, printed
    KeptRelationship relationship;
};

// A rectangle of cells of one sheet (its index), 1-based and inclusive.
struct SheetArea {
    int32_t sheet = 0;
    int32_t firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
};

// A part of the package that names cells of the sheets: a chart (a sheet's or a chart sheet's), a pivot
// cache (its source range) or a pivot table (where it stands). Its text as read, written again only when a row
// or column move changed the cells it names.
enum KeptCellsPartKind : int32_t { KEPT_CHART = 0, KEPT_PIVOT_CACHE = 1, KEPT_PIVOT_TABLE = 2 };
struct KeptCellsPart {
    int32_t kind = KEPT_CHART;
    std::string part;
    std::string xml;
    int32_t sheet = -1;  // a pivot table: the sheet that shows it
    bool changed = false;
};

struct KeptWorkbookParts {
    std::string workbookPart;
    std::string workbookContentType;
    std::string workbookRootAttributes;
    std::string workbookIgnorable;
    std::vector<KeptElement> workbookChildren;  // but sheets, definedNames and calcPr
    bool hasCalcProperties = false;
    std::string calcAttributes;                   // calcPr's attributes but calcId and fullCalcOnLoad
    std::string fullCalcOnLoad;                   // as read
    std::vector<std::string> definedNameAttributes;  // parallel to Workbook::definedNames as read
    std::vector<KeptSheetEntry> sheetOrder;
    std::vector<KeptRelationship> workbookRelationships;
    std::vector<KeptRelationship> packageRelationships;
    std::string themePart;  // the package's own theme; empty: the fixed one is written
    bool date1904 = false;
    // docProps/core.xml
    bool hasCore = false;
    std::string coreRootAttributes;
    std::vector<std::string> coreElements;  // its children but creator, lastModifiedBy, created and modified
    bool hasCreated = false;
    bool hasModified = false;
    // xl/sharedStrings.xml: items with runs or phonetic text, printed as read
    std::unordered_map<int32_t, std::string> richStrings;
    // xl/styles.xml
    std::string stylesRootAttributes;
    std::string stylesIgnorable;
    std::vector<std::string> differentialFormats;
    std::string colors;
    std::string tableStyles;
    std::string stylesExtensions;
    // Parts read that the save writes under other names or not at all; they leave the package.
    std::vector<std::string> readParts;
    std::vector<KeptCellsPart> cellParts;
    // Cells written since the results read were last checked against them (formula_results.h).
    std::vector<SheetArea> changedAreas;
    // Defined names whose text a move rewrote since the results read were last checked: the
    // formulas naming them read other cells than when their results were computed.
    std::vector<std::string> changedNames;
    // A result read was dropped: the workbook part asks readers to compute the formulas on load.
    bool resultsDropped = false;
};

// Printing what is read.
std::string printedElement(const tinyxml2::XMLElement* element);
// The attributes of an element, each as ` name="value"`, but the names listed.
std::string printedAttributes(const tinyxml2::XMLElement* element, std::initializer_list<const char*> skipped);
// Namespace declarations of a read root that the writer does not write itself, and its mc:Ignorable prefixes.
void keepRootDeclarations(const tinyxml2::XMLElement* root, std::initializer_list<const char*> written,
                          std::string& declarations, std::string& ignorable);
// The writer's own mc:Ignorable prefixes with those of the read root that it declares.
std::string mergedIgnorable(const std::string& own, const std::string& read, const std::string& declarations);

// Reading: the readers call these for what they leave aside.
void keepWorksheetElement(KeptSheetParts& kept, const tinyxml2::XMLElement* element, int32_t& lastRank);
void keepSheetViews(KeptSheetParts& kept, const tinyxml2::XMLElement* views);
void keepRowAttributes(Workbook& workbook, KeptSheetParts& kept, const tinyxml2::XMLElement* row, int64_t rowNumber);
void keepColumns(Workbook& workbook, KeptSheetParts& kept, const tinyxml2::XMLElement* cols);
void keepWorkbookElement(KeptWorkbookParts& kept, const tinyxml2::XMLElement* element, int32_t& lastRank);
void readCoreProperties(const tinyxml2::XMLDocument& document, Workbook& workbook);
// Worksheet child ranks in schema order; -1 for names the schema does not list there.
int32_t worksheetChildRank(const char* localName);

// Writing.
// The relationship id a sheet's drawing takes: "rId1" unless a kept relationship holds it.
std::string sheetDrawingRelationshipId(const Worksheet& sheet);
// Kept worksheet children of ranks in [from, to) into the part being written.
void writeKeptChildren(XmlPartWriter& out, const KeptSheetParts& kept, int32_t from, int32_t to);
// The target of a part as seen from another part's relationships.
std::string relativeTarget(const std::string& fromPart, const std::string& toPart);
// The id of the n-th relationship the writer adds, stepping over the ids kept ones use.
std::string freeRelationshipId(const std::vector<KeptRelationship>& kept, int32_t& next);

// The sheet's relationships part (drawing, tables, kept ones); empty when it has none.
std::string writeSheetRelationships(const Worksheet& sheet, size_t sheetIndex);
std::string writeKeptWorkbookPart(const Workbook& workbook);
std::string writeKeptWorkbookRelationships(const Workbook& workbook);
std::string writeKeptPackageRelationships(const Workbook& workbook);
std::string writeKeptCoreProperties(const Workbook& workbook);

// The copies kept of a read cell (0-based position), or null.
KeptCell* keptCellAt(Worksheet& sheet, int32_t rowIndex, int32_t columnIndex);
// A script or a move wrote the cell's formula, or a cell it reads changed: the result read is no longer its
// result. True when the cell had one.
bool forgetCachedResult(KeptCell& cell);

// cleanUnusedStyles' renumbering of the styles that kept rows and columns name.
void remapKeptStyles(Workbook& workbook, const std::vector<int32_t>& map);
