// The host side: registry, calls with count checks, start-script queue, text forms under the profiles, SQL.
#include "fmsdk_test_support.h"

#include <vector>

namespace {

using Host = FreshHost;

// Shared by all functions registered through registerNamed, so a test sets it to 0 before each
// call it wants to count.
int callbackCalls = 0;
// Leaves the result untouched and reports success, so a test sees from the count alone whether the
// host got as far as the callback.
FMErrorCode countingCallback(int16_t, const FMExprEnv*, const FMDataVect*, FMData*) {
  ++callbackCalls;
  return 0;
}

// Registers under one fixed plugin id with countingCallback behind it. The plugin id is deleted on
// success and on refusal alike, because the fixture's TearDown fails on any object still alive.
FMErrorCode registerNamed(int16_t id, const std::string& name, int16_t minimum = 0, int16_t maximum = 0) {
  FMErrorSlot err;
  FMQuadChar* plugin = FM_QuadChar_Constructor2('Q', 'Z', 'R', 'T', err);
  TextObject text(name), prototype(name + "( x )");
  FMErrorCode code = FM_ExprEnv_RegisterExternalFunction(plugin, id, text.text, prototype.text, minimum, maximum,
                                                         0xFF01, countingCallback, err);
  FM_QuadChar_Delete(plugin, err);
  return code;
}

// Uses the same four characters as registerNamed; the function is addressed by plugin id and
// number together, so the two helpers must agree on them.
FMErrorCode unregister(int16_t id) {
  FMErrorSlot err;
  FMQuadChar* plugin = FM_QuadChar_Constructor2('Q', 'Z', 'R', 'T', err);
  FMErrorCode code = FM_ExprEnv_UnRegisterExternalFunction(plugin, id, err);
  FM_QuadChar_Delete(plugin, err);
  return code;
}

// The order matters: each refused attempt is followed by one that reuses its id or name in a
// permitted way, which shows that a refusal leaves nothing behind in the registry.
TEST_F(Host, RegistryRefusesADuplicateIdOrName) {
  EXPECT_EQ(registerNamed(1, "ZEV_run"), 0);
  EXPECT_NE(registerNamed(1, "Other"), 0);
  EXPECT_NE(registerNamed(2, "zev_RUN"), 0);  // names compare without regard to case
  // Id 2 was refused a moment ago because of its name, and the name Other because of its id;
  // together they are still free.
  EXPECT_EQ(registerNamed(2, "Other"), 0);
  ASSERT_EQ(fmhost::registeredFunctions().size(), 2u);
  EXPECT_EQ(fmhost::registeredFunctions()[0].prototype, "ZEV_run( x )");

  EXPECT_EQ(unregister(1), 0);
  // A second removal of the same id must report an error and not pass silently.
  EXPECT_NE(unregister(1), 0);
  EXPECT_EQ(registerNamed(3, "ZEV_run"), 0);  // free again

  fmhost::setRefusedFunctionId(7);
  EXPECT_NE(registerNamed(7, "Seven"), 0);
  auto log = fmhost::registryLog();
  ASSERT_FALSE(log.empty());
  // The refused attempt is logged as well, as the last entry and with its error code, so the log
  // holds more than the functions that got in.
  EXPECT_TRUE(log.back().registration);
  EXPECT_EQ(log.back().id, 7);
  EXPECT_NE(log.back().code, 0);
}

TEST_F(Host, CallbacksRunOnlyWhenTheParameterCountFits) {
  ASSERT_EQ(registerNamed(1, "Two_To_Three", 2, 3), 0);
  // A maximum of -1 sets no upper bound: nine parameters pass, while none at all still falls below
  // the minimum of 1.
  ASSERT_EQ(registerNamed(2, "AnyFromOne", 1, -1), 0);
  FMErrorSlot err;
  FMDataVect* parameters = FM_DataVect_Constructor1(err);
  DataObject item, result;
  struct Case {
    const char* name;
    int count;
    bool runs;
  } cases[] = {{"Two_To_Three", 1, false}, {"Two_To_Three", 2, true}, {"two_to_three", 3, true},
               {"Two_To_Three", 4, false}, {"AnyFromOne", 0, false},  {"AnyFromOne", 9, true}};
  for (const auto& c : cases) {
    FM_DataVect_Clear(parameters, err);
    // The same empty item is pushed again and again, since the check looks at the number of
    // parameters and not at what they hold.
    for (int i = 0; i < c.count; ++i) FM_DataVect_PushBack(parameters, item.data, err);
    callbackCalls = 0;
    if (c.runs) {
      EXPECT_EQ(fmhost::callFunction(c.name, parameters, result.data), 0);
      EXPECT_EQ(callbackCalls, 1) << c.name << " " << c.count;
    } else {
      // A wrong count is thrown as HostError and not returned as a code, and the counter staying
      // at 0 shows that the callback was not entered.
      EXPECT_THROW(fmhost::callFunction(c.name, parameters, result.data), fmhost::HostError);
      EXPECT_EQ(callbackCalls, 0) << c.name << " " << c.count;
    }
  }
  // An unknown name is reported in the same way as a wrong count.
  EXPECT_THROW(fmhost::callFunction("Missing", parameters, result.data), fmhost::HostError);
  FM_DataVect_Delete(parameters, err);
}

TEST_F(Host, StartedScriptsAreQueued) {
  TextObject file(""), script("Dropped Files");
  DataObject parameter;
  TextObject value("/tmp/a.txt");
  FMErrorSlot err;
  FM_Data_SetAsText(parameter.data, value.text, nullptr, kFMTypeText, err);
  EXPECT_EQ(fmhost::startScript(file.text, script.text, 3, parameter.data), 0);
  // A null parameter is allowed and is recorded as no parameter, which is distinct from an empty
  // one.
  EXPECT_EQ(fmhost::startScript(file.text, script.text, 0, nullptr), 0);
  auto scripts = fmhost::startedScripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0].scriptName, "Dropped Files");
  EXPECT_EQ(scripts[0].control, 3);
  EXPECT_EQ(scripts[0].parameterText, "/tmp/a.txt");
  EXPECT_FALSE(scripts[1].hasParameter);
}

