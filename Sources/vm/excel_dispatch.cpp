// The Excel dispatcher: reads the arguments of one Excel built-in from the machine's stack, runs it through
// excel/workbook_builtins.h and leaves the result where the first argument stood. Arguments are only removed
// when the built-in succeeds; a failure pushes nothing.
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/document_holders.h"
#include "excel/charts.h"
#include "excel/drawings.h"
#include "excel/row_column_operations.h"
#include "excel/conditional_formats.h"
#include "excel/tables.h"
#include "excel/workbook_builtins.h"
#include "excel/workbook_reader.h"
#include "vm/container_builtins.h"
#include "vm/document_references.h"
#include "vm/excel_cases.h"
#include "vm/virtual_machine.h"

namespace {

// The language names of the codes, for the parameter-count messages.
const char* const excelNames[] = {
    "excel_open", "excel_create", "excel_setmetadata", "excel_close", "excel_add_worksheet", "excel_setcolumnwidth",
    "excel_setcell", "excel_setcolumns", "excel_setcellformula", "excel_addstyle", "excel_setstyleoptions",
    "excel_getstyleoptions", "excel_liststyles", "excel_getrowcount", "excel_getcolcount", "excel_getcell",
    "excel_getrows", "excel_getcolumns", "excel_getsheetid", "excel_countsheets", "excel_getsheetname",
    "excel_sheetaddress", "excel_mergecells", "excel_setrows", "excel_setconditionalformatting",
    "excel_saveasworkbook", "excel_getcellstyle", "excel_cleanunusedstyles", "excel_insertrows",
    "excel_insertcolumns", "excel_deleterows", "excel_deletecolumns", "excel_shiftright", "excel_shiftleft",
    "excel_getcellformula", "excel_setgridlines", "excel_addimage", "excel_placeimage", "excel_setrowheights",
    "excel_counttables", "excel_definetable", "excel_sheetprotection", "excel_placechart",
};

// The count arguments, first deepest; results go to the first one's slot.
struct Arguments {
    VirtualMachine& m;
    // Stack index of argument 0; argument i sits at base + i.
    int32_t base;
    int32_t count;

    // Refers to the live stack slot rather than a copy, so argument 0 has to be read before a
    // result is written over it.
    const RuntimeValue& value(int32_t i) const { return m.valueStack[static_cast<size_t>(base + i)]; }
    int32_t integer(int32_t i) const { return m.getintfromstack(base + i); }
    // A string is taken straight from its slot; a value of another type goes through the machine's
    // own conversion to text.
    std::string text(int32_t i) const {
        const RuntimeValue& v = value(i);
        return v.type == STRING ? v.text : m.getstringfromstack(base + i);
    }
    bool isJson(int32_t i) const { return value(i).type == JSON || value(i).type == JSONref; }
    // Gives the built-in a document of its own: a JSON value is copied, while a reference is
    // written out as text and parsed again, so changes made to it do not reach the script's
    // variable. Callers test isJson first, because everything that is not JSON is treated as a
    // reference here.
    nlohmann::json json(int32_t i) const {
        const RuntimeValue& v = value(i);
        if (v.type == JSON) return v.json()->document;
        return nlohmann::json::parse(jsonReferenceText(m, v));
    }
    // The values of the user array whose handle is argument i.
    std::vector<RuntimeValue> arrayValues(int32_t i, int32_t* elementType = nullptr) const {
        // The elements are copied out one by one, in order. The element type is reported only to
        // callers that pass a pointer, which are those that accept number arrays alone.
        const UserArray& array = m.userArray(integer(i));
        if (elementType) *elementType = array.elementType;
        std::vector<RuntimeValue> values;
        values.reserve(array.size());
        for (size_t k = 0; k < array.size(); ++k) values.push_back(array.value(k));
        return values;
    }

