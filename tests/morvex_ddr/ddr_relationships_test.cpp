/*
 * Runs relationship graphs through the splitter and compares Relationships.txt with its full
 * expected text. That file is arranged by table occurrence, so a relationship appears under both
 * of its tables with the same predicate and sort lists; the expected lists are therefore built
 * once and used for both places. The cascade flag text is also tested on its own.
 */
#include "ddr_test_support.h"

#include <gtest/gtest.h>

using namespace morvex_ddr_test;

namespace {

class DdrRelationships : public DdrCatalogueTest {};

// Customers comes last in the table list but first in the file, and invoices differs from Invoices
// by case alone, so it must get none of its relationships. The Ghost names match no listed table,
// which keeps that relationship out of the file.
const char* const graph = R"(<RelationshipGraph>
<TableList>
  <Table id="1" name="Invoices" baseTable="Invoices" baseTableId="129"/>
  <Table id="3" name="invoices" baseTable="x"/>
  <Table id="2" name="Customers" baseTable="Contacts"><FileReference id="1" name="CRM"/></Table>
</TableList>
<RelationshipList>
  <Relationship id="2">
    <LeftTable cascadeCreate="False" cascadeDelete="True" name="Invoices"/>
    <RightTable cascadeCreate="True" cascadeDelete="True" name="Invoices">
      <SortList Maintain="False" value="False"><Sort type="Descending"><Field table="Invoices" name="Date"/></Sort></SortList>
    </RightTable>
    <JoinPredicateList>
      <JoinPredicate type="GreaterThan"><LeftField><Field table="Invoices" name="A"/></LeftField><RightField><Field table="Invoices" name="B"/></RightField></JoinPredicate>
      <JoinPredicate type="Equal"><LeftField><Field table="Invoices" name="C"/></LeftField><RightField><Field table="Invoices" name="D"/></RightField></JoinPredicate>
    </JoinPredicateList>
  </Relationship>
  <Relationship id="1">
    <LeftTable cascadeCreate="False" cascadeDelete="False" name="Invoices"/>
    <RightTable cascadeCreate="True" cascadeDelete="False" name="Customers">
      <SortList Maintain="False" value="True">
        <Sort type="Ascending"><Field table="Customers" id="2" name="Name"/></Sort>
        <Sort><Field table="Customers" name="Untyped"/></Sort>
      </SortList>
    </RightTable>
    <JoinPredicateList><JoinPredicate type="Equal"><LeftField><Field table="Invoices" name="CustomerID"/></LeftField><RightField><Field table="Customers" name="ID"/></RightField></JoinPredicate></JoinPredicateList>
  </Relationship>
  <Relationship id="3"><LeftTable name="Ghost"/><RightTable name="Ghost2"/></Relationship>
</RelationshipList>
</RelationshipGraph>)";

// Occurrences in byte order (upper case first), each with the relationships that start and that end there.
TEST_F(DdrRelationships, OccurrencesWithBothSidesOfEveryRelationship) {
    std::string console = split(graph);
    // The Sort without a type is left out, so Untyped must not appear.
    const std::string customersLists = "\t\tPredicatelist:\n\t\tInvoices::CustomerID *Equal* Customers::ID\n"
                                       "\t\tSortlist:\n\t\tCustomers::Name (Ascending)\n";
    // There is no sort list here although the report holds one, because its value attribute is
    // False.
    const std::string selfLists =
        "\t\tPredicatelist:\n\t\tInvoices::A *GreaterThan* Invoices::B\n\t\tInvoices::C *Equal* Invoices::D\n";
    // The self-relationship appears twice under Invoices, first from its left side, then from its
    // right with the tables and their flags swapped: [CD] belongs to the left table, [CC/CD] to
    // the right one. The relationship with id 1 comes before it, although the report gives id 2
    // first.
    EXPECT_EQ(output("Relationships/Relationships.txt"),
              rule + "// Relationships: Sales.fmp12\n// [CD] = Cascade Delete, [CC] = Cascade Create, [CC/CD] = both\n" +
                  rule +
                  "\nTable: Customers\tBaseTable: Contacts\tFile: CRM\n"
                  "\n\tRelationship (right side): Customers [CC] << Invoices\n" + customersLists +
                  "\nTable: Invoices\tBaseTable: Invoices\tFile: Sales.fmp12\n"
                  "\n\tRelationship: Invoices >> Customers [CC]\n" + customersLists +
                  "\n\tRelationship: Invoices [CD] >> Invoices [CC/CD]\n" + selfLists +
                  "\n\tRelationship (right side): Invoices [CC/CD] << Invoices [CD]\n" + selfLists +
                  "\nTable: invoices\tBaseTable: x\tFile: Sales.fmp12\n");
    // Three tables and three relationships share one counter, and the relationship between the
    // Ghost tables is counted too.
    EXPECT_NE(console.find(">>> Parsing Relationship graph\n\r1\r2\r3\r4\r5\r6\r"), std::string::npos);
}

TEST_F(DdrRelationships, GraphWithoutRelationships) {
    split("<RelationshipGraph><TableList><Table name=\"A\" baseTable=\"B\"/></TableList></RelationshipGraph>");
    // The file is written even without a relationship, and a table without a FileReference shows
    // the report's own file name.
    EXPECT_EQ(output("Relationships/Relationships.txt"),
              rule + "// Relationships: Sales.fmp12\n// [CD] = Cascade Delete, [CC] = Cascade Create, [CC/CD] = both\n" +
                  rule + "\nTable: A\tBaseTable: B\tFile: Sales.fmp12\n");
}

TEST(DdrRelationshipTexts, CascadeFlags) {
    // The first argument is create, the second delete. The text brings its own leading space, so
    // that it can directly follow a table name.
    EXPECT_EQ(cascadeFlagsText(false, false), "");
    EXPECT_EQ(cascadeFlagsText(true, false), " [CC]");
    EXPECT_EQ(cascadeFlagsText(false, true), " [CD]");
    EXPECT_EQ(cascadeFlagsText(true, true), " [CC/CD]");
}

}  // namespace