TEST_F(Host, TextFormsFollowTheProfile) {
  FMErrorSlot err;
  DataObject number, date, stamp;
  FMFixPt* value = FM_FixPt_Constructor1(0, 16, err);
  FM_FixPt_AssignDouble(value, 1.5, err);
  FM_Data_SetAsNumber(number.data, value, kFMTypeNumber, err);
  FMDateTime* dt = FM_DateTime_Constructor1(err);
  // Takes month, day, year, so this is 11 December 2019. Both numbers are valid months, so a
  // mix-up of day and month would not fail by itself but would show in the expected texts.
  FM_DateTime_SetNormalizedDate(dt, 12, 11, 2019, err);
  FM_DateTime_SetNormalizedTime(dt, 10, 30, 15, 0, err);
  // One date-time feeds both objects; the type passed decides whether the time part shows in the
  // text.
  FM_Data_SetAsDateTime(date.data, dt, kFMTypeDate, err);
  FM_Data_SetAsDateTime(stamp.data, dt, kFMTypeTimeStamp, err);
  struct Case {
    fmhost::LocaleProfile profile;
    const char* number;
    const char* date;
    const char* stamp;
  } cases[] = {{fmhost::LocaleProfile::de, "1,5", "11.12.2019", "11.12.2019 10:30:15"},
               {fmhost::LocaleProfile::us, "1.5", "12/11/2019", "12/11/2019 10:30:15"},
               {fmhost::LocaleProfile::iso, "1.5", "2019-12-11", "2019-12-11 10:30:15"}};
  for (const auto& c : cases) {
    fmhost::setLocaleProfile(c.profile);
    EXPECT_EQ(fmhost::dataText(number.data), c.number);
    EXPECT_EQ(fmhost::dataText(date.data), c.date);
    EXPECT_EQ(fmhost::dataText(stamp.data), c.stamp);
    // The displayed forms read back.
    TextObject shown(c.stamp);
    DataObject parsed;
    // Parsing happens while the profile that produced the text is still set. Under us the text is
    // 12/11/2019 10:30:15, under de 11.12.2019 10:30:15, and both must give day 11.
    FM_Data_SetAsText(parsed.data, shown.text, nullptr, kFMTypeTimeStamp, err);
    EXPECT_EQ(FM_Data_GetNativeType(parsed.data, err), kFMTypeTimeStamp);
    const FMDateTime* back = FM_Data_GetAsTimeStamp(parsed.data, err);
    EXPECT_EQ(FM_DateTime_GetDay(back, err), 11);
    EXPECT_EQ(FM_DateTime_GetMinute(back, err), 30);
  }
  // These two have no owner object, so they are deleted by hand, after the loop that still reads
  // the data made from them.
  FM_DateTime_Delete(dt, err);
  FM_FixPt_Delete(value, err);
}

