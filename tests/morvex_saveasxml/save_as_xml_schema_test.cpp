// Base tables with their fields and the relationship graph of an export, each split in-process and compared
// as whole files.
#include "save_as_xml_test_support.h"

#include <gtest/gtest.h>

using namespace morvex_saveasxml_test;

namespace {

// Adds nothing to its base; the separate name only groups these tests. The members they rely on,
// split, output, outputFiles and solution among them, come from SaveAsXmlExportTest.
class SaveAsXmlSchema : public SaveAsXmlExportTest {};

// Values go into the XML unescaped, so a caller has to pass text that is already escaped, such as
// "Name &amp; Rate". An empty comment leaves the attribute out altogether, which is the case in
// which no "# ..." line is expected above the field.
std::string field(const std::string& id, const std::string& name, const std::string& fieldType,
                  const std::string& dataType, const std::string& body, const std::string& comment = "") {
    return "<Field id=\"" + id + "\" name=\"" + name + "\" fieldtype=\"" + fieldType + "\" datatype=\"" + dataType +
           "\"" + (comment.empty() ? "" : " comment=\"" + comment + "\"") + ">" + body + "</Field>\n";
}

// An empty table name drops the BaseTableReference instead of writing an empty one. The
// membercount stays 1 whatever is passed: contactsFields holds three fields and all three are
// expected in the output, so the attribute must not be taken as a limit.
std::string fieldCatalog(const std::string& table, const std::string& fields) {
    return "<FieldCatalog>" +
           (table.empty() ? "" : "<BaseTableReference id=\"1\" name=\"" + table + "\" UUID=\"B\"/>") +
           "<ObjectList membercount=\"1\">\n" + fields + "</ObjectList></FieldCatalog>\n";
}

// The id is 1 for every occurrence, so the tests can tell occurrences apart by name alone.
std::string tableReference(const std::string& name) {
    return "<TableOccurrenceReference id=\"1\" name=\"" + name + "\"/>";
}

// Covers a field comment, both spellings of the global flag and a calculation whose occurrence
// follows its Text. Only "True" yields the Global mark; "False" on Name leaves the type list at
// (Text, Normal ).
const std::string contactsFields =
    field("1", "Name", "Normal", "Text", "<Storage global=\"False\"/>", "Full name") +
    field("2", "Rate", "Normal", "Number", "<Storage global=\"True\"/>") +
    field("3", "Label", "Calculated", "Text",
          "<Calculation><Text>Name &amp; Rate</Text>" + tableReference("Contacts") + "</Calculation>");

// Every auto-enter kind, a formula of three lines, a calculation without context whose chunk form holds an
// occurrence, and a SerialNumber and a lower-case global outside of what counts.
const std::string invoiceFields =
    field("1", "Id", "Normal", "Number",
          "<AutoEnter type=\"SerialNumber\"><SerialNumber nextvalue=\"17\" increment=\"1\" generate=\"OnCreation\"/>"
          "</AutoEnter>") +
    field("2", "Status", "Normal", "Text",
          "<AutoEnter type=\"ConstantData\"><ConstantData>  Open  </ConstantData></AutoEnter>") +
    field("3", "CustomerName", "Normal", "Text",
          "<AutoEnter type=\"Looked_up\"><Lookup><Context>" + tableReference("Invoices") +
              "</Context><FieldReference id=\"2\" name=\"Name\">" + tableReference("Customers") +
              "</FieldReference></Lookup></AutoEnter>") +
    field("4", "Total", "Normal", "Number",
          "<AutoEnter type=\"Calculated\"><Calculation>" + tableReference("Invoices") +
              "<Text>Let ( [&#10;  x = 1 ] ;&#10;x )</Text></Calculation></AutoEnter>") +
    field("5", "Stamp", "Normal", "Timestamp", "<AutoEnter type=\"CreationTimestamp\"/>") +
    field("6", "Sum", "Calculated", "Number",
          "<Calculation><Text>1 + 2</Text><ChunkList><Chunk>" + tableReference("Chunked") +
              "</Chunk></ChunkList></Calculation>") +
    field("7", "Plain", "Normal", "Text", "<Storage global=\"true\"/><SerialNumber increment=\"9\"/>");

// Five field catalogues go in and four table files come out. NoList has no ObjectList and gives no
// file, while the catalogue without a reference gives one of its own.
TEST_F(SaveAsXmlSchema, BaseTablesOneFilePerTable) {
    // An empty element of the same name sits inside the catalogue. Its end must not upset the
    // reading of what follows, namely the field catalogues.
    const std::string tables = "<BaseTableCatalog><BaseTable id=\"1\" name=\"Contacts\"><UUID>B</UUID></BaseTable>"
                               "<BaseTableCatalog/></BaseTableCatalog>\n";
    const std::string fields = "<FieldsForTables>\n" + fieldCatalog("Contacts", contactsFields) +
                               fieldCatalog("Invoices", invoiceFields) +
                               // no reference: appended to the table before, written again under a numbered name
                               fieldCatalog("", field("8", "Late", "Normal", "Text", "")) +
                               fieldCatalog("A/B", "<Field/>") +
                               "<FieldCatalog><BaseTableReference name=\"NoList\"/></FieldCatalog>\n" +
                               "</FieldsForTables>\n";
    std::string console = split(exportXml(tables + fields));
    // The progress counter runs to 4 for five catalogues. "Files" directly after the last carriage
    // return shows that nothing else is printed between the counter and the summary line.
    EXPECT_NE(console.find(">>> Base Table Catalog - Tables\n>>> Base Table Catalog - Fields\n\r1\r2\r3\r4\rFiles"),
              std::string::npos) << console;

    const std::string header = rule + "// Base Table: ";
    // The comment goes on a line above its field. A field with a calculation ends in an empty
    // line, the other two in a single line break, and &amp; has to arrive as a plain ampersand.
    EXPECT_EQ(output("BaseTables/basetable.Contacts.txt"),
              header + "Contacts\n" + rule + "# Full name\n[1]\tName\t(Text, Normal )\n" +
                  "[2]\tRate\t(Global, Number, Normal )\n[3]\tLabel\t(Text, Calculated )(Context:Contacts) :=Name & Rate\n\n");
    // The next serial value 17 appears as XXXXXX, and the blanks around Open are trimmed. Each
    // further line of a formula is moved in by eight blanks on top of its own: "  x = 1 ] ;" has
    // two and is expected with ten. Sum shows no context because its only occurrence lies in the
    // ChunkList. Plain shows neither Global nor a serial number, since "true" is not "True" and
    // its SerialNumber stands outside an AutoEnter.
    const std::string invoices =
        header + "Invoices\n" + rule +
        "[1]\tId\t(Number, Normal )\n\t\tSerial number, next XXXXXX, Increments: 1, Generate on: OnCreation\n\n"
        "[2]\tStatus\t(Text, Normal )\n\t\tAutoenter value: Open\n"
        "[3]\tCustomerName\t(Text, Normal )\n\t\tLookup from Context: Invoices, Lookup field: Customers::Name\n\n"
        "[4]\tTotal\t(Number, Normal )\n\t\tAutoenter calculation. Context: Invoices, Calculation :=Let ( [\n"
        "          x = 1 ] ;\n        x )\n\n"
        "[5]\tStamp\t(Timestamp, Normal )\n\t\tAutoenter value: CreationTimestamp\n"
        "[6]\tSum\t(Number, Calculated ):=1 + 2\n\n"
        "[7]\tPlain\t(Text, Normal )\n";
    EXPECT_EQ(output("BaseTables/basetable.Invoices.txt"), invoices);
    // The numbered file holds the seven Invoices fields plus Late, while the first file stays at
    // seven. Reusing the text for the second file must therefore not change the one already
    // written.
    EXPECT_EQ(output("BaseTables/basetable.Invoices_1.txt"), invoices + "[8]\tLate\t(Text, Normal )\n");
    // The slash becomes an underscore in the file name only; the heading keeps A/B. A Field
    // without attributes still prints a line, with every separator in place and nothing between
    // them.
    EXPECT_EQ(output("BaseTables/basetable.A_B.txt"), header + "A/B\n" + rule + "[]\t\t(,  )\n");
    // The whole list is compared, so an additional file fails the test as surely as an absent one.
    // The order counts too: "Invoices.txt" precedes "Invoices_1.txt" because the dot sorts before
    // the underscore.
    EXPECT_EQ(outputFiles(), (std::vector<std::string>{"BaseTables/basetable.A_B.txt", "BaseTables/basetable.Contacts.txt",
                                                       "BaseTables/basetable.Invoices.txt",
                                                       "BaseTables/basetable.Invoices_1.txt",
                                                       "FileInfo/FileVersionData.txt"}));
}

// Here the field catalogue sits inside BaseTableCatalog instead of FieldsForTables, and its
// ObjectList is empty. It must give neither a table file nor a progress count.
TEST_F(SaveAsXmlSchema, BaseTableCatalogAloneWritesNothing) {
    std::string console = split(exportXml("<BaseTableCatalog><FieldCatalog><BaseTableReference name=\"T\"/><ObjectList>"
                                          "</ObjectList></FieldCatalog></BaseTableCatalog>"), true);
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"FileInfo/FileVersionData.txt"});
    EXPECT_EQ(console.find('\r'), std::string::npos);
}

