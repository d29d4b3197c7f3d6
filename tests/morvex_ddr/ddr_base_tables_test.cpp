/*
 * Splits small base table catalogues and compares the text files written for them byte for byte.
 * The first test runs one table holding many kinds of field through the main listing and both
 * alternate folders, so the three results can be read against the same input. The second looks at
 * file naming: a missing name, characters that cannot stay in a file name, and two tables that end
 * up with the same one. The split helper runs first, and the file contents, file list and error
 * text are examined afterwards.
 */
#include "ddr_test_support.h"

#include <gtest/gtest.h>

using namespace morvex_ddr_test;

namespace {

// Adds nothing to its base; the separate name only groups the tests in the results.
class DdrBaseTables : public DdrCatalogueTest {};

// Some parts are here to be ignored: the field reference and the formula inside
// DisplayCalculation, the empty Validation, and field 99, which lies outside FieldCatalog. The
// bare Field element has no attributes at all and must still produce a line.
const char* const contactsTable = R"(<BaseTableCatalog>
<BaseTable id="129" name="Contacts" records="3"><FieldCatalog>
  <Field id="1" name="Name" dataType="Text" fieldType="Normal"><Comment>Full  name</Comment></Field>
  <Field id="2" name="Rate" dataType="Number" fieldType="Normal"><Storage global="True"/></Field>
  <Field id="3" name="Total" dataType="Number" fieldType="Calculated">
    <Calculation table="Contacts"><![CDATA[  Rate *
      2  ]]></Calculation>
    <DisplayCalculation><Chunk type="FieldRef"><Field name="Rate"/></Chunk><Calculation>hidden</Calculation></DisplayCalculation>
    <Storage global="False" storeCalculationResults="False"/>
  </Field>
  <Field id="4" name="Serial" dataType="Number" fieldType="Normal"><AutoEnter allowEditing="True" value="Serial">
    <Serial generate="OnCreation" increment="1" nextValue="17"/></AutoEnter></Field>
  <Field id="5" name="Kind" dataType="Text" fieldType="Normal"><AutoEnter value="ConstantData"><ConstantData>Customer</ConstantData></AutoEnter></Field>
  <Field id="6" name="Created" dataType="Timestamp" fieldType="Normal"><AutoEnter value="Calculation">
    <Calculation table="Contacts"><![CDATA[Get ( CurrentTimestamp )
   + 1]]></Calculation></AutoEnter></Field>
  <Field id="7" name="City" dataType="Text" fieldType="Normal"><AutoEnter value="Lookup"><Lookup><Table id="3" name="Zips"/>
    <Field table="Zips" id="2" name="City"/></Lookup></AutoEnter><Validation/><Storage global="True" storeCalculationResults="False"/></Field>
  <Field id="8" name="Sum" dataType="Number" fieldType="Summary"><SummaryInfo operation="Total" summarizeRepetition="All">
    <Field table="Contacts" id="2" name="Rate"/></SummaryInfo></Field>
  <Field id="9" name="Ser2" dataType="Number" fieldType="Normal"><AutoEnter value="Serial"><Serial generate="OnCommit"/></AutoEnter></Field>
  <Field/>
</FieldCatalog><Field id="99" name="Outside"/></BaseTable>
</BaseTableCatalog>)";