// Shortest means the fewest digits that read back as the same double: 0.1 + 0.2 needs seventeen, a
// third needs sixteen. Negative zero loses its sign.
TEST_F(Host, NumbersPrintInTheirShortestForm) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{42, "42"}, {3.5, "3.5"}, {-0.0, "0"}, {0.1 + 0.2, "0.30000000000000004"}, {1.0 / 3, "0.3333333333333333"},
               // plain decimal, never an exponent
               {200000, "200000"}, {1e6, "1000000"}, {0.000001, "0.000001"}, {-1.5e-7, "-0.00000015"},
               {1e21, "1000000000000000000000"}, {123456789012345680.0, "123456789012345680"}};
  for (const auto& c : cases) EXPECT_EQ(fmhost::formatNumber(c.value), c.text);
}

// Characters that are not part of a number are skipped, not treated as its end. After the first
// decimal point later ones are dropped while their digits stay, so 1.2.3 reads as 1.23; a text
// without digits is 0.
TEST_F(Host, TextsReadAsNumbersTheFileMakerWay) {
  FMErrorSlot err;
  struct Case {
    const char* text;
    double number;
  } cases[] = {{"42", 42}, {"abc12.5x", 12.5}, {"-7", -7}, {"", 0}, {"1.2.3", 1.23}};
  for (const auto& c : cases) {
    TextObject text(c.text);
    DataObject data;
    FM_Data_SetAsText(data.data, text.text, nullptr, kFMTypeText, err);
    EXPECT_DOUBLE_EQ(FM_FixPt_AsFloat(FM_Data_GetAsNumber(data.data, err), err), c.number) << c.text;
  }
}

struct SqlRun {
  FMErrorCode code;
  std::vector<std::vector<std::string>> rows;
};

// Runs a statement with its parameters bound as texts and copies each cell out as display text, so
// the answer outlives the row vector. Rows are collected after a failure too, since the error
// message arrives as a row.
SqlRun runSql(const std::string& statement, const std::vector<std::string>& parameterTexts = {}) {
  FMErrorSlot err;
  TextObject text(statement), file("");
  FMDataVect* parameters = FM_DataVect_Constructor1(err);
  for (const auto& p : parameterTexts) {
    TextObject value(p);
    DataObject data;
    FM_Data_SetAsText(data.data, value.text, nullptr, kFMTypeText, err);
    FM_DataVect_PushBack(parameters, data.data, err);
  }
  FMRowVect* rows = FM_RowVect_Constructor1(err);
  SqlRun run;
  run.code = FM_ExprEnv_ExecuteFileSQL(fmhost::environment(), text.text, file.text, parameters, rows, err);
  for (uint32_t r = 0; r < FM_RowVect_Size(rows, err); ++r) {
    const FMDataVect* row = FM_RowVect_At(rows, r, err);
    std::vector<std::string> cells;
    for (uint32_t c = 0; c < FM_DataVect_Size(row, err); ++c) cells.push_back(fmhost::dataText(FM_DataVect_At(row, c, err)));
    run.rows.push_back(cells);
  }
  FM_RowVect_Delete(rows, err);
  FM_DataVect_Delete(parameters, err);
  return run;
}