    // The arguments are removed; nothing is pushed.
    void none() { m.rsp = base - 1; }
    // Drops all arguments but the first slot and hands that slot out. It still holds the old
    // argument, so the caller must set the tag as well as the content.
    RuntimeValue& result() {
        m.rsp = base;
        return m.valueStack[static_cast<size_t>(base)];
    }
    // In a call such as integerResult(excel::open(...)) the built-in finishes before this body
    // starts. The arguments are therefore still intact while it reads them, and an exception from
    // it leaves the stack top where it was.
    void integerResult(int32_t number) {
        RuntimeValue& slot = result();
        setValueTag(slot, INTEGER);
        slot.intValue = number;
    }
    void textResult(std::string text) {
        RuntimeValue& slot = result();
        setValueTag(slot, STRING);
        slot.text = std::move(text);
    }
    // The array is allocated and filled before result() moves the stack top, so a failure up to
    // that point leaves the arguments in place. The slot receives the array's handle, not the
    // texts.
    void arrayResult(const std::vector<std::string>& texts) {
        const int32_t handle = m.allocateUserArray(STRING, true);
        UserArray& array = m.userArray(handle);
        array.setTexts(std::vector<std::string>(texts));
        RuntimeValue& slot = result();
        setValueTag(slot, ARRAY);
        slot.intValue = handle;
    }
    // The slot is retagged as JSON first, and only then is the document moved into the holder that
    // json() gives.
    void jsonResult(nlohmann::json document) {
        RuntimeValue& slot = result();
        setValueTag(slot, JSON);
        slot.json()->document = std::move(document);
    }
};

// Judges the declared element type, not the contents, so an empty INTEGER array passes and a
// STRING array holding digits does not.
bool isNumberArray(int32_t elementType) { return elementType == INTEGER || elementType == LONG || elementType == DOUBLE; }

}  // namespace