// The reference named WRONG inside the notes is a trap: it comes after the real one and would
// replace it if nested references were read as well. Without a data source the reference is left
// out, and the File column is expected to show the export's own name, Sales.fmp12.
std::string occurrence(const std::string& name, const std::string& baseTable, const std::string& dataSource) {
    return "<TableOccurrence id=\"1\" name=\"" + name + "\"><BaseTableReference name=\"" + baseTable + "\"/>" +
           (dataSource.empty() ? "" : "<DataSourceReference name=\"" + dataSource + "\"/>") +
           "<TableOccurrenceNotes><BaseTableReference name=\"WRONG\"/></TableOccurrenceNotes></TableOccurrence>\n";
}

// The occurrence is nested in the field reference, so one side supplies both halves of a name such
// as Invoices::CustomerID.
std::string side(const std::string& element, const std::string& table, const std::string& name) {
    return "<" + element + "><FieldReference id=\"1\" name=\"" + name + "\">" + tableReference(table) +
           "</FieldReference></" + element + ">";
}

// Both sides are written as occurrence, two colons, field. The cut is made at the first colon and
// skips two characters: in "Invoices::CustomerID" the colon is at 8, so the halves are characters
// 0 to 7 and everything from 10 on. A side without the double colon would be cut in the wrong
// place.
std::string predicate(const std::string& type, const std::string& left, const std::string& right) {
    auto split = [](const std::string& field) {
        return std::make_pair(field.substr(0, field.find(':')), field.substr(field.find(':') + 2));
    };
    auto [lt, lf] = split(left);
    auto [rt, rf] = split(right);
    return "<JoinPredicate type=\"" + type + "\">" + side("LeftField", lt, lf) + side("RightField", rt, rf) +
           "</JoinPredicate>";
}