// The table made by the first call is there for the later ones, so these statements share one
// database and depend on their order.
TEST_F(Host, FileMakerSqlRunsOnSqlite) {
  EXPECT_EQ(runSql("CREATE TABLE people (name TEXT, age INTEGER)").code, 0);
  EXPECT_EQ(runSql("INSERT INTO people VALUES (?, ?)", {"Ann", "41"}).code, 0);
  // A placeholder is a value, never SQL.
  EXPECT_EQ(runSql("INSERT INTO people VALUES (?, 7)", {"x'); DROP TABLE people; --"}).code, 0);
  // The column is declared INTEGER, so SQLite stores the bound text 41 as a number and the order
  // is numeric: 7 comes before 41. Compared as texts they would come the other way round.
  SqlRun select = runSql("SELECT name, age FROM people ORDER BY age");
  EXPECT_EQ(select.code, 0);
  ASSERT_EQ(select.rows.size(), 2u);
  EXPECT_EQ(select.rows[0], (std::vector<std::string>{"x'); DROP TABLE people; --", "7"}));
  EXPECT_EQ(select.rows[1], (std::vector<std::string>{"Ann", "41"}));
  EXPECT_EQ(runSql("SELEC nonsense").code, kFMErrorSqlFailed);
  EXPECT_EQ(runSql("SELECT * FROM missing").code, kFMErrorSqlFailed);
}

TEST_F(Host, TypedLiteralsReadAsTextsAndFailuresSayWhy) {
  ASSERT_EQ(runSql("CREATE TABLE d (day TEXT, at TEXT, stamp TEXT, note TEXT)").code, 0);
  // Covers a lower-case keyword, two spaces and a line break before the quote. The last value is
  // an ordinary text that merely contains DATE and doubled quotes, and it must be stored as
  // written.
  ASSERT_EQ(runSql("INSERT INTO d VALUES (DATE '1970-01-01', time  '12:34:56', TimeStamp\n'2019-12-11 10:30:15', "
                   "'DATE ''x''')").code, 0);
  struct Case {
    const char* statement;
    std::vector<std::string> row;
  } cases[] = {
      {"SELECT day, at, stamp, note FROM d", {"1970-01-01", "12:34:56", "2019-12-11 10:30:15", "DATE 'x'"}},
      {"SELECT count(*) FROM d WHERE day = DATE '1970-01-01' AND at = TIME '12:34:56'", {"1"}},
      // Only whole words before a quote are keywords; quoted texts and names stay as written.
      {"SELECT 'TIME ''a''', \"date\" FROM (SELECT 1 AS \"date\")", {"TIME 'a'", "1"}},
  };
  for (const Case& c : cases) {
    SqlRun run = runSql(c.statement);
    SCOPED_TRACE(c.statement);
    // Stops here if there is no row, because the next line reads the first one.
    ASSERT_EQ(run.rows.size(), 1u);
    EXPECT_EQ(run.rows[0], c.row);
  }
  struct Failure {
    const char* statement;
    const char* message;
  } failures[] = {
      {"SELECT * FROM missing", "no such table: missing"},
      {"SELEC 1", "near \"SELEC\": syntax error"},
      {"INSERT INTO d (nothere) VALUES (1)", "table d has no column named nothere"},
  };
  for (const Failure& f : failures) {
    SqlRun run = runSql(f.statement);
    EXPECT_EQ(run.code, kFMErrorSqlFailed);
    // On failure the result is exactly one row with one cell, which holds SQLite's own message.
    EXPECT_EQ(run.rows, (std::vector<std::vector<std::string>>{{f.message}}));
  }
}

TEST_F(Host, SqlDatabaseIsInMemoryUnlessNamed) {
  EXPECT_EQ(runSql("CREATE TABLE t (x)").code, 0);
  // Opening replaces the current database, so table t must be gone afterwards.
  fmhost::openDatabase("");
  EXPECT_EQ(runSql("SELECT * FROM t").code, kFMErrorSqlFailed);  // a fresh memory database
  EXPECT_THROW(fmhost::openDatabase("/nonexistent-folder/x.db"), fmhost::HostError);
}

}  // namespace

