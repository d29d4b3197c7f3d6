// The definition catalogues of an export split in-process, each against whole files: custom functions.
#include "save_as_xml_test_support.h"

#include <gtest/gtest.h>

using namespace morvex_saveasxml_test;

namespace {

class SaveAsXmlCatalogues : public SaveAsXmlExportTest {
protected:
    std::vector<std::string> filesIn(const std::string& folder) const {
        std::vector<std::string> files;
        for (const std::string& file : outputFiles())
            if (file.rfind(folder + "/", 0) == 0) files.push_back(file);
        return files;
    }
};

std::string customFunction(const std::string& name, const std::string& uuid, const std::string& parameters) {
    return "<CustomFunction id=\"1\" name=\"" + name + "\"><UUID modifications=\"2\">" + uuid +
           "</UUID><Display>" + name + "( x )</Display><ObjectList membercount=\"1\">" + parameters +
           "</ObjectList></CustomFunction>\n";
}

std::string parameter(const std::string& name) { return "<Parameter name=\"" + name + "\"/>"; }

std::string calc(const std::string& uuid, const std::string& textElement) {
    return "<CustomFunctionCalc><CustomFunctionReference id=\"1\" name=\"ignored\" UUID=\"" + uuid +
           "\"/><Calculation datatype=\"1\">" + textElement + "</Calculation></CustomFunctionCalc>\n";
}

std::string functionFile(const std::string& name, const std::vector<std::string>& parameters,
                         const std::string& calculationLines) {
    std::string text = rule + "// Custom Function: " + name + "\n// Parameters: \n";
    for (const std::string& p : parameters) text += "//     " + p + "\n";
    return text + rule + calculationLines + "\n" + rule + "\n";
}

TEST_F(SaveAsXmlCatalogues, CustomFunctionsJoinTheirCalculationsByUuid) {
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
    const std::string scripts = "<ScriptCatalog><Script name=\"Script\"><UUID>S1</UUID></Script></ScriptCatalog>\n";
    std::string console = split(exportXml(scripts + catalogue + calcs));
    EXPECT_NE(console.find(">>> Parsing Custom Functions Catalog\n"), std::string::npos);

    EXPECT_EQ(filesIn("CustomFunctions"),
              (std::vector<std::string>{"CustomFunctions/Clamp.txt", "CustomFunctions/Lines.txt",
                                        "CustomFunctions/New.txt", "CustomFunctions/NoText.txt",
                                        "CustomFunctions/Padded.txt", "CustomFunctions/a_b.txt",
                                        "CustomFunctions/a_b_1.txt"}));
    EXPECT_EQ(output("CustomFunctions/Clamp.txt"),
              rule + "// Custom Function: Clamp\n// Parameters: \n//     value\n//     low\n//     high\n" + rule +
                  "\tMin ( Max ( value ; low ) ; high )\n\n" + rule + "\n");
    EXPECT_EQ(output("CustomFunctions/a_b.txt"), functionFile("a/b", {}, "\t1\n"));
    EXPECT_EQ(output("CustomFunctions/a_b_1.txt"), functionFile("a?b", {"x"}, "\t2\n"));
    EXPECT_EQ(output("CustomFunctions/Padded.txt"), functionFile(" Padded ", {}, "\t3\n"));
    EXPECT_EQ(output("CustomFunctions/Lines.txt"),
              functionFile("Lines", {}, "\tLet ( [\n\t  x = 1 ;\n\t\n\t  y = 2 ] ; x )\n"));
    EXPECT_EQ(output("CustomFunctions/New.txt"), functionFile("New", {"n"}, "\t4\n"));
    EXPECT_EQ(output("CustomFunctions/NoText.txt"), functionFile("NoText", {}, ""));
}

TEST_F(SaveAsXmlCatalogues, CalculationsWithoutTheirCatalogueWriteNothing) {
    split(exportXml("<CalcsForCustomFunctions>" + calc("CF1", "<Text>1</Text>") + "</CalcsForCustomFunctions>"));
    EXPECT_TRUE(filesIn("CustomFunctions").empty());
}

}  // namespace