// Every kind of field line in the main file; with -b the numeric test lines and the export list too.
TEST_F(DdrBaseTables, FieldLinesAndTheAlternateFiles) {
    // With the last argument true the two alternate folders are written as well; the other test
    // leaves it out and gets neither.
    split(contactsTable, false, true);
    // A comment comes before its field line, with repeated spaces reduced to one. The formula of a
    // calculated field loses its indentation, while an auto-enter formula keeps it with one more
    // space: three spaces before + 1 become four. The next serial value 17 is masked, so a counter
    // that moves on does not change the file. Ser2 has only a generate attribute and gets no
    // serial number line. City is both Unstored and Global, in that order.
    EXPECT_EQ(output("BaseTables/basetable.Contacts.txt"),
              rule + "// Base Table: Contacts\n" + rule +
                  "# Full name\n"
                  "[1]\tName\t (Text, Normal )\n"
                  "[2]\tRate\t (Global, Number, Normal )\n"
                  "[3]\tTotal\t (Unstored, Number, Calculated ) := Rate *\n2\n"
                  "[4]\tSerial\t (Number, Normal )\n\t\tAutoenter value: Serial\n"
                  "\t\tSerial number: XXXXXX, increment: 1, Generate: OnCreation\n"
                  "[5]\tKind\t (Text, Normal )\n\t\tAutoenter value: ConstantData: Customer\n"
                  "[6]\tCreated\t (Timestamp, Normal )\n"
                  "\t\tAutoenter calculation. Context: Contacts, Calculation:= Get ( CurrentTimestamp )\n    + 1\n"
                  "\t\tAutoenter value: Calculation\n"
                  "[7]\tCity\t (Unstored, Global, Text, Normal )\n\t\tLookup from context: Zips, lookup-field: Zips::City\n"
                  "\t\tAutoenter value: Lookup\n"
                  "[8]\tSum\t (Number, Summary )\n\t\tSummary from: Rate, Rep: All, Operation: Total\n"
                  "[9]\tSer2\t (Number, Normal )\n\t\tAutoenter value: Serial\n"
                  "[]\t\t (,  )\n");
    const std::string notEmpty = " \xE2\x89\xA0 \"\"\n";
    // Selection goes by data type and not by field type, so the calculated Total and the summary
    // Sum are included. Five of the ten fields qualify; the field without attributes has no data
    // type and is left out.
    EXPECT_EQ(output("BaseTables_Num/basetable.Contacts.txt"),
              rule + "// Numeric fields only, Base Table: Contacts\n" + rule + "Rate = \"\"\t\t\tRate" + notEmpty +
                  "Total = \"\"\t\t\tTotal" + notEmpty + "Serial = \"\"\t\t\tSerial" + notEmpty +
                  "Sum = \"\"\t\t\tSum" + notEmpty + "Ser2 = \"\"\t\t\tSer2" + notEmpty);
    // One line per field with tabs between id, name, properties and table. The field without
    // attributes keeps its line with empty columns, so this list has ten lines like the main one.
    EXPECT_EQ(output("BaseTables_Exp/basetable.Contacts.txt"),
              rule + "// Base Table Export fields only, Base Table: Contacts\n" + rule +
                  "1\tName\tText, Normal\tContacts\n2\tRate\tGlobal, Number, Normal\tContacts\n"
                  "3\tTotal\tUnstored, Number, Calculated\tContacts\n4\tSerial\tNumber, Normal\tContacts\n"
                  "5\tKind\tText, Normal\tContacts\n6\tCreated\tTimestamp, Normal\tContacts\n"
                  "7\tCity\tUnstored, Global, Text, Normal\tContacts\n8\tSum\tNumber, Summary\tContacts\n"
                  "9\tSer2\tNumber, Normal\tContacts\n\t\t, \tContacts\n");
}

TEST_F(DdrBaseTables, NamelessAndNamesakeTablesWithoutTheAlternateFiles) {
    std::string console = split("<BaseTableCatalog><BaseTable/><BaseTable name=\"A?B\"/><BaseTable name=\"A_B\"/>"
                                "</BaseTableCatalog>",
                                true);
    // The missing name gives a single warning and does not stop the run: the table is still
    // written under a substitute name.
    EXPECT_EQ(errors, "\xE2\x9A\xA0\xEF\xB8\x8F Table missing name attribute\n");
    EXPECT_NE(console.find("\xE2\x86\x92 Table: UnnamedTable\n\xE2\x86\x92 Table: A?B\n"), std::string::npos);
    // The question mark becomes an underscore, so A?B takes basetable.A_B.txt first and the real
    // A_B, which comes later, gets the suffix _1. The exact list also shows that no alternate
    // folder was created.
    EXPECT_EQ(outputFiles(), (std::vector<std::string>{"BaseTables/basetable.A_B.txt", "BaseTables/basetable.A_B_1.txt",
                                                        "BaseTables/basetable.UnnamedTable.txt",
                                                        "FileInfo/FileVersionData.txt"}));
    // Only the file name is altered; the heading keeps the table's own name.
    EXPECT_EQ(output("BaseTables/basetable.A_B.txt"), rule + "// Base Table: A?B\n" + rule);
}

}  // namespace
