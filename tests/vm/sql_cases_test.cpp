// The FileMaker SQL cases on the machine with a host that answers from a table: what the host is sent, a
// damaged package's debug record, and the query table that Shutdown empties.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiled_program.h"
#include "net/file_sql.h"
#include "vm/host_services.h"
#include "vm/runtime_tables.h"

namespace {

// Records each statement and answers with the same two rows whatever was asked, so a test can
// check the text sent and the shaping of the result separately.
class SqlHost : public HostServices {
public:
    std::vector<std::string> statements;
    std::string evaluate(const void*, const std::string&) override { return "?"; }
    HostAnswer evaluateData(const void*, const std::string&) override { return {}; }
    std::unique_ptr<HostContainer> newContainer() override { return nullptr; }
    int executeFileSql(const void*, const std::string& statement, const std::string& fileName,
                       FileSqlRows& rows) override {
        EXPECT_EQ(fileName, "");
        statements.push_back(statement);
        rows.appendRow({"1", "a"});
        rows.appendRow({"2", "b"});
        return 0;
    }
};

class SqlCases : public MachineTest {
protected:
    SqlHost host;
    void SetUp() override {
        MachineTest::SetUp();
        // hostServices points into the fixture itself, so TearDown must clear it before the
        // fixture is destroyed.
        hostServices = &host;
    }
    void TearDown() override {
        hostServices = nullptr;
        // Queries a test leaves open live outside the fixture; closing them keeps them out of the
        // next test's handles and counts.
        closeAllFileSqlQueries();
        MachineTest::TearDown();
    }
};

// pick names its local in another case (:WHO for who), and keep returns a query handle that it
// never closes.
const char* const source = R"zev(package sqlcases;
function pick(int id)
  string who;
  who = "it's";
  return executesql("SELECT n, s FROM t WHERE id = :id AND s = :WHO", "|", ",");
end
function keep()
  return sql_query("SELECT n, s FROM t");
end
)zev";

TEST_F(SqlCases, StatementsReachTheHostWithTheirPlaceholdersFilled) {
    const int32_t p = compileAndPlace(source);
    // Rows are joined with "|" and columns with ",". The integer goes into the statement bare,
    // while the string is quoted and its apostrophe doubled, so it's becomes 'it''s'.
    EXPECT_EQ(callPlaced(p, "pick", {intValue(42)}).text, "1,a|2,b");
    EXPECT_EQ(host.statements, (std::vector<std::string>{"SELECT n, s FROM t WHERE id = 42 AND s = 'it''s'"}));
    hostServices = nullptr;
    const std::string refused = callPlaced(p, "keep").text;
    EXPECT_EQ(refused.rfind("ERROR - Exception: Instruction SQL_EXECUTE is not available in this build(pc:", 0), 0u)
        << refused;
}

// A debug record whose slot lies outside the running frame is refused, never read.
TEST_F(SqlCases, ARecordOutsideTheFrameIsRefused) {
    const int32_t p = compileAndPlace(source);
    // Points at the literal inside the loaded package, so each rewrite below damages the placed
    // code that the next call runs.
    std::string* record = nullptr;
    for (std::string& text : loadedPackages[p].stringLiterals)
        if (text.rfind("loc170@/pick/who/", 0) == 0) record = &text;
    ASSERT_NE(record, nullptr);
    // One slot past the frame, one below it, and the largest int32_t, where adding anything would
    // overflow.
    for (const char* slot : {"7", "-1", "2147483647"}) {
        *record = std::string("loc170@/pick/who/") + slot + "/3\n";
        const RuntimeValue result = callPlaced(p, "pick", {intValue(1)});
        EXPECT_EQ(result.text.rfind("ERROR - Exception: ERROR: SQL placeholder :WHO: Loocup on variable formatting "
                                    "wrong " + *record, 0),
                  0u)
            << result.text;
    }
    // The refusal comes while placeholders are being filled, before the host is called.
    EXPECT_TRUE(host.statements.empty());
}

// One instruction on a kept query's handle: the handle is tested before the mode.
RuntimeValue runOnHandle(int opcode, int mode, int32_t handle) {
    // The handle is passed as the function's argument, so it is already on the stack when the
    // single instruction runs.
    PackageBuilder builder("modes");
    builder.beginFunction("f", {});
    builder.emit(opcode, {mode});
    builder.emit(OP_RETURN);
    return runInstalled(placePackage(builder), 0, {intValue(handle)});
}

TEST_F(SqlCases, ModesAreCheckedAfterTheHandle) {
    const int32_t p = compileAndPlace(source);
    // The table needs handle 0 open: mode 2 on it gives the mode message, while the same mode on
    // unopened handle 1 gives the handle message.
    ASSERT_EQ(callPlaced(p, "keep").intValue, 0);
    struct Case {
        int opcode;
        int mode;
        int32_t handle;
        const char* message;
    } cases[] = {
        {OP_SQL_GETPAR, 2, 0, "SQL getpar invalid mode:2"},
        {OP_SQL_SETPAR, 1, 0, "SQL getpar invalid mode:1"},
        {OP_SQL_GETPAR, 2, 1, "SQL ident id is not valid:1"},
        {OP_MYSQL_SETPAR, 1, 99, "mySQL ident id is not valid:99"},
        {OP_MYSQL_GETPAR, 2, 99, "MySQL connection id is not valid:99"},
        {OP_MYSQL_GETPAR, 2, 16999, "Result-set index out of range:16999"},
        {OP_MYSQL_GETROW, 0, 15999, "Invalid result-set ID:15999"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runOnHandle(c.opcode, c.mode, c.handle).text, std::string("ERROR - Exception: ") + c.message);
    EXPECT_EQ(runOnHandle(OP_SQL_GETPAR, 1, 0).intValue, 2);
    // Mode 0 closes the query, as the count of 0 below shows, so it has to follow the getpar on
    // the same handle.
    EXPECT_EQ(runOnHandle(OP_SQL_SETPAR, 0, 0).intValue, 0);
    EXPECT_EQ(openFileSqlQueryCount(), 0u);
}

TEST_F(SqlCases, ShutdownClosesTheKeptQueries) {
    const int32_t p = compileAndPlace(source);
    EXPECT_EQ(callPlaced(p, "keep").intValue, 0);
    EXPECT_EQ(callPlaced(p, "keep").intValue, 1);
    EXPECT_EQ(openFileSqlQueryCount(), 2u);
    clearRuntimeTables();
    EXPECT_EQ(openFileSqlQueryCount(), 0u);
    // The placed package survives the clearing, and handle numbering starts again at 0.
    EXPECT_EQ(callPlaced(p, "keep").intValue, 0);
}

}  // namespace