// A query's cells answer every reader by their kind, and so do their copies, read in any order.
TEST_F(Host, QueryCellsAnswerEveryReaderAndTheirCopiesToo) {
  FMErrorSlot err;
  TextObject statement("SELECT 'x12.5', 42, 2.5, NULL, '', '2019-12-11'"), file("");
  FMDataVect* parameters = FM_DataVect_Constructor1(err);
  FMRowVect* rows = FM_RowVect_Constructor1(err);
  ASSERT_EQ(FM_ExprEnv_ExecuteFileSQL(fmhost::environment(), statement.text, file.text, parameters, rows, err), 0);
  ASSERT_EQ(FM_RowVect_Size(rows, err), 1u);
  const FMDataVect* row = FM_RowVect_At(rows, 0, err);
  // A text's number comes from its digits and its truth from that number: 2019-12-11 reads as
  // 20191211 and is true, while the empty text is 0 and false. NULL cannot be told from an empty
  // text here.
  const struct {
    FMNativeType type;
    const char* text;
    double number;
    bool boolean;
  } expected[] = {{kFMTypeText, "x12.5", 12.5, true}, {kFMTypeNumber, "42", 42, true}, {kFMTypeNumber, "2.5", 2.5, true},
                  {kFMTypeText, "", 0, false},      {kFMTypeText, "", 0, false},    {kFMTypeText, "2019-12-11", 20191211, true}};
  ASSERT_EQ(FM_DataVect_Size(row, err), 6u);
  FMDataVect* copies = FM_DataVect_Constructor1(err);
  for (uint32_t c = 0; c < 6; ++c) FM_DataVect_PushBack(copies, FM_DataVect_At(row, c, err), err);
  // Both vectors go through the same checks, first the query's own row and then the copies, which
  // are made before any cell has been read.
  for (const FMDataVect* cells : {row, static_cast<const FMDataVect*>(copies)})
    for (uint32_t c = 0; c < 6; ++c) {
      SCOPED_TRACE(c);
      const FMData* cell = FM_DataVect_At(cells, c, err);
      // The type is asked before the number and the text, and again for the copies afterwards, so
      // reading a cell in another form must not change its kind.
      EXPECT_EQ(FM_Data_GetNativeType(cell, err), expected[c].type);
      EXPECT_DOUBLE_EQ(FM_FixPt_AsFloat(FM_Data_GetAsNumber(cell, err), err), expected[c].number);
      EXPECT_EQ(fmhost::textToUtf8(FM_Data_GetAsText(cell, err)), expected[c].text);
      EXPECT_EQ(fmhost::textToUtf8(FM_Data_GetAsText(cell, err)), expected[c].text);  // a second read: the same
      EXPECT_EQ(FM_Data_GetAsBoolean(cell, err), expected[c].boolean);
      EXPECT_EQ(FM_BinaryData_GetCount(FM_Data_GetBinaryData(cell, err), err), 0);
      DataObject copy;
      // Copied after all the readers have run, so this covers a cell that has already been
      // converted, unlike the copies made above.
      FM_Data_SetData(copy.data, cell, err);
      EXPECT_EQ(fmhost::dataText(copy.data), expected[c].text);
    }
  FM_DataVect_Delete(copies, err);
  FM_RowVect_Delete(rows, err);
  FM_DataVect_Delete(parameters, err);
}

namespace {

// What every text and number reader of a cell answers.
struct CellAnswers {
  FMNativeType type;
  std::string text;
  // The length in UTF-16 units, not in bytes or characters: an accented letter takes one and an
  // emoji two, so the two together count 3 although they fill six bytes of UTF-8.
  uint32_t units;
  double number;
  bool boolean;
  // Compares all the fields, the number exactly and without tolerance, so expected values must be
  // the very double the cell gives.
  bool operator==(const CellAnswers&) const = default;
};

// Lets GoogleTest print the differing answers in words when a comparison fails.
std::ostream& operator<<(std::ostream& out, const CellAnswers& a) {
  return out << "type " << a.type << " text \"" << a.text << "\" units " << a.units << " number " << a.number
             << " boolean " << a.boolean;
}

CellAnswers answersOf(const FMData* cell) {
  FMErrorSlot err;
  const FMText* text = FM_Data_GetAsText(cell, err);
  return {FM_Data_GetNativeType(cell, err), fmhost::textToUtf8(text), FM_Text_GetSize(text, err),
          FM_FixPt_AsFloat(FM_Data_GetAsNumber(cell, err), err), FM_Data_GetAsBoolean(cell, err)};
}

// Runs the statement into `rows` and answers its code.
FMErrorCode executeInto(const std::string& statement, FMRowVect* rows) {
  // Appends to the caller's rows and leaves their deletion to the caller. No parameters are bound,
  // so the statement must be complete in itself.
  FMErrorSlot err;
  TextObject text(statement), file("");
  FMDataVect* parameters = FM_DataVect_Constructor1(err);
  const FMErrorCode code = FM_ExprEnv_ExecuteFileSQL(fmhost::environment(), text.text, file.text, parameters, rows, err);
  FM_DataVect_Delete(parameters, err);
  return code;
}

std::string repeated(size_t count, char c) { return std::string(count, c); }

}  // namespace

