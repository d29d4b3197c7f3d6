#pragma once
// The split context of one FileMaker "FMSaveAsXML" export: it owns the solution's output registry, pulls the
// export's events through its reader, writes FileInfo/FileVersionData.txt and hands each catalogue element to
// its handler. The export lists definitions first (script names and folders, layouts, custom functions) and
// their details later (script steps, calculations); what the first catalogues record about an object is kept
// in objectsByUuid for the later ones.
#include "morvex/catalogue_records.h"
#include "morvex/split_frame.h"

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// What the definition catalogues record about one object.
struct ObjectInfo {
    std::string uuid;
    int32_t kind = 0;  // objectKindScript, objectKindLayout, objectKindCustomFunction, objectKindParameter
    std::string name;
    std::string group;  // scripts: the enclosing folders joined with " / "
    std::string table;  // layouts: the layout's table occurrence
    std::vector<ObjectInfo> parameters;  // custom functions: one entry of kind 9 per parameter
};

constexpr int32_t objectKindScript = 1;  // scripts, script folders and folder ends
constexpr int32_t objectKindLayout = 3;
constexpr int32_t objectKindCustomFunction = 8;
constexpr int32_t objectKindParameter = 9;  // only inside a custom function's parameters

class SaveAsXmlSplitter : public SplitFrame {
public:
    bool parseSolution(const std::string& xmlPath, const std::string& targetPath, bool verbose,
                       bool baseTableAlternate, bool harvest);
    bool parseFile();

    // Shared by every handler. Each works on currentEvent; the readers consume the element it starts.
    void skipElement();
    // The reference lives as long as currentEvent's slot: copy it before reading on.
    const std::string& attribute(std::string_view name) const;
    std::string readElementText();
    void showProgress(bool reset);
    void registerObject(const ObjectInfo& object);
    const ObjectInfo* findObjectByUuid(const std::string& uuid) const;

    // Catalogue handlers: entered at the catalogue's start tag, they return after its end tag or at the end
    // of the stream. The frame's dispatch table (save_as_xml_splitter.cpp) lists every catalogue.
    bool parseScriptCatalog();
    bool parseStepsForScripts();
    bool parseValueListCatalog();
    bool parseOptionsForValueLists();
    bool parseCustomFunctionsCatalog();
    bool parseCalcsForCustomFunctions();
    bool parseLayoutCatalog();
    // Written at the end of the stream from what the catalogues collected.
    void writeMenuSets();
    void writeValueLists();

    // Base tables, the relationship graph, themes, custom menus and menu sets.
    bool parseBaseTableCatalog();
    bool parseFieldsForTables();
    bool parseTableOccurrenceCatalog();
    bool parseRelationshipCatalog();
    bool parseThemeCatalog();
    bool parseCustomMenuCatalog();
    void parseCustomMenuSetCatalog();
    void parseCustomMenuSet();

    // Script steps and the structured pieces of their parameters; each is entered at the start tag of the
    // element it renders and returns after that element's first end tag.
    std::string renderStep();
    std::string renderFieldReference();
    std::string renderCalculation();
    std::string renderFindRequests();
    std::string renderPathList();
    std::string renderImportOptions();
    std::string renderFieldMapping();
    std::string renderRelatedRecords();
    std::string renderWindowOptions();
    std::string renderStepParameters();
    std::string insertFileOptions();
    std::string insertFileOptionText();

    // Layouts: the parts of one layout and its objects, written into layoutBody. Each is entered at the start
    // tag of its element and returns after that element's end tag or at the end of the stream.
    bool parsePartsList();
    bool parseObjectList();
    bool parseLayoutObject();
    bool parseGroupedButton();
    std::string scriptTriggersText();
    std::string buttonActionText();
    std::string indentText() const;  // two spaces per Indentlevel
    static std::string layoutObjectTypeName(const std::string& type);
    // The layouts recorded with menuSetId (0: those whose menu-set reference names no set), under its heading.
    std::string layoutListForMenuSet(int32_t menuSetId) const;

    std::map<std::string, ObjectInfo> objectsByUuid;
    std::string currentLayoutTable;
    std::string baseTableText;
    std::string stepExtraText;  // lines below the step being rendered
    int32_t stepOptions = 0;    // the Options number of the last step read; never reset between steps
    std::string currentLayoutName;
    std::vector<ValueListInfo> valueLists;
    bool valueListsWritten = false;
    std::ostringstream layoutBody;
    std::ostringstream layoutHeader;
    int32_t Indentlevel = 0;
    std::string fileVersion;
    std::string fileTime;
    std::string fileDate;
    std::vector<std::string> scriptFolderStack;
    std::vector<std::string> tableOccurrenceNames;
    std::vector<std::string> tableOccurrenceBaseTables;
    std::vector<std::string> tableOccurrenceFiles;
    // One entry per layout with a custom menu set reference, in step: "<layout> ( <table> )", the set's id
    // and name. Filled by the layout catalogue, read by the menu-set files; never emptied.
    std::vector<std::string> layoutsWithMenuSet;
    std::vector<int32_t> layoutMenuSetIds;
    std::vector<std::string> layoutMenuSetNames;
    std::vector<CustomMenuInfo> customMenus;
    std::vector<MenuSetInfo> menuSets;
    std::vector<int32_t> menuSetMenuIds;
    int32_t progressCount = 0;
    std::map<int32_t, int32_t> panelLevels;

private:
    void writeFileInfo();
    // Appends the line of the PrimaryField or SecondaryField element that starts here to a field list.
    void appendValueListField(ValueListInfo& list);
    void writeScriptFile(const std::string& name, const std::string& uuid, const std::string& steps);
    // A layout reference as step texts show it: the quoted name and, for a known layout, its table occurrence.
    std::string layoutReferenceText();
};

// Base64 text to bytes: stops at the first '=', passes over any character outside the alphabet, drops a
// trailing group of fewer than eight bits.
std::string decodeBase64(const std::string& text);

// out += text without its leading and trailing white space.
void appendTrimmed(std::string& out, const std::string& text);
