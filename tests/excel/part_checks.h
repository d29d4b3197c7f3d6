#pragma once
// Checks shared by the table and conditional-format tests: element orders and counts taken from the
// SpreadsheetML schema, written here as tables; the parts a save hands out, zipped into a package the
// outside tools can open; Python scripts run on a file.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <tinyxml2.h>
#include <zip.h>

#include "excel/workbook_save.h"
#include "excel_test_support.h"

namespace exceltest {

// One child of a schema sequence: its name and how often it may stand there.
struct SchemaChild {
    const char* name;
    int minimum;
    int maximum;  // -1: unbounded
};

// The children of `element` follow `sequence`: in its order, each within its counts, nothing else.
inline void expectSchemaSequence(const tinyxml2::XMLElement* element, const std::vector<SchemaChild>& sequence)
{
    ASSERT_NE(element, nullptr);
    size_t at = 0;
    int seen = 0;
    for (const tinyxml2::XMLElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
        while (at < sequence.size() && c->Name() != std::string(sequence[at].name)) {
            EXPECT_GE(seen, sequence[at].minimum) << element->Name() << " lacks " << sequence[at].name;
            ++at;
            seen = 0;
        }
        ASSERT_LT(at, sequence.size()) << c->Name() << " out of the schema's order in " << element->Name();
        ++seen;
        if (sequence[at].maximum >= 0) {
            EXPECT_LE(seen, sequence[at].maximum) << c->Name() << " in " << element->Name();
        }
    }
    for (; at < sequence.size(); ++at, seen = 0)
        EXPECT_GE(seen, sequence[at].minimum) << element->Name() << " lacks " << sequence[at].name;
}

// CT_Worksheet's sequence.
inline const std::vector<SchemaChild> kWorksheetSequence = {
    {"sheetPr", 0, 1}, {"dimension", 0, 1}, {"sheetViews", 0, 1}, {"sheetFormatPr", 0, 1}, {"cols", 0, -1},
    {"sheetData", 1, 1}, {"sheetCalcPr", 0, 1}, {"sheetProtection", 0, 1}, {"protectedRanges", 0, 1},
    {"scenarios", 0, 1}, {"autoFilter", 0, 1}, {"sortState", 0, 1}, {"dataConsolidate", 0, 1},
    {"customSheetViews", 0, 1}, {"mergeCells", 0, 1}, {"phoneticPr", 0, 1}, {"conditionalFormatting", 0, -1},
    {"dataValidations", 0, 1}, {"hyperlinks", 0, 1}, {"printOptions", 0, 1}, {"pageMargins", 0, 1},
    {"pageSetup", 0, 1}, {"headerFooter", 0, 1}, {"rowBreaks", 0, 1}, {"colBreaks", 0, 1},
    {"customProperties", 0, 1}, {"cellWatches", 0, 1}, {"ignoredErrors", 0, 1}, {"smartTags", 0, 1},
    {"drawing", 0, 1}, {"legacyDrawing", 0, 1}, {"legacyDrawingHF", 0, 1}, {"drawingHF", 0, 1}, {"picture", 0, 1},
    {"oleObjects", 0, 1}, {"controls", 0, 1}, {"webPublishItems", 0, 1}, {"tableParts", 0, 1}, {"extLst", 0, 1},
};

// Every part the save hands out, by name.
inline std::map<std::string, std::string> savedParts(Workbook& workbook)
{
    std::map<std::string, std::string> parts;
    saveWorkbookPackage(workbook, [&](const std::string& name, std::string& bytes) {
        EXPECT_EQ(parts.count(name), 0u) << name << " written twice";
        parts[name] = bytes;
    });
    return parts;
}

// The parts as a package on disk.
inline void writePackage(const std::string& path, const std::map<std::string, std::string>& parts)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, bytes] : parts) {
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// Runs a Python script with the path as its argument; its output.
inline CommandResult runPython(const std::filesystem::path& folder, const std::string& script, const std::string& path)
{
    const std::string scriptPath = (folder / "script.py").string();
    zevtest::writeFile(scriptPath, script);
    return runCommand("/usr/bin/python3 '" + scriptPath + "' '" + path + "'");
}

// xmllint takes every XML part of the package.
inline void expectWellFormed(const std::filesystem::path& folder, const std::map<std::string, std::string>& parts)
{
    for (const auto& [name, bytes] : parts) {
        const std::string file = (folder / "lint.xml").string();
        zevtest::writeFile(file, bytes);
        const CommandResult lint = runCommand("xmllint --noout '" + file + "'");
        EXPECT_EQ(lint.status, 0) << name << ": " << lint.output;
    }
}

}  // namespace exceltest
