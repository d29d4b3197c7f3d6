// Base tables: the catalogue of table definitions is only announced; the fields catalogue, which names each
// table by a reference, gives one file per table with a line per field and its auto-enter or formula detail.
#include "morvex/ddr_splitter.h"
#include "morvex/save_as_xml_splitter.h"
#include "morvex/text_utils.h"

#include <iostream>
#include <string_view>

using namespace std::string_view_literals;

namespace {

// What one Field element says, gathered while it is read; emptied at the next Field.
struct FieldItems {
    std::string id, name, fieldType, dataType, comment;
    bool global = false;
    // autoEnterType decides in fieldLines which of the details below are shown. calcText and
    // contextTable serve both an auto-enter calculation and a calculated field.
    std::string autoEnterType, calcText, contextTable, lookupField, lookupTable;
    std::string serialIncrement, serialGenerate, constantData;
};

// A field with id 3, name Total, data type Number and field type Normal gives "[3]", a tab,
// "Total", a tab and "(Number, Normal )". A global one has "Global, " in front of the data type.
std::string fieldLines(const FieldItems& field) {
    std::string text;
    if (!field.comment.empty()) text += "# " + field.comment + "\n";
    const std::string dataType = field.global ? "Global, " + field.dataType : field.dataType;
    text += "[" + field.id + "]\t" + field.name + "\t(" + dataType + ", " + field.fieldType + " )";
    // Trimmed after the indenting, so that the formula starts right behind ":=".
    const std::string formula = trimWhitespace(indentLines(field.calcText, 2));
    const std::string& type = field.autoEnterType;
    // The auto-enter detail comes first: a field that has one does not reach the branch for
    // calculated fields. "Calculated" is compared with the auto-enter type here and with the field
    // type there. A type without a branch of its own is shown by its name.
    if (!type.empty()) {
        if (type == "Calculated"sv)
            text += "\n\t\tAutoenter calculation. Context: " + field.contextTable + ", Calculation :=" + formula + "\n";
        else if (type == "Looked_up"sv)
            text += "\n\t\tLookup from Context: " + field.contextTable + ", Lookup field: " + field.lookupTable +
                    "::" + field.lookupField + "\n";
        else if (type == "SerialNumber"sv)
            // The next value is masked so that the file does not change with every new record.
            text += "\n\t\tSerial number, next XXXXXX, Increments: " + field.serialIncrement +
                    ", Generate on: " + field.serialGenerate + "\n";
        else if (type == "ConstantData"sv)
            text += "\n\t\tAutoenter value: " + field.constantData;
        else
            text += "\n\t\tAutoenter value: " + type;
    } else if (field.fieldType == "Calculated"sv) {
        if (!field.contextTable.empty()) text += "(Context:" + field.contextTable + ") ";
        text += ":=" + formula + "\n";
    }
    // The calculation, lookup and serial number texts already end in a line feed, so this one
    // leaves an empty line behind them; the constant value and the plain field just end their
    // line.
    return text + "\n";
}

}  // namespace

bool SaveAsXmlSplitter::parseBaseTableCatalog() {
    std::cout << ">>> Base Table Catalog - Tables" << std::endl;
    // Copied, because nextEvent moves currentEvent on. Reading up to the matching end tag leaves
    // the caller behind the whole catalogue.
    const std::string tag = currentEvent->text;
    while (nextEvent())
        if (currentEvent->type == END && currentEvent->text == tag) return true;
    return true;
}

// Collects a field from its start tag on, adds its line to baseTableText at its end tag, and
// writes the table's file when the ObjectList closes.
bool SaveAsXmlSplitter::parseFieldsForTables() {
    std::cout << ">>> Base Table Catalog - Fields" << std::endl;
    const std::string tag = currentEvent->text;
    const int32_t start = reader.depth;
    std::string tableName, tableFileName;  // carried over to a FieldCatalog without its own reference
    FieldItems field;
    // These tell which enclosing elements are open, since the same child names occur in several
    // places. Each is set at a start tag and cleared at the end tag of the same name.
    bool inCalculation = false, inContext = false, inFieldReference = false, inAutoEnter = false;
    while (nextEvent()) {
        const std::string_view name = currentEvent->text;
        // The catalogue's own start tag counts as 1, its children as 2 and theirs as 3. At an end
        // tag the depth has already dropped, so an element that starts at 3 ends at 2 and the
        // catalogue itself ends at 0.
        const int32_t rel = reader.depth - start + 1;
        if (currentEvent->type == START) {
            // The depth keeps a table reference deeper inside a field from renaming the current
            // table.
            if (name == "BaseTableReference"sv && rel == 3) {
                tableName = attribute("name");
                showProgress(false);
            } else if (name == "Calculation"sv) {
                inCalculation = true;
            } else if (name == "Text"sv && inCalculation) {
                field.calcText = readElementText();
            } else if (name == "FieldReference"sv) {
                inFieldReference = true;
                field.lookupField = attribute("name");
            } else if (name == "TableOccurrenceReference"sv) {
                // Inside a calculation or a Context the occurrence is where the formula is
                // evaluated; inside a FieldReference alone it is the table looked up. The first
                // test wins when both apply.
                if (inCalculation || inContext) field.contextTable = attribute("name");
                else if (inFieldReference) field.lookupTable = attribute("name");
            } else if (name == "SerialNumber"sv && inAutoEnter) {
                field.serialIncrement = attribute("increment");
                field.serialGenerate = attribute("generate");
            } else if (name == "Field"sv) {
                // A fresh object, so that no formula, lookup or comment of the previous field
                // shows up in this one.
                field = FieldItems{};
                field.id = attribute("id");
                field.name = attribute("name");
                field.fieldType = attribute("fieldtype");
                field.dataType = attribute("datatype");
                field.comment = attribute("comment");
            } else if (name == "Storage"sv) {
                field.global = attribute("global") == "True"sv;
            } else if (name == "AutoEnter"sv) {
                inAutoEnter = true;
                field.autoEnterType = attribute("type");
            } else if (name == "ConstantData"sv) {
                field.constantData = readElementText();
            } else if (name == "Context"sv) {
                inContext = true;
            } else if (name == "ChunkList"sv) {
                skipElement();  // the chunk form of a formula is not shown
            }
        } else if (currentEvent->type == END) {
            if (name == tag && rel == 0) {
                showProgress(true);
                return true;
            }
            // The name was read at the start tag. Assigning baseTableText here, not appending,
            // drops the previous table's fields.
            if (name == "BaseTableReference"sv && rel == 2) {
                tableFileName = "basetable." + safeFileName(tableName) + ".txt";
                baseTableText = std::string(ddrSeparatorLine) + "// Base Table: " + tableName + "\n" + ddrSeparatorLine;
            } else if (name == "Field"sv) {
                // Only now are the child elements, such as AutoEnter and Storage, known, so the
                // line cannot be made at the start tag.
                baseTableText += fieldLines(field);
            } else if (name == "AutoEnter"sv) {
                inAutoEnter = false;
            } else if (name == "Calculation"sv) {
                inCalculation = false;
            } else if (name == "Context"sv) {
                inContext = false;
            } else if (name == "FieldReference"sv) {
                inFieldReference = false;
            } else if (name == "ObjectList"sv) {
                // The text is not emptied here. A FieldCatalog without its own reference goes on
                // adding to it, under the same file name.
                registry->write("BaseTables", tableFileName, baseTableText, false);
            }
        }
    }
    return true;
}
