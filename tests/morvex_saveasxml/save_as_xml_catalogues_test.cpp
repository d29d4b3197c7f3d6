// The definition catalogues of an export split in-process, each against whole files: custom functions and
// value lists.
#include "save_as_xml_test_support.h"

#include <gtest/gtest.h>

using namespace morvex_saveasxml_test;

namespace {

// The tests put an export together from the string helpers below, split it and read the written
// files back.
class SaveAsXmlCatalogues : public SaveAsXmlExportTest {
protected:
    std::vector<std::string> filesIn(const std::string& folder) const {
        std::vector<std::string> files;
        // A match at position 0 makes this a prefix test, and the slash keeps out folders whose
        // names merely start the same way.
        for (const std::string& file : outputFiles())
            if (file.rfind(folder + "/", 0) == 0) files.push_back(file);
        return files;
    }
};

// The parameters come as ready XML. An empty uuid still leaves an empty UUID element, and the
// Display text must not show up in the output.
std::string customFunction(const std::string& name, const std::string& uuid, const std::string& parameters) {
    return "<CustomFunction id=\"1\" name=\"" + name + "\"><UUID modifications=\"2\">" + uuid +
           "</UUID><Display>" + name + "( x )</Display><ObjectList membercount=\"1\">" + parameters +
           "</ObjectList></CustomFunction>\n";
}

std::string parameter(const std::string& name) { return "<Parameter name=\"" + name + "\"/>"; }

// The reference always carries the name "ignored", so a calculation can find its function by UUID
// alone. An empty textElement gives a Calculation without Text.
std::string calc(const std::string& uuid, const std::string& textElement) {
    return "<CustomFunctionCalc><CustomFunctionReference id=\"1\" name=\"ignored\" UUID=\"" + uuid +
           "\"/><Calculation datatype=\"1\">" + textElement + "</Calculation></CustomFunctionCalc>\n";
}

// Builds the expected file. The caller passes the calculation lines complete, each with its
// leading tab and its line feed, or an empty string for a function without text.
std::string functionFile(const std::string& name, const std::vector<std::string>& parameters,
                         const std::string& calculationLines) {
    std::string text = rule + "// Custom Function: " + name + "\n// Parameters: \n";
    for (const std::string& p : parameters) text += "//     " + p + "\n";
    return text + rule + calculationLines + "\n" + rule + "\n";
}

TEST_F(SaveAsXmlCatalogues, CustomFunctionsJoinTheirCalculationsByUuid) {
    // Old and New share CF6, and the later one replaces the earlier, so Old gets no file. NoUuid
    // cannot be joined and gets none either. The names a/b and a?b both become a_b and must end up
    // in two files.
    const std::string catalogue =
        "<CustomFunctionsCatalog>\n" +
        customFunction("Clamp", "CF1", parameter("value") + parameter("low") + parameter("high")) +
        customFunction("a/b", "CF2", "") + customFunction("a?b", "CF3", parameter("x")) +
        customFunction(" Padded ", "CF4", "") + customFunction("Lines", "CF5", "") +
        customFunction("Old", "CF6", "") + customFunction("New", "CF6", parameter("n")) +
        customFunction("NoUuid", "", "") + customFunction("NoText", "CF7", "") +
        "</CustomFunctionsCatalog>\n";
    const std::string calcs =
        "<CalcsForCustomFunctions>\n" + calc("CF1", "<Text>Min ( Max ( value ; low ) ; high )</Text>") +
        calc("CF2", "<Text>1</Text>") + calc("CF3", "<Text>2</Text>") + calc("CF4", "<Text>3</Text>") +
        calc("CF5", "<Text>Let ( [&#10;  x = 1 ;&#10;&#10;  y = 2 ] ; x )</Text>") + calc("CF6", "<Text>4</Text>") +
        calc("", "<Text>5</Text>") + calc("S1", "<Text>6</Text>") + calc("unknown", "<Text>7</Text>") +
        calc("CF7", "") + "</CalcsForCustomFunctions>\n";
    // This makes S1 a UUID the export does contain, but for a script, so the calculation that
    // refers to it must not produce a custom function file.
    const std::string scripts = "<ScriptCatalog><Script name=\"Script\"><UUID>S1</UUID></Script></ScriptCatalog>\n";
    std::string console = split(exportXml(scripts + catalogue + calcs));
    EXPECT_NE(console.find(">>> Parsing Custom Functions Catalog\n"), std::string::npos);

    // The complete list also proves that the calculations with an empty, a foreign or an unknown
    // UUID wrote nothing. Upper-case names come first because the order is by bytes.
    EXPECT_EQ(filesIn("CustomFunctions"),
              (std::vector<std::string>{"CustomFunctions/Clamp.txt", "CustomFunctions/Lines.txt",
                                        "CustomFunctions/New.txt", "CustomFunctions/NoText.txt",
                                        "CustomFunctions/Padded.txt", "CustomFunctions/a_b.txt",
                                        "CustomFunctions/a_b_1.txt"}));
    // This file is spelled out in full, so that the layout functionFile builds for the others is
    // itself checked once.
    EXPECT_EQ(output("CustomFunctions/Clamp.txt"),
              rule + "// Custom Function: Clamp\n// Parameters: \n//     value\n//     low\n//     high\n" + rule +
                  "\tMin ( Max ( value ; low ) ; high )\n\n" + rule + "\n");
    EXPECT_EQ(output("CustomFunctions/a_b.txt"), functionFile("a/b", {}, "\t1\n"));
    EXPECT_EQ(output("CustomFunctions/a_b_1.txt"), functionFile("a?b", {"x"}, "\t2\n"));
    EXPECT_EQ(output("CustomFunctions/Padded.txt"), functionFile(" Padded ", {}, "\t3\n"));
    // Each line of the calculation gets its own leading tab, the empty line included.
    EXPECT_EQ(output("CustomFunctions/Lines.txt"),
              functionFile("Lines", {}, "\tLet ( [\n\t  x = 1 ;\n\t\n\t  y = 2 ] ; x )\n"));
    EXPECT_EQ(output("CustomFunctions/New.txt"), functionFile("New", {"n"}, "\t4\n"));
    // A calculation without Text still leads to a file, with only the blank line between its
    // rules.
    EXPECT_EQ(output("CustomFunctions/NoText.txt"), functionFile("NoText", {}, ""));
}

TEST_F(SaveAsXmlCatalogues, CalculationsWithoutTheirCatalogueWriteNothing) {
    split(exportXml("<CalcsForCustomFunctions>" + calc("CF1", "<Text>1</Text>") + "</CalcsForCustomFunctions>"));
    EXPECT_TRUE(filesIn("CustomFunctions").empty());
}

// An empty uuid leaves out the UUID element altogether, unlike in customFunction.
std::string valueList(const std::string& name, const std::string& uuid, const std::string& body) {
    return "<ValueList id=\"1\" name=\"" + name + "\">" + (uuid.empty() ? "" : "<UUID>" + uuid + "</UUID>") + body +
           "</ValueList>\n";
}

std::string source(const std::string& value) { return "<Source value=\"" + value + "\"/>"; }

// The element is PrimaryField or SecondaryField. An empty table leaves out the occurrence
// reference, which the splitter then writes as <Table Missing>.
std::string field(const std::string& element, const std::string& attributes, const std::string& table,
                  const std::string& name) {
    return "<" + element + " " + attributes + "><FieldReference id=\"1\" name=\"" + name + "\">" +
           (table.empty() ? "" : "<TableOccurrenceReference id=\"2\" name=\"" + table + "\"/>") +
           "</FieldReference></" + element + ">";
}

TEST_F(SaveAsXmlCatalogues, ValueListsFromBothCataloguesJoinedByUuid) {
    // The lists split their data between the two catalogues in different ways: Customers has its
    // fields only in the options, OptOnly has everything there, Both has one field in each, and
    // YesNo is complete without them. NoSource gets a source from neither and is left out of the
    // file.
    const std::string catalogue =
        "<ValueListCatalog membercount=\"10\">\n" + valueList("Customers", "V1", source("FromField")) +
        valueList("YesNo", "V2", source("Custom") + "<CustomValues><Text>Yes&#10;No</Text></CustomValues>") +
        valueList("Ext", "V3",
                  source("External") + "<ExternalValueList><ValueListReference name=\"Other\" UUID=\"X\"/>"
                                       "<DataSourceReference name=\"Remote\"/></ExternalValueList>") +
        valueList("NoSource", "V4", "") + valueList("yesno", "V5", source("Custom") + "<Text>a</Text>") +
        valueList("OptOnly", "V6", "") +
        valueList("Both", "V7", source("FromField") + field("PrimaryField", "show=\"True\" sort=\"True\"", "Both", "A")) +
        valueList("NoUuid", "", source("Custom") + "<Text>z</Text>") +
        valueList("Empty", "V8", source("FromField") + "<ShowRelated value=\"True\"/>") +
        valueList("Loose", "V9", source("FromField") + field("PrimaryField", "show=\"False\"", "", "Lost")) +
        "</ValueListCatalog>\n";
    auto options = [](const std::string& uuid, const std::string& body) {
        return "<ValueList><ValueListReference name=\"n\" UUID=\"" + uuid + "\"/>" + body + "</ValueList>\n";
    };
    const std::string optionsCatalogue =
        "<OptionsForValueLists>\n" +
        options("V1", source("FromField") + "<ShowRelated value=\"False\"/>" +
                          field("PrimaryField", "show=\"True\" sort=\"True\"", "Customers", "Name") +
                          field("SecondaryField", "", "Customers", "Id")) +
        options("V6", source("Custom") + "<Text>One&#10;Two</Text>") +
        options("V7", source("FromField") + "<ShowRelated value=\"True\"/>" +
                          field("SecondaryField", "show=\"true\" sort=\"true\"", "Both", "B")) +
        options("nope", source("Custom") + "<Text>never</Text>") +
        // a nested reference to another file's list passes over what follows it
        options("V2", "<ValueListReference UUID=\"elsewhere\"/><Text>never</Text>") + "</OptionsForValueLists>\n";
    std::string console = split(exportXml(catalogue + optionsCatalogue));
    // The counter runs over the ten lists of the first catalogue, and the options follow under a
    // heading of their own.
    EXPECT_NE(console.find(">>> Value List Catalog\n\r1\r2\r3\r4\r5\r6\r7\r8\r9\r10\r>>> Value List Catalog - Options\n"),
              std::string::npos);
    // Sorted and shown need the exact value True: the lower-case true of Both::B counts as unset
    // and gives Unsorted, Hidden, just as missing attributes do for Customers::Id. Both::A comes
    // from the catalogue and Both::B from the options, so joined fields add up in that order.
    // YesNo and yesno stay separate lists, a list without a UUID is still written, and Empty shows
    // only its type because it has no field, even though ShowRelated is True.
    EXPECT_EQ(output("ValueLists/ValueLists.txt"),
              rule + "// VALUE LISTS: Sales.fmp12\n" + rule +
                  "[Both]\tType: Field\n\tShow only related records from:\n\tShow records from:\n\tBoth::A ( Sorted )\n"
                  "\tBoth::B ( Unsorted, Hidden )\n\n"
                  "[Customers]\tType: Field\n\tShow records from:\n\tCustomers::Name ( Sorted )\n"
                  "\tCustomers::Id ( Unsorted, Hidden )\n\n"
                  "[Empty]\tType: Field\n\n"
                  "[Ext]\tType: External\tExt. name:Other From file: Remote\n\n"
                  "[Loose]\tType: Field\n\tShow records from:\n\t<Table Missing>:: ( Unsorted, Hidden )\n\n"
                  "[NoUuid]\tType: Custom\n\tValues:\n\tz\n\n"
                  "[OptOnly]\tType: Custom\n\tValues:\n\tOne\n\tTwo\n\n"
                  "[YesNo]\tType: Custom\n\tValues:\n\tYes\n\tNo\n\n"
                  "[yesno]\tType: Custom\n\tValues:\n\ta\n\n");
}

TEST_F(SaveAsXmlCatalogues, ValueListsWrittenOnceAndWithoutTheOptions) {
    const std::string lists = "<ValueListCatalog>" + valueList("L", "V1", source("Custom") + "<Text>1</Text>") +
                              "</ValueListCatalog>\n";
    const std::string expected = rule + "// VALUE LISTS: Sales.fmp12\n" + rule + "[L]\tType: Custom\n\tValues:\n\t1\n\n";
    split(exportXml(lists));
    // Without an options catalogue the file must still be written, from the first catalogue alone.
    EXPECT_EQ(output("ValueLists/ValueLists.txt"), expected);
    // the frame writes nothing more after the options wrote the file; a changed list after that stays unwritten
    split(exportXml(lists + "<OptionsForValueLists/>" +
                    "<OptionsForValueLists>" + valueList("", "", "<ValueListReference UUID=\"V1\"/><Text>2</Text>") +
                    "</OptionsForValueLists>"));
    EXPECT_EQ(output("ValueLists/ValueLists.txt"), expected);
    // The folder must hold just this file, so a second write under a numbered name would fail
    // here.
    EXPECT_EQ(filesIn("ValueLists"), std::vector<std::string>{"ValueLists/ValueLists.txt"});
}

}  // namespace