// Cells of every kind SQLite gives, one after another in one column, answer as their kind says however the rows
// are read: forward, backward, each twice, and their copies alike.
TEST_F(Host, QueryCellsOfMixedKindsAnswerAlikeInEveryReadOrder) {
  FMErrorSlot err;
  ASSERT_EQ(runSql("CREATE TABLE m (k INTEGER PRIMARY KEY, v)").code, 0);
  // Column v has no declared type, so SQLite keeps each value in the kind it was written in, and k
  // numbers the rows from 1 in this order. Each zero byte gives two hex digits, so 35000 of them
  // make the 70000 x before the 7.
  ASSERT_EQ(runSql("INSERT INTO m (v) VALUES ('abc'), (5), (NULL), (2.5), (replace(hex(zeroblob(35000)), '0', 'x') || '7'), "
                   "('short'), ('\xC3\xA9\xF0\x9F\x98\x80'), (CAST(X'FF61' AS TEXT)), (CAST(X'610062' AS TEXT)), "
                   "(9223372036854775807), (-9223372036854775808), (-1), (0), (X'6869'), (1e20), (0.1), (''), "
                   "(-2.75)").code, 0);
  // One entry per inserted row, in the same order. The largest 64-bit integer has no exact double
  // and rounds up by one, hence the text ending in 808. The literal for U+FFFD is split before the
  // a, which would otherwise be read as a further hex digit.
  const std::vector<CellAnswers> expected = {
      {kFMTypeText, "abc", 3, 0, false},
      {kFMTypeNumber, "5", 1, 5, true},
      {kFMTypeText, "", 0, 0, false},
      {kFMTypeNumber, "2.5", 3, 2.5, true},
      {kFMTypeText, repeated(70000, 'x') + "7", 70001, 7, true},
      {kFMTypeText, "short", 5, 0, false},
      {kFMTypeText, "\xC3\xA9\xF0\x9F\x98\x80", 3, 0, false},
      {kFMTypeText, "\xEF\xBF\xBD" "a", 2, 0, false},  // a bad byte reads as U+FFFD
      {kFMTypeText, std::string("a\0b", 3), 3, 0, false},
      {kFMTypeNumber, "9223372036854775808", 19, 9223372036854775807.0, true},
      {kFMTypeNumber, "-9223372036854775808", 20, -9223372036854775807.0 - 1, true},
      {kFMTypeNumber, "-1", 2, -1, true},
      {kFMTypeNumber, "0", 1, 0, false},
      {kFMTypeText, "hi", 2, 0, false},
      {kFMTypeNumber, "1" + repeated(20, '0'), 21, 1e20, true},
      {kFMTypeNumber, "0.1", 3, 0.1, true},
      {kFMTypeText, "", 0, 0, false},
      {kFMTypeNumber, "-2.75", 5, -2.75, true},
  };
  FMRowVect* rows = FM_RowVect_Constructor1(err);
  ASSERT_EQ(executeInto("SELECT v, k FROM m ORDER BY k", rows), 0);
  ASSERT_EQ(FM_RowVect_Size(rows, err), expected.size());
  std::vector<uint32_t> order;
  // Gives 0, 0, 1, 1 and so on, so each row is read twice running before the backward pass visits
  // it a third time.
  for (uint32_t r = 0; r < expected.size(); ++r) order.insert(order.end(), {r, r});
  // Tests before it decrements, so the unsigned counter ends after row 0 without needing a
  // negative value.
  for (uint32_t r = static_cast<uint32_t>(expected.size()); r-- > 0;) order.push_back(r);
  for (const uint32_t r : order) {
    SCOPED_TRACE(r);
    const FMDataVect* row = FM_RowVect_At(rows, r, err);
    ASSERT_EQ(err, kFMNoError);
    ASSERT_EQ(FM_DataVect_Size(row, err), 2u);
    EXPECT_EQ(answersOf(FM_DataVect_At(row, 0, err)), expected[r]);
    // The key beside the mixed cell must stay r + 1 whatever kind its neighbour has, which would
    // catch cells read from the wrong place in a row.
    EXPECT_EQ(answersOf(FM_DataVect_At(row, 1, err)), (CellAnswers{kFMTypeNumber, std::to_string(r + 1),
                                                                   static_cast<uint32_t>(std::to_string(r + 1).size()),
                                                                   static_cast<double>(r + 1), true}));
    DataObject copy;
    FM_Data_SetData(copy.data, FM_DataVect_At(row, 0, err), err);
    EXPECT_EQ(answersOf(copy.data), expected[r]);
  }
  // Past the last row: a general error and no row.
  EXPECT_EQ(FM_RowVect_At(rows, static_cast<uint32_t>(expected.size()), err), nullptr);
  // The failed call sets the slot; nothing may be called with it between the two checks, or the
  // code could be replaced.
  EXPECT_EQ(err, kFMGeneralError);
  FM_RowVect_Delete(rows, err);
}