// An empty type leaves out the Sort element, which the expected text shows as Ascending. An empty
// table leaves the field without an occurrence, and such an entry is expected to be dropped: Lost
// appears in no list.
std::string sortSpecification(const std::string& type, const std::string& table, const std::string& name) {
    return "<SortSpecification>" + (type.empty() ? "" : "<Sort type=\"" + type + "\"/>") +
           "<FieldReference name=\"" + name + "\">" + (table.empty() ? "" : tableReference(table)) +
           "</FieldReference></SortSpecification>";
}

// The cascade arguments are raw attribute text, so a test can leave an attribute out or set it to
// False. The occurrence named Ignored in LeftTable must not reach the output; the names of the two
// sides come from the LeftField and RightField elements in the body.
std::string relationship(const std::string& leftCascade, const std::string& rightCascade, const std::string& body) {
    return "<Relationship id=\"1\"><LeftTable " + leftCascade + ">" + tableReference("Ignored") + "</LeftTable><RightTable " +
           rightCascade + "/>" + body + "</Relationship>\n";
}

TEST_F(SaveAsXmlSchema, RelationshipsUnderBothOccurrences) {
    // Customers and customers differ only in case and must stay two occurrences: the second is
    // listed without relationships. The occurrence with an empty name is not listed at all.
    const std::string occurrences = "<TableOccurrenceCatalog>\n" + occurrence("Invoices", "Invoices", "") +
                                    occurrence("Customers", "Contacts", "CRM") + occurrence("Lines", "Lines", "") +
                                    occurrence("customers", "Contacts", "") + occurrence("", "Nameless", "") +
                                    "</TableOccurrenceCatalog>\n";
    // The first relationship wraps its predicate in a JoinPredicateList and the second has its
    // predicates bare; both forms must be read. The cascades cover each mark: create alone gives
    // [CC], delete alone [CD], both [CC/CD], and "False" counts as not set.
    const std::string relationships =
        "<RelationshipCatalog>\n" +
        relationship("cascadeCreate=\"False\"", "cascadeCreate=\"True\" cascadeDelete=\"False\"",
                     "<JoinPredicateList>" + predicate("Equal", "Invoices::CustomerID", "Customers::ID") +
                         "</JoinPredicateList>" + sortSpecification("Ascending", "Customers", "Name")) +
        relationship("cascadeDelete=\"True\"", "cascadeCreate=\"True\" cascadeDelete=\"True\"",
                     predicate("GreaterOrEqual", "Invoices::ID", "Lines::InvoiceID") +
                         predicate("Fancy", "Invoices::Kind", "Lines::Kind") +
                         sortSpecification("Descending", "", "Lost") + sortSpecification("", "Lines", "Pos") +
                         sortSpecification("Descending", "Lines", "Pos")) +
        // sides without a predicate: listed under both occurrences, its sort list only on the left
        relationship("", "", side("LeftField", "Customers", "ID") + side("RightField", "Lines", "X") +
                                 sortSpecification("", "Lines", "Pos")) +
        relationship("", "", "") +  // no sides at all: under no occurrence
        "</RelationshipCatalog>\n";
    std::string console = split(exportXml(occurrences + relationships));
    EXPECT_NE(console.find(">>> Parsing Relationship catalog\nFiles"), std::string::npos) << console;
    // Each list is expected twice, under the left and under the right occurrence, with the same
    // text. The predicate keeps its left-to-right order even where the heading is turned round.
    const std::string customerLists =
        "\t\tPredicatelist:\n\t\tInvoices::CustomerID *Equal* Customers::ID\n\t\tSortlist:\n\t\tCustomers::Name (Ascending)\n";
    // GreaterOrEqual is translated to GreaterThanOrEqualTo, while the unknown type Fancy passes
    // through unchanged.
    const std::string lineLists =
        "\t\tPredicatelist:\n\t\tInvoices::ID *GreaterThanOrEqualTo* Lines::InvoiceID\n\t\tInvoices::Kind *Fancy* "
        "Lines::Kind\n\t\tSortlist:\n\t\tLines::Pos (Ascending)\n\t\tLines::Pos (Descending)\n";
    // Occurrences are sorted with capitals before small letters, hence customers last.
    // Relationships do not follow the order of the export either: under Lines, the one with
    // Customers comes before the one with Invoices although it is read later.
    EXPECT_EQ(output("Relationships/Relationships.txt"),
              rule + "// Relationships: Sales.fmp12\n// [CD] = Cascade Delete, [CC] = Cascade Create, [CC/CD] = both\n" +
                  rule +
                  "\nTable: Customers\tBaseTable: Contacts\tFile: CRM\n"
                  "\n\tRelationship: Customers >> Lines\n\t\tSortlist:\n\t\tLines::Pos (Ascending)\n"
                  "\n\tRelationship (right side): Customers [CC] << Invoices\n" + customerLists +
                  "\nTable: Invoices\tBaseTable: Invoices\tFile: Sales.fmp12\n"
                  "\n\tRelationship: Invoices >> Customers [CC]\n" + customerLists +
                  "\n\tRelationship: Invoices [CD] >> Lines [CC/CD]\n" + lineLists +
                  "\nTable: Lines\tBaseTable: Lines\tFile: Sales.fmp12\n"
                  "\n\tRelationship (right side): Lines << Customers\n"
                  "\n\tRelationship (right side): Lines [CC/CD] << Invoices [CD]\n" + lineLists +
                  "\nTable: customers\tBaseTable: Contacts\tFile: Sales.fmp12\n");
}

