/*
 * Covers the splitting of custom functions and value lists, and the number parsing helper.
 * Functions become one file each, with parameters and formula laid out line by line, while all
 * value lists share a single sorted file. The catalogue tests split a piece of XML and then
 * compare the output; the last test calls the helper directly with a table of texts and results.
 */
#include "ddr_test_support.h"

#include <gtest/gtest.h>

using namespace morvex_ddr_test;

namespace {

class DdrCustomFunctions : public DdrCatalogueTest {};

TEST_F(DdrCustomFunctions, ParametersFormulaAndNamesakeFiles) {
    // The second function has an empty parameter between two semicolons and a blank line in its
    // formula; the third has no parameters attribute and an empty formula.
    std::string console = split(R"(<CustomFunctionCatalog>
<CustomFunction id="1" name="Add" parameters="a;b"><Calculation><![CDATA[a + b]]></Calculation></CustomFunction>
<CustomFunction id="2" name="a/b" parameters=" a; b;;c"><Calculation><![CDATA[Let ( x = 1 ;

 x )]]></Calculation></CustomFunction>
<CustomFunction id="3" name="a_b"><Calculation/></CustomFunction>
</CustomFunctionCatalog>)");
    EXPECT_EQ(output("CustomFunctions/Add.txt"), rule + "// Custom Function: Add\n// Parameters: \n//     a\n//     b\n" +
                                                     rule + "\ta + b\n\n" + rule + "\n");
    // Parameters are cut at semicolons without trimming, so a and b keep their leading space, and
    // the empty one is dropped. Every formula line gets a tab, even the blank one.
    EXPECT_EQ(output("CustomFunctions/a_b.txt"), rule + "// Custom Function: a/b\n// Parameters: \n//      a\n"
                                                         "//      b\n//     c\n" +
                                                     rule + "\tLet ( x = 1 ;\n\t\n\t x )\n\n" + rule + "\n");
    // The slash in a/b was replaced by an underscore, so that function already holds a_b.txt and
    // this one gets a suffix.
    EXPECT_EQ(output("CustomFunctions/a_b_1.txt"),
              rule + "// Custom Function: a_b\n// Parameters: \n" + rule + "\n" + rule + "\n");
    EXPECT_NE(console.find(">>> Parsing Custom Functions Catalog\n\r1\r2\r3\r"), std::string::npos);
}

class DdrValueLists : public DdrCatalogueTest {};

// Lists in byte order of their names; a list of an unknown source is left out.
TEST_F(DdrValueLists, EverySourceInOneFile) {
    // List b has one text with a line break and list d has two separate texts; both must print the
    // same lines. The field inside the custom values of b is ignored.
    split(R"(<ValueListCatalog>
<ValueList id="1" name="b"><Source value="Custom"/>
  <CustomValues><Text>Yes
No</Text><Field table="X" name="Ignored"/></CustomValues></ValueList>
<ValueList id="2" name="B"><Source value="Field"/><ShowRelated value="True"/>
  <PrimaryField sort="True" show="True"><Field table="Customers" name="Name"/></PrimaryField>
  <SecondaryField sort="False" show="False"><Field table="Customers" name="Id"/></SecondaryField></ValueList>
<ValueList id="3" name="a"><Source value="External"/>
  <External><FileReference name="Other"/><ValueList name="Remote"/></External></ValueList>
<ValueList id="4" name="C"><Source value="Field"/><ShowRelated value="False"/><Field name="NoTable"/></ValueList>
<ValueList id="5" name="Z"><Source value="Odd"/></ValueList>
<ValueList id="6" name="d"><Source value="Custom"/><CustomValues><Text>Yes</Text><Text>No</Text></CustomValues></ValueList>
</ValueListCatalog>)");
    // Capitals sort before small letters, giving B, C, a, b, d, whatever the order in the report.
    // List C has no table, sort or show attribute, so its line starts with bare colons and ends as
    // unsorted and hidden.
    EXPECT_EQ(output("ValueLists/ValueLists.txt"),
              rule + "// VALUE LISTS: Sales.fmp12\n" + rule +
                  "[B]\tType: Field\n\tShow only related records from:\n\tCustomers::Name ( Sorted )\n"
                  "\tCustomers::Id ( Unsorted, Hidden )\n\n"
                  "[C]\tType: Field\n\tShow records from:\n\t::NoTable ( Unsorted, Hidden )\n\n"
                  "[a]\tType: External\tExt. name:Remote From file: Other\n\n"
                  "[b]\tType: Custom\n\tValues:\n\tYes\n\tNo\n\n"
                  "[d]\tType: Custom\n\tValues:\n\tYes\n\tNo\n\n");
}

TEST_F(DdrValueLists, EmptyCatalogueStillWritesTheHeaderAndATruncatedOneNothing) {
    split("<ValueListCatalog/>");
    EXPECT_EQ(output("ValueLists/ValueLists.txt"), rule + "// VALUE LISTS: Sales.fmp12\n" + rule);
    // The text stops inside a list, so the catalogue's end is never reached.
    morvex_test::writeFile(dir / "Cut_fmp12.xml", "<FMPReport><File name=\"Cut\"><ValueListCatalog><ValueList name=\"x\">");
    morvex_test::CapturedStreams streams;
    DdrSplitter context;
    EXPECT_THROW(context.parseSolution((dir / "Cut_fmp12.xml").string(), (dir / "cut").string(), false, false, false),
                 std::runtime_error);
    // The lists read before the error must not be left on disk as a partial file; not even the
    // folder exists.
    EXPECT_FALSE(std::filesystem::exists(dir / "cut" / "ValueLists"));
}

// Leading blanks and a sign are accepted and reading stops at the first other character, so "
// -7x" gives -7. Text without digits gives 0, and values out of range stop at the nearest limit of
// the type. The lowest one is written as a subtraction because 2147483648 does not fit in a 32-bit
// int.
TEST(DdrNumbers, LeadingDecimalInt32) {
    struct Case {
        std::string text;
        int32_t value;
    } cases[] = {{"12", 12}, {"  -7x", -7}, {"+3", 3}, {"x", 0}, {"", 0}, {"99999999999", 2147483647},
                 {"-99999999999", -2147483647 - 1}, {"\t\n42", 42}};
    for (const Case& c : cases) EXPECT_EQ(leadingDecimalInt32(c.text), c.value) << c.text;
}

}  // namespace