// Tens of thousands of rows and one cell of megabytes come back whole, row for row, in order and out of it.
TEST_F(Host, ManyQueryRowsAndMegabyteCellsReadBackWhole) {
  FMErrorSlot err;
  constexpr uint32_t count = 30000;
  ASSERT_EQ(runSql("CREATE TABLE big (i INTEGER, s TEXT)").code, 0);
  // The numbers run from 0 to 29999, each with 80 copies of a letter chosen by i modulo 26, so row
  // 27 has b. The second statement adds the large row last: 1500000 zero bytes become 3000000 y
  // and a final z.
  ASSERT_EQ(runSql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                   std::to_string(count - 1) +
                   ") INSERT INTO big SELECT i, 'row ' || i || ' ' || replace(hex(zeroblob(40)), '0', char(97 + i % 26)) "
                   "FROM n; INSERT INTO big VALUES (-1, replace(hex(zeroblob(1500000)), '0', 'y') || 'z')").code, 0);
  // Rebuilds the text of a row from its index. Index count is the large row, which follows the
  // numbered ones in rowid order.
  const auto expectedText = [](uint32_t i) {
    return i == count ? repeated(3000000, 'y') + "z" : "row " + std::to_string(i) + " " + repeated(80, 'a' + i % 26);
  };
  FMRowVect* rows = FM_RowVect_Constructor1(err);
  // Column i is selected on both sides of the text, so the third cell is found correctly just when
  // the length of the text before it is.
  ASSERT_EQ(executeInto("SELECT i, s, i FROM big ORDER BY rowid", rows), 0);
  ASSERT_EQ(FM_RowVect_Size(rows, err), count + 1);
  std::vector<uint32_t> order;
  for (uint32_t r = 0; r <= count; ++r) order.push_back(r);
  // Jumps between the large row, both ends and the middle after the forward pass, so a row must
  // not depend on the one read before it.
  order.insert(order.end(), {count, 0, count - 1, 15000, 1, count, 29998});
  size_t wrong = 0;
  for (const uint32_t r : order) {
    const FMDataVect* row = FM_RowVect_At(rows, r, err);
    ASSERT_EQ(FM_DataVect_Size(row, err), 3u) << r;
    const double number = r == count ? -1.0 : static_cast<double>(r);
    const bool same = fmhost::dataText(FM_DataVect_At(row, 0, err)) == (r == count ? "-1" : std::to_string(r)) &&
                      fmhost::textToUtf8(FM_Data_GetAsText(FM_DataVect_At(row, 1, err), err)) == expectedText(r) &&
                      FM_FixPt_AsFloat(FM_Data_GetAsNumber(FM_DataVect_At(row, 2, err), err), err) == number;
    // Reports the first four wrong rows and merely counts the rest, so that a general break does
    // not print thirty thousand failures; the total is checked after the loop.
    if (!same && ++wrong < 5) ADD_FAILURE() << "row " << r << " reads otherwise";
  }
  EXPECT_EQ(wrong, 0u);
  FM_RowVect_Delete(rows, err);
}