// The file is written even when the catalogue holds no relationship, and each occurrence then
// stands there with its heading line alone.
TEST_F(SaveAsXmlSchema, RelationshipCatalogueWithoutRelationships) {
    split("<FMSaveAsXML File=\"Sales.fmp12\"><TableOccurrenceCatalog>" + occurrence("A", "A", "") +
          "</TableOccurrenceCatalog><RelationshipCatalog></RelationshipCatalog></FMSaveAsXML>");
    EXPECT_EQ(output("Relationships/Relationships.txt"),
              rule + "// Relationships: Sales.fmp12\n// [CD] = Cascade Delete, [CC] = Cascade Create, [CC/CD] = both\n" +
                  rule + "\nTable: A\tBaseTable: A\tFile: Sales.fmp12\n");
}

}  // namespace

namespace {

// The one rule the two splitters' graphs differ in: the design report keeps the sort list of a relationship
// without predicates under its right occurrence as well.
TEST(RelationshipsText, SortListOnTheRightSideOfARelationshipWithoutPredicates) {
    // The tables are passed in the order B, A and expected as A, B, so the sorting is done by
    // relationshipsText and not left to its caller.
    const std::vector<TableOccurrenceInfo> tables{{"B", "B", "F"}, {"A", "A", "F"}};
    // The third value, the predicates, is empty, and the fourth is a sort list that is already
    // formatted and ends in its own line break.
    const std::vector<RelationshipInfo> relations{{"A", "B", "", "B::x (Ascending)\n", "", ""}};
    // The text ends with the heading of the right side, so the two variants can differ only in
    // what follows it.
    const std::string front = rule + "// Relationships: S\n// [CD] = Cascade Delete, [CC] = Cascade Create, "
                                     "[CC/CD] = both\n" + rule +
                              "\nTable: A\tBaseTable: A\tFile: F\n\n\tRelationship: A >> B\n\t\tSortlist:\n\t\t"
                              "B::x (Ascending)\n\nTable: B\tBaseTable: B\tFile: F\n\n\tRelationship (right side): B << A\n";
    // With true as the last argument the right side ends at its heading; with false the sort list
    // is repeated there.
    EXPECT_EQ(relationshipsText("S", tables, relations, true), front);
    EXPECT_EQ(relationshipsText("S", tables, relations, false), front + "\t\tSortlist:\n\t\tB::x (Ascending)\n");
}

}  // namespace
