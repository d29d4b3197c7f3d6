#pragma once
// The split context of one FileMaker design report (one FMPReport document): it owns the solution's output
// registry, pulls the report's events through its reader, writes FileInfo/FileVersionData.txt and hands each
// catalogue element to its handler.
#include "morvex/catalogue_records.h"  // records of the catalogue handlers (block below)
#include "morvex/split_frame.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// "// " and 52 hyphens: the rule lines around every output file's header.
extern const char* const ddrSeparatorLine;
extern const char* const morvexVersion;

// The value of an attribute of a START event, "" when the event has none of that name (the first one wins).
// The reference lives as long as the event.
const std::string& eventAttribute(const XmlEvent* event, std::string_view name);
// The solution's file name as the export's path gives it: "Sales_fmp12.xml" and "Sales.xml" give "Sales.fmp12".
std::string solutionNameFromPath(const std::string& xmlPath);

class DdrSplitter : public SplitFrame {
public:
    bool parseSolution(const std::string& xmlPath, const std::string& targetPath, bool verbose,
                       bool baseTableAlternate, bool harvest);
    bool parseFile();

    // Shared by every catalogue handler.
    void skipElement();
    // The reference lives as long as currentEvent's slot: copy it before reading on.
    const std::string& attribute(std::string_view name) const;
    void logVerbose(std::string_view message) const;
    std::string elementText();
    void finishProgressLine();

    // Catalogue handlers: each is entered at its element's start tag and returns after its end tag.
    void parseBaseTable();
    void parseRelationshipGraph();
    void parseLayoutCatalog();
    void parseValueListCatalog();
    void parseScriptCatalog();
    void parseCustomFunctionCatalog();
    void parseCustomMenuSetCatalog();
    void parseCustomMenuCatalog();
    void parseThemeCatalog();

    std::vector<std::string> groupStack;
    std::ostringstream themeText;
    std::ostringstream themeCss;
    std::string baseTableName;
    std::string baseTableText;
    std::string numericFieldsText;
    std::string exportFieldsText;
    std::string currentLayoutName;
    std::string currentLayoutTable;
    std::vector<std::string> layoutsWithMenuSet;
    std::vector<int32_t> layoutMenuSetIds;
    std::vector<std::string> layoutMenuSetNames;
    std::string reportVersion;
    std::string creationTime;
    std::string creationDate;
    std::vector<int32_t> menuSetMenuIds;
    std::vector<int32_t> menuSetOwnerIds;
    uint32_t progressCount = 0;
    bool baseTableAlternate = false;
    int32_t objectDepth = 0;
    std::string objectText;

    // ---- Catalogue handlers: scripts, layouts and their objects, relationships, custom functions, value
    // ---- lists, base tables, custom menus and menu sets, themes (morvex/ddr_*.cpp) ----
    void parseScript();
    std::string renderInsertText();
    void parseLayout();
    void parseLayoutObject();
    void parseLayoutSubObject();
    void parseTabControl();
    void parseConditionalFormatting();
    std::string parseScriptTriggers();
    void writeValueLists(const std::vector<ValueListInfo>& lists);
    void parseField();
    void parseCustomMenuSet();
    void writeMenuFiles();
    std::string layoutListText(int32_t menuSetId) const;
    // Raises the shared nesting count of the layout-object handlers; throws past any real layout's depth.
    void enterLayoutNesting();

    std::vector<CustomMenuInfo> customMenus;
    std::vector<MenuSetInfo> menuSets;
    int32_t layoutNesting = 0;  // open recursive layout-object handlers
    // ---- end of the catalogue handlers' block ----

private:
    void parseBaseTableCatalog();
    void writeFileInfo();
};

// Trims every line and indents it: mode 1 every line by four spaces, mode 2 every line but the first.
std::string reindentLines(const std::string& text, int mode);
// The lines that are not empty, unchanged.
std::vector<std::string> splitNonEmptyLines(const std::string& text);