// Each call goes through the same steps: check the code, check the stack depth, locate the
// arguments, check their count and types, run the built-in, then settle the stack through none()
// or one of the result methods. Every case has to end in one of those, or the arguments would stay
// on the stack.
void ExecuteEXCELfunction(VirtualMachine& m, int32_t code, int32_t count, int32_t atPc)
{
    // The upper bound belongs to the 43 entries of excelNames and to the cases below; a new code
    // needs all three extended together, since needCount indexes the names with it.
    if (code < 0 || code > 42) throw std::invalid_argument("Unknown Excel function encountered in ExecuteEXCELfunction.");
    // The array form of excel_setrowheights carries three values under the count 2.
    const int32_t taken = code == 38 && count == 2 ? 3 : count;
    // Has to precede every argument access, because Arguments::value does no depth check of its
    // own. It uses the number of values really on the stack, which may differ from count.
    m.checkStackDepth(taken, atPc);
    // With the stack top at 9 and three values taken, base is 9 - 3 + 1 = 7 and the arguments
    // occupy slots 7, 8 and 9.
    Arguments a{m, m.rsp - taken + 1, taken};
    RunningPackage package;
    // The archive collection is passed by address, so built-ins work on the package's own one.
    // Without a current package the default RunningPackage is handed on.
    if (m.currentPackage) package = {m.currentPackage->name, &m.currentPackage->openZipArchives};
    // Both limits are inclusive: needCount(4, 5) refuses 3 and 6. It runs before optional
    // arguments are read and compares the count the script gave, not taken.
    auto needCount = [&](int32_t low, int32_t high) {
        if (count < low || count > high)
            throw std::invalid_argument(std::string("Wrong number of parameters for ") + excelNames[code] + ": " +
                                        std::to_string(count));
    };

    switch (code) {
    case 0:  // excel_open (path, access mode)
        needCount(2, 2);
        a.integerResult(excel::open(package, a.text(0), a.text(1)));
        return;
    case 1:  // excel_create (path [, first sheet [, ignored]])
        needCount(1, 3);
        a.integerResult(excel::create(package, a.text(0), count >= 2 ? a.text(1) : std::string("Sheet1")));
        return;
    case 2:  // excel_setmetadata (workbook, options)
        needCount(2, 2);
        // Checked before json() is called, which would take a value of another type for a JSON
        // reference.
        if (!a.isJson(1)) throw std::invalid_argument("Excel_SetMetaData with wrong datatype, should be JSON");
        excel::setMetadata(a.integer(0), a.json(1));
        a.none();
        return;
    case 3:
        needCount(1, 1);
        excel::close(package, a.integer(0));
        a.none();
        return;
    case 4:
        needCount(2, 2);
        a.integerResult(excel::addWorksheet(a.integer(0), a.text(1)));
        return;
    case 5:  // excel_setcolumnwidth (sheet, widths) or (sheet, column, width)
        // The argument count selects the form: two mean an array of widths, three a single column.
        // Sheet, column and width go on as raw values, so their types remain visible to the
        // callee.
        if (count == 2) {
            int32_t elementType = 0;
            std::vector<RuntimeValue> widths = a.arrayValues(1, &elementType);
            if (!isNumberArray(elementType)) throw std::invalid_argument("Array must contain numerical values for column widths.");
            excel::setColumnWidths(a.value(0), widths);
        } else if (count == 3) {
            excel::setColumnWidth(a.value(0), a.value(1), a.value(2));
        } else {
            throw std::invalid_argument("SetColumnWidth called using wrong number of marameters: " + std::to_string(count));
        }
        a.none();
        return;
    case 6:  // excel_setcell (sheet, row, column, value [, style])
        needCount(4, 5);
        // The cell value is passed unconverted, keeping its type; only the position and the style
        // are converted here.
        excel::setCell(a.integer(0), a.integer(1), a.integer(2), a.value(3), count == 5 ? a.text(4) : std::string("Default"));
        a.none();
        return;
    case 7:
    case 23: {  // excel_setcolumns / excel_setrows (sheet, row, column, array [, style])
        needCount(4, 5);
        // Both codes take the same arguments and differ only in the function that receives the
        // copied values.
        const std::vector<RuntimeValue> values = a.arrayValues(3);
        const std::string style = count == 5 ? a.text(4) : std::string("Default");
        if (code == 7) excel::setColumns(a.integer(0), a.integer(1), a.integer(2), values, style);
        else excel::setRows(a.integer(0), a.integer(1), a.integer(2), values, style);
        a.none();
        return;
    }
    case 8:
        needCount(4, 5);
        excel::setCellFormula(a.integer(0), a.integer(1), a.integer(2), a.text(3), count == 5 ? a.text(4) : std::string("Default"));
        a.none();
        return;
    case 9:  // excel_addstyle (workbook, name [, base style or options])
        needCount(2, 3);
        // The third argument's runtime type decides its meaning: JSON or a JSON reference gives
        // options, a string names the base style, and anything else is refused. With two arguments
        // the base style is "Default".
        if (count == 3) {
            if (a.isJson(2)) {
                nlohmann::json options = a.json(2);
                excel::addStyleWithOptions(a.integer(0), a.text(1), options);
            } else if (a.value(2).type == STRING) {
                excel::addStyle(a.integer(0), a.text(1), a.text(2));
            } else {
                throw std::invalid_argument("Excel_AddStyle with wrong datatype for third parameter, should be JSON or string.");
            }
        } else {
            excel::addStyle(a.integer(0), a.text(1), "Default");
        }
        a.none();
        return;
    case 10:
        needCount(3, 3);
        if (!a.isJson(2)) throw std::invalid_argument("Excel_SetStyleOptions with wrong datatype, should be JSON");
        excel::setStyleOptions(a.integer(0), a.text(1), a.json(2));
        a.none();
        return;
    case 11:
        needCount(2, 2);
        a.jsonResult(excel::getStyleOptions(a.integer(0), a.text(1)));
        return;
    case 12:
        needCount(1, 1);
        a.arrayResult(excel::listStyles(a.integer(0)));
        return;
    case 13:
        needCount(1, 1);
        a.integerResult(excel::getRowCount(a.integer(0)));
        return;
    case 14:
        needCount(1, 1);
        a.integerResult(excel::getColCount(a.integer(0)));
        return;
    case 15:
        needCount(3, 3);
        a.textResult(excel::getCell(a.integer(0), a.integer(1), a.integer(2)));
        return;
    case 16:
    case 17:  // (sheet, column or row, first, last)
        needCount(4, 4);
        // Both codes share one signature and return an array of texts; the conditional evaluates
        // only the chosen function.
        a.arrayResult(code == 16 ? excel::getRows(a.integer(0), a.integer(1), a.integer(2), a.integer(3))
                                 : excel::getColumns(a.integer(0), a.integer(1), a.integer(2), a.integer(3)));
        return;
    case 18: {
        needCount(2, 2);
        // A string selects the sheet by name, any other type is converted to an integer. "Data" is
        // passed as (true, "Data", 0) and 2 as (false, empty, 2), so the flag tells which of the
        // two fields counts.
        const bool isName = a.value(1).type == STRING;
        a.integerResult(excel::getSheetId(a.integer(0), isName, isName ? a.value(1).text : std::string(), isName ? 0 : a.integer(1)));
        return;
    }
    case 19:
        needCount(1, 1);
        a.integerResult(excel::countSheets(a.integer(0)));
        return;
    case 20:
        needCount(1, 1);
        a.textResult(excel::getSheetName(a.integer(0)));
        return;
    case 21: {  // excel_sheetaddress ([sheet,] row, column [, row, column])
        // An odd count of 3 or 5 means a sheet name comes first and shifts the coordinates by one.
        // With 5, first is 1, so the corners are arguments 1, 2 and 3, 4; with 4, first is 0 and
        // they are 0, 1 and 2, 3.
        const bool named = count == 3 || count == 5;
        const int32_t first = named ? 1 : 0;
        if (count < 2) throw std::invalid_argument("Wrong number of parameters for excel_sheetaddress: " + std::to_string(count));
        const bool corners = count >= 4;
        // The zeros for a missing second corner are only fillers; count is passed along so that
        // the callee can tell the forms apart.
        a.textResult(excel::sheetAddress(named ? a.text(0) : std::string(), a.integer(first), a.integer(first + 1),
                                         corners ? a.integer(first + 2) : 0, corners ? a.integer(first + 3) : 0,
                                         count));
        return;
    }
    case 22:
        needCount(5, 5);
        excel::mergeCells(a.integer(0), a.integer(1), a.integer(2), a.integer(3), a.integer(4));
        a.none();
        return;
    case 24:
        // The count test comes first so that count - 1 is a valid index. A last argument of the
        // wrong type is reported as such even when the count is wrong too; needCount then refuses
        // surplus arguments.
        if (count < 2 || !a.isJson(count - 1))
            throw std::invalid_argument("Excel_SetConditionalFormatting with wrong datatype, should be JSON");
        needCount(2, 2);
        excel::setConditionalFormatting(a.integer(0), a.json(1));
        a.none();
        return;
    case 25:  // excel_saveasworkbook (workbook, path)
        needCount(2, 2);
        excel::saveAs(package, a.integer(0), a.text(1));
        a.none();
        return;
    case 26:
        needCount(3, 3);
        a.textResult(excel::getCellStyle(a.integer(0), a.integer(1), a.integer(2)));
        return;
    case 27:
        needCount(1, 1);
        excel::cleanUnusedStyles(a.integer(0));
        a.none();
        return;
    case 28:
    case 29:  // excel_insertrows / excel_insertcolumns (sheet, position [, count [, above or left]])
        needCount(2, 4);
        // Omitted arguments mean one row and a false flag: (sheet, 5) passes 5, 1, false, while
        // (sheet, 5, 3, 1) passes 5, 3, true.
        if (code == 28) insertRows(a.integer(0), a.integer(1), count >= 3 ? a.integer(2) : 1, count == 4 && a.integer(3) != 0);
        else insertColumns(a.integer(0), a.integer(1), count >= 3 ? a.integer(2) : 1, count == 4 && a.integer(3) != 0);
        a.none();
        return;
    case 30:
    case 31:  // excel_deleterows / excel_deletecolumns (sheet, first, last or -1)
        needCount(3, 3);
        if (code == 30) deleteRows(a.integer(0), a.integer(1), a.integer(2));
        else deleteColumns(a.integer(0), a.integer(1), a.integer(2));
        a.none();
        return;
    case 32:
    case 33:  // excel_shiftright / excel_shiftleft (sheet, column, count, first row, last row)
        needCount(5, 5);
        // One function serves both directions; the final flag is true for the shift to the right.
        shiftCells(a.integer(0), a.integer(1), a.integer(2), a.integer(3), a.integer(4), code == 32);
        a.none();
        return;
    case 34:
        needCount(3, 3);
        a.textResult(excel::getCellFormula(a.integer(0), a.integer(1), a.integer(2)));
        return;
    case 35:
        needCount(2, 2);
        excel::setGridLines(a.integer(0), a.integer(1));
        a.none();
        return;
    case 36:  // excel_addimage (workbook, path or container): the ImageID goes where the workbook stood
        needCount(2, 2);
        // The container is read inside a callback, so nothing is fetched from it unless addImage
        // calls back. The callback holds references to m and a, and is valid only during this
        // call; argument 1 is still in its slot then, because integerResult touches the stack
        // after addImage has returned.
        a.integerResult(addImage(a.integer(0), a.value(1), [&m, &a] {
            // The container's name and bytes, then, when both are there, the size it gives.
            ContainerPicture picture;
            picture.fileName = Container_GetFileName(m, a.value(1));
            picture.data = Container_GetData(m, a.value(1), "");
            // If the name or the data is empty, the size is not asked for and width and height
            // keep their initial values.
            if (!picture.fileName.empty() && !picture.data.empty())
                std::tie(picture.width, picture.height) = Get_ImageSize(m, a.value(1));
            return picture;
        }));
        return;
    case 37:  // excel_placeimage (sheet, image, row, column, width, height [, offset x, offset y, scale x, scale y])
        if (count < 6 || count > 10) throw std::invalid_argument("Excel_PlaceImage - Wrong number of parameters: " + std::to_string(count));
        // The optional values fall back one by one, offsets to 0 and scales to 1. With a count of
        // 7 only the x offset is read, from base + 6, and the other three take their defaults.
        placeImage(a.integer(0), a.integer(1), a.integer(2), a.integer(3), m.getfloatfromstack(a.base + 4),
                   m.getfloatfromstack(a.base + 5), count > 6 ? m.getfloatfromstack(a.base + 6) : 0.0,
                   count > 7 ? m.getfloatfromstack(a.base + 7) : 0.0, count > 8 ? m.getfloatfromstack(a.base + 8) : 1.0,
                   count > 9 ? m.getfloatfromstack(a.base + 9) : 1.0);
        a.none();
        return;
    case 38:  // excel_setrowheights: (sheet, first row, heights) under count 2; (sheet, row, height); (sheet, first, last, height)
        if (count == 2) {
            int32_t elementType = 0;
            // The heights are argument 2 although count is 2, because base was derived from taken.
            // With the stack top at 9, base is 7 and the array is in slot 9; a base derived from
            // count would be 8 and take the first row for the sheet. none() likewise removes all
            // three values.
            std::vector<RuntimeValue> heights = a.arrayValues(2, &elementType);
            if (!isNumberArray(elementType)) throw std::invalid_argument("Array must contain numerical values for row heights.");
            excel::setRowHeights(a.value(0), a.value(1), heights);
        } else if (count == 3) {
            excel::setRowHeight(a.value(0), a.value(1), a.value(2));
        } else if (count == 4) {
            excel::setRowHeightRange(a.value(0), a.value(1), a.value(2), a.value(3));
        } else {
            throw std::invalid_argument("Excel_SetRowHeights called using wrong number of marameters: " + std::to_string(count));
        }
        a.none();
        return;
    case 39:
        needCount(1, 1);
        a.integerResult(excel::countTables(a.integer(0)));
        return;
    case 40:
        // As for conditional formatting, the type of the last argument is judged before the exact
        // count.
        if (count < 2 || !a.isJson(count - 1)) throw std::invalid_argument("Excel_DefineTable with wrong datatype, should be JSON");
        needCount(2, 2);
        excel::defineTable(a.integer(0), a.json(1));
        a.none();
        return;
    case 41:  // excel_sheetprotection (sheet, password [, old password [, spin count]])
        needCount(2, 4);
        // Without an old password an empty text is passed, and without a spin count 100000 is
        // used.
        excel::sheetProtection(a.integer(0), a.text(1), count >= 3 ? a.text(2) : std::string(), count >= 4 ? a.integer(3) : 100000);
        a.none();
        return;
    case 42:  // excel_placechart (sheet, options)
        if (count < 2 || !a.isJson(count - 1)) throw std::invalid_argument("Excel_PlaceChart with wrong datatype, should be JSON");
        // Both arguments are found from the end: the options are the last value and the sheet is
        // the one beneath it, which for a count of 2 means arguments 1 and 0.
        placeChart(a.integer(count - 2), a.json(count - 1));
        a.none();
        return;
    default:  // every code from 0 to 42 has its case; any other was refused above
        break;
    }
}
