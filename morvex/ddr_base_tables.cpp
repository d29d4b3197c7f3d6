// Base tables of a design report: one file per table in "BaseTables" with a line per field and indented
// detail lines; with the alternate output (-b) also the numeric fields as test lines and an export list.
#include "morvex/ddr_splitter.h"
#include "morvex/text_utils.h"

#include <iostream>
#include <string_view>

using namespace std::string_view_literals;

// Turns one table element into text in a single pass over the event stream. The table reader first
// fills the shared buffers baseTableText, numericFieldsText and exportFieldsText with their
// headings, then enters the field catalogue and calls parseField at each Field start tag.
// parseField consumes events up to that field's own end tag and appends to the same buffers.
// baseTableName has to be set before the first field, because the export lines repeat it. The
// buffers go to the registry only after the table's end tag or the end of the input, so a table
// without fields still yields its heading.
void DdrSplitter::parseBaseTable() {
    std::string name = attribute("name");
    if (name.empty()) {
        name = "UnnamedTable";
        std::cerr << "\xE2\x9A\xA0\xEF\xB8\x8F Table missing name attribute\n";
    }
    if (verbose) std::cout << "\xE2\x86\x92 Table: " << name << "\n";
    else std::cout << "\r" << ++progressCount << std::flush;

    baseTableName = name;
    baseTableText = std::string(ddrSeparatorLine) + "// Base Table: " + name + "\n" + ddrSeparatorLine;
    numericFieldsText =
        std::string(ddrSeparatorLine) + "// Numeric fields only, Base Table: " + name + "\n" + ddrSeparatorLine;
    exportFieldsText =
        std::string(ddrSeparatorLine) + "// Base Table Export fields only, Base Table: " + name + "\n" + ddrSeparatorLine;

    while (nextEvent()) {
        if (currentEvent->type == END && currentEvent->text == "BaseTable"sv) break;
        if (currentEvent->type != START || currentEvent->text != "FieldCatalog"sv) continue;
        while (nextEvent()) {
            if (currentEvent->type == END && currentEvent->text == "FieldCatalog"sv) break;
            if (currentEvent->type == START && currentEvent->text == "Field"sv) parseField();
        }
    }

    // The same file name is used in all three folders, so the main, numeric and export texts of
    // one table can be matched by name.
    const std::string fileName = "basetable." + safeFileName(name) + ".txt";
    registry->write("BaseTables", fileName, baseTableText, false);
    if (baseTableAlternate) {
        registry->write("BaseTables_Num", fileName, numericFieldsText, false);
        registry->write("BaseTables_Exp", fileName, exportFieldsText, false);
    }
}