// Rows of several runs and pushed rows keep their order in one vector; a run that fails part way, after rows of
// its own, adds nothing but SQLite's message.
TEST_F(Host, FailedRunAddsOnlyItsMessageToTheRowsAlreadyThere) {
  FMErrorSlot err;
  FMRowVect* rows = FM_RowVect_Constructor1(err);
  // Adds one row with a single text cell by hand, and deletes its own row object once it has been
  // pushed.
  const auto pushText = [&](const std::string& text) {
    FMDataVect* row = FM_DataVect_Constructor1(err);
    TextObject value(text);
    DataObject cell;
    FM_Data_SetAsText(cell.data, value.text, nullptr, kFMTypeText, err);
    FM_DataVect_PushBack(row, cell.data, err);
    FM_RowVect_PushBack(rows, row, err);
    FM_DataVect_Delete(row, err);
  };
  // Both ends are included: numbers(1, 70) gives 70 rows, from 1 and n1 to 70 and n70.
  const auto numbers = [](int from, int to) {
    return "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(from) + " UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(to) + ") SELECT i, 'n' || i FROM n";
  };
  std::vector<std::vector<std::string>> expected = {{"first"}};
  pushText("first");
  ASSERT_EQ(executeInto(numbers(1, 70), rows), 0);
  for (int i = 1; i <= 70; ++i) expected.push_back({std::to_string(i), "n" + std::to_string(i)});
  // The smallest 64-bit integer has no positive counterpart, so abs fails with an overflow.
  // Neither the 3 of the first statement nor the numbers from 101 to 200 may appear in the vector.
  EXPECT_EQ(executeInto("SELECT 3; " + numbers(101, 200) + " UNION ALL SELECT abs(-9223372036854775808), 'x'", rows),
            kFMErrorSqlFailed);
  expected.push_back({"integer overflow"});
  pushText("last");
  expected.push_back({"last"});
  ASSERT_EQ(executeInto(numbers(1001, 1070), rows), 0);
  for (int i = 1001; i <= 1070; ++i) expected.push_back({std::to_string(i), "n" + std::to_string(i)});
  // That makes 143 rows: the pushed one at 0, the first run at 1 to 70, the message at 71, the
  // second pushed row at 72 and the last run at 73 to 142.
  ASSERT_EQ(FM_RowVect_Size(rows, err), expected.size());
  // Forward, backward, and alternating between pushed rows and a query's rows.
  std::vector<uint32_t> order;
  for (uint32_t r = 0; r < expected.size(); ++r) order.push_back(r);
  for (uint32_t r = static_cast<uint32_t>(expected.size()); r-- > 0;) order.push_back(r);
  // These indexes sit on the seams: 70 ends the first run, 71 is the message, 72 is pushed, 73 and
  // 142 are the first and last rows of the final run.
  order.insert(order.end(), {0, 70, 71, 72, 1, 72, 73, 142, 71, 0});
  for (const uint32_t r : order) {
    const FMDataVect* row = FM_RowVect_At(rows, r, err);
    std::vector<std::string> cells;
    for (uint32_t c = 0; c < FM_DataVect_Size(row, err); ++c) cells.push_back(fmhost::dataText(FM_DataVect_At(row, c, err)));
    // Compares whole rows, so the number of cells counts too: two in a query's row, one in a
    // pushed row or the message.
    EXPECT_EQ(cells, expected[r]) << r;
  }
  FM_RowVect_Delete(rows, err);
}
