/*
 * Splits theme catalogues and checks the pair of files written for each theme: a text file that
 * lists its styles and a CSS file with their contents. Both take their name from the theme's
 * cleaned name, which normally names their folder too, so the tests also cover names that are no
 * usable folder names.
 */
#include "ddr_test_support.h"

#include <gtest/gtest.h>

using namespace morvex_ddr_test;

namespace {

class DdrThemes : public DdrCatalogueTest {};

TEST_F(DdrThemes, DescriptionAndCssPerTheme) {
    std::string console = split(R"(<ThemeCatalog>
<Theme name=" Apex/Blue? " Group="Apex" internalName="com.filemaker.theme.apex_blue">
  <CustomStyles>
    <Style name="Heading"><![CDATA[  .heading { color: red; }
  .heading:hover { }  ]]></Style>
    <Style name="Heading">.heading2 {}</Style>
    <Style name="Empty"/>
  </CustomStyles>
  <DefaultStyles><![CDATA[body { }]]></DefaultStyles>
</Theme>
<Theme name="Plain"/>
</ThemeCatalog>)");
    // Heading occurs twice in the report but is listed once, while the CSS file keeps both blocks.
    // The file name is trimmed and has / and ? replaced, but the header shows the name as given.
    // The short rule below Custom styles has a no-break space after its slashes.
    EXPECT_EQ(output("ThemeCatalog/Apex_Blue_/Apex_Blue_.txt"),
              shortRule + "// Theme:  Apex/Blue? , Group: Apex, Internal name: com.filemaker.theme.apex_blue\n"
                          "// CSS: Apex_Blue_.css\n" +
                  shortRule + "Custom styles\n//\xC2\xA0" + std::string(22, '-') +
                  "\nHeading\nEmpty\nDefault styles (See the CSS)\n");
    EXPECT_EQ(output("ThemeCatalog/Apex_Blue_/Apex_Blue_.css"),
              "\n/* Style: Heading */\n.heading { color: red; }\n  .heading:hover { }\n"
              "\n/* Style: Heading */\n.heading2 {}\n"
              "\n/* Style: Empty */\n\n"
              "\n/* Default Styles */\nbody { }\n");
    EXPECT_EQ(output("ThemeCatalog/Plain/Plain.txt"),
              shortRule + "// Theme: Plain, Group: , Internal name: \n// CSS: Plain.css\n" + shortRule);
    // A theme without styles still gets its CSS file, since a file that is not there would read as
    // "<missing>" and not as empty text.
    EXPECT_EQ(output("ThemeCatalog/Plain/Plain.css"), "");
    EXPECT_NE(console.find(">>> Parsing Theme Catalog\n\r"), std::string::npos);
}

// Theme names that would climb out of ThemeCatalog get a folder of underscores; a nameless theme's files lie
// in ThemeCatalog itself, named "_" so that they are not hidden.
TEST_F(DdrThemes, DotNamesStayInsideTheCatalogueFolder) {
    split("<ThemeCatalog><Theme name=\"..\"/><Theme name=\" . \"/><Theme name=\"\"/></ThemeCatalog>");
    EXPECT_EQ(errors, "");
    EXPECT_EQ(outputFiles(), (std::vector<std::string>{"FileInfo/FileVersionData.txt", "ThemeCatalog/_.css",
                                                        "ThemeCatalog/_.txt", "ThemeCatalog/_/_.css",
                                                        "ThemeCatalog/_/_.txt", "ThemeCatalog/__/__.css",
                                                        "ThemeCatalog/__/__.txt"}));
    EXPECT_EQ(output("ThemeCatalog/__/__.txt"),
              shortRule + "// Theme: .., Group: , Internal name: \n// CSS: __.css\n" + shortRule);
    // The list above holds paths inside the solution folder, so the folder above it needs its own
    // check.
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "__.css"));
}

}  // namespace