void DdrSplitter::parseField() {
    // These attributes are copied before the first nextEvent call: attribute() answers for the
    // current element, and inner elements such as Table, Lookup's Field and SummaryInfo bring
    // attributes of their own.
    const std::string id = attribute("id"), name = attribute("name"), fieldType = attribute("fieldType");
    std::string dataType = attribute("dataType");
    std::string calcText, autoCalcText, autoCalcTable, autoEnterValue, constantData, comment;
    std::string serialIncrement, serialGenerate, lookupTable, lookupFieldName, lookupFieldTable;
    std::string summaryFieldName, summaryOperation, summaryRepetition;
    bool global = false, unstored = false;
    bool inAutoEnter = false, inLookup = false, hasLookup = false, inCalculation = false, inComment = false,
         inConstantData = false;
    int nestedFields = 0;  // Field elements open inside this one (lookup source, summarised field)

    while (nextEvent()) {
        const XmlEvent& event = *currentEvent;
        const std::string& tag = event.text;
        if (event.type == START) {
            // Skipped whole, so text and tags inside it can neither add to the formula being
            // collected nor change the flags below.
            if (tag == "DisplayCalculation"sv) {
                skipElement();
            } else if (tag == "AutoEnter"sv) {
                inAutoEnter = true;
                autoEnterValue = attribute("value");
                // A new AutoEnter element drops the formula and context of an earlier one, so the
                // value and the calculation written later belong to the same element.
                autoCalcTable.clear();
                autoCalcText.clear();
            } else if (tag == "Calculation"sv) {
                if (inAutoEnter) autoCalcTable = attribute("table");
                inCalculation = true;
            } else if (tag == "Lookup"sv) {
                inLookup = hasLookup = true;
            } else if (tag == "Serial"sv) {
                serialIncrement = attribute("increment");
                serialGenerate = attribute("generate");
            } else if (tag == "Comment"sv) {
                inComment = true;
            } else if (tag == "ConstantData"sv) {
                inConstantData = true;
            } else if (tag == "Storage"sv) {
                global = attribute("global") == "True"sv;
                unstored = attribute("storeCalculationResults") == "False"sv;
            } else if (tag == "Table"sv) {
                if (inLookup) lookupTable = attribute("name");
            } else if (tag == "Field"sv) {
                // Inner Field elements are counted in every case, even when their attributes are
                // not used, because their end tags look just like the end of this field.
                ++nestedFields;
                if (inLookup) {
                    lookupFieldName = attribute("name");
                    lookupFieldTable = attribute("table");
                } else if (fieldType == "Summary"sv) {
                    summaryFieldName = attribute("name");
                }
            } else if (tag == "SummaryInfo"sv) {
                summaryOperation = attribute("operation");
                summaryRepetition = attribute("summarizeRepetition");
            }
        } else if (event.type == TEXT) {
            // Text may arrive in several pieces, hence the appending. A comment wins over constant
            // data and that over a calculation; calculation text goes to the auto-enter formula
            // inside AutoEnter and to the field's own formula elsewhere.
            if (inComment) comment += event.text;
            else if (inConstantData) constantData += event.text;
            else if (inCalculation) (inAutoEnter ? autoCalcText : calcText) += event.text;
        } else if (event.type == END) {
            if (tag == "Field"sv) {
                // For a lookup, the source Field raises the count to 1 and its end tag lowers it
                // to 0; only the next Field end tag finds 0 and closes this field.
                if (nestedFields == 0) break;
                --nestedFields;
            } else if (tag == "AutoEnter"sv) {
                inAutoEnter = false;
            } else if (tag == "Lookup"sv) {
                inLookup = false;
            } else if (tag == "Calculation"sv) {
                inCalculation = false;
            } else if (tag == "Comment"sv) {
                inComment = false;
            } else if (tag == "ConstantData"sv) {
                inConstantData = false;
            }
        }
    }

    // The prefixes are put in front one after the other, so a Number field that is both global and
    // unstored becomes "Unstored, Global, Number". The changed text is used in the main line and
    // in the export line.
    if (global) dataType = "Global, " + dataType;
    if (unstored) dataType = "Unstored, " + dataType;

    std::string& out = baseTableText;
    if (!comment.empty()) {
        out += "# ";
        appendCollapsedWhitespace(out, comment);
        out += '\n';
    }
    // Field 12 named Price with data type Number and field type Normal gives "[12]", a TAB,
    // "Price", a TAB and " (Number, Normal )"; a formula follows on the same line after ":=".
    out += '[';
    out += id;
    out += "]\t";
    out += name;
    out += "\t (";
    out += dataType;
    out += ", ";
    out += fieldType;
    out += " )";
    if (!calcText.empty()) {
        out += " := ";
        out += reindentLines(calcText, 0);
    }
    out += '\n';
    if (hasLookup) {
        out += "\t\tLookup from context: ";
        out += lookupTable;
        out += ", lookup-field: ";
        out += lookupFieldTable;
        out += "::";
        out += lookupFieldName;
        out += '\n';
    }
    if (!autoCalcText.empty()) {
        out += "\t\tAutoenter calculation. Context: ";
        out += autoCalcTable;
        out += ", Calculation:= ";
        out += reindentLines(autoCalcText, 2);
        out += '\n';
    }
    // Constant data is shown only behind an auto-enter value: value "ConstantData" with the text
    // "Open" gives "Autoenter value: ConstantData: Open".
    if (!autoEnterValue.empty()) {
        out += "\t\tAutoenter value: ";
        out += autoEnterValue;
        if (!constantData.empty()) {
            out += ": ";
            out += constantData;
        }
        out += '\n';
    }
    // The next serial value changes with every new record; showing it would rewrite the file each time.
    if (!serialIncrement.empty()) {
        out += "\t\tSerial number: XXXXXX, increment: ";
        out += serialIncrement;
        out += ", Generate: ";
        out += serialGenerate;
        out += '\n';
    }
    if (fieldType == "Summary"sv) {
        out += "\t\tSummary from: ";
        out += summaryFieldName;
        out += ", Rep: ";
        out += summaryRepetition;
        out += ", Operation: ";
        out += summaryOperation;
        out += '\n';
    }

    // The numeric and export lists are written only with the alternate output.
    if (!baseTableAlternate) return;
    // A substring search rather than a comparison, because dataType may by now carry the "Global,
    // " or "Unstored, " prefix.
    if (dataType.find("Number") != std::string::npos)
        numericFieldsText += name + " = \"\"\t\t\t" + name + " \xE2\x89\xA0 \"\"\n";
    exportFieldsText += id + "\t" + name + "\t" + dataType + ", " + fieldType + "\t" + baseTableName + "\n";
}
