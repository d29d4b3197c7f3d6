// FMExternCallProc: init with its version bounds and undo, shutdown order, get string.
#include "plugin_test_support.h"

#include "common/console_output.h"
#include "plugin/builtin_functions.h"

namespace {

// The ids in registration order. 26 is not used, so the range 1 to 35 holds 34 functions, and from
// there on a position and its id differ by two instead of one.
const std::vector<int> builtinIds = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                     18, 19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 30, 31, 32, 33, 34, 35};

// The exported functions of the bootstrap package, installed by init before the built-in functions.
const std::vector<int> bootstrapIds = {200, 201, 202, 203, 204, 229, 205, 206, 207, 208, 209, 210, 211,
                                       212, 213, 214, 230, 237, 231, 232, 238, 233, 234, 235, 236};

// Builds lines as the registry log writes them: +5 for a registration, -5 for its removal. A
// refused registration has an exclamation mark after the id, as in +18!.
std::vector<std::string> marked(const std::vector<int>& ids, const char* sign) {
  std::vector<std::string> lines;
  for (int id : ids) lines.push_back(sign + std::to_string(id));
  return lines;
}

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The registrations of the plug-in's own functions (ids up to 35), in registration order.
std::vector<fmhost::RegisteredFunction> builtinRegistrations() {
  // Package functions have ids from 200 up and are registered first. Leaving them out makes
  // position i here match entry i of builtinIds.
  std::vector<fmhost::RegisteredFunction> builtins;
  for (const auto& f : fmhost::registeredFunctions())
    if (f.id <= 35) builtins.push_back(f);
  return builtins;
}

using Lifecycle = PluginTest;

// The bounds are tested on both sides. An accepted version is always answered with 65, not with
// the version itself; a refused one with -1, before any function is registered.
TEST_F(Lifecycle, InitAcceptsExtensionVersions50To255) {
  struct Case {
    uint16_t version;
    int64_t answer;
  } cases[] = {{49, -1}, {50, 65}, {65, 65}, {255, 65}, {256, -1}, {0, -1}};
  for (const auto& c : cases) {
    fmhost::clearRegistryLog();
    EXPECT_EQ(send(kFMCallInit, c.version), c.answer) << c.version;
    EXPECT_EQ(pluginRegistered, c.answer == 65);
    EXPECT_EQ(fmhost::registeredFunctions().size(), c.answer == 65 ? 34u + bootstrapIds.size() : 0u);
    if (c.answer == -1) {
      EXPECT_TRUE(fmhost::registryLog().empty());  // nothing attempted
    }
    // Sent after refused inits as well, so shutdown has to cope with a plug-in that was never
    // registered. After accepted ones it clears the registry for the next row.
    send(kFMCallShutdown);
    EXPECT_FALSE(pluginRegistered);
  }
}

TEST_F(Lifecycle, RegistersThe34FunctionsWithTheirCountsFlagsAndPrototypes) {
  ASSERT_EQ(send(kFMCallInit), 65);
  auto functions = builtinRegistrations();
  ASSERT_EQ(functions.size(), 34u);
  for (size_t i = 0; i < functions.size(); ++i) {
    EXPECT_EQ(functions[i].id, builtinIds[i]);
    EXPECT_EQ(functions[i].pluginId, "QZRT");
    EXPECT_EQ(functions[i].flags, functions[i].id >= 33 ? 0xFF00u : 0xFF01u) << functions[i].id;
    // The name is the prototype up to its first "(".
    EXPECT_EQ(functions[i].name, functions[i].prototype.substr(0, functions[i].prototype.find('(')));
  }
  // The index is the place in the registration order, not the id: index 25 is id 27 because 26 is
  // missing. A maximum of -1 means that there is no upper limit.
  struct Row {
    size_t index;
    const char* name;
    int min, max;
    const char* prototype;
  } rows[] = {
      {0, "Ulmo_Version", 0, 1, "Ulmo_Version( { versionFormat } )"},
      {3, "Ulmo_SaveDocument", 2, 4, "Ulmo_SaveDocument( LocalPathName ; RemotePath { ; UpdateNew  ; RemoteName  } )"},
      {10, "Ulmo_AMQP_Initialize", 0, 4,
       "Ulmo_AMQP_Initialize( broker=localhost; user=dedir; password=dedir; port=5672 )"},
      {18, "ZEV_Install_base64Text", 1, 1, "ZEV_Install_base64Text( base64_Binary as text  )"},
      {20, "ZEV_run", 1, -1, "ZEV_run( Function_name {; 1...n parameters defined by function})"},
      {21, "ZEV_GetAllPrototypes", 0, 0, "ZEV_GetAllPrototypes"},
      {25, "ZEV_ClearPackages", 0, 0, "ZEV_ClearPackages"},
      {26, "_", 1, -1, "_( text {; arg\u2026} )"},
      {28, "ZEV_Load_TranslationPO", 1, -1, "ZEV_Load_TranslationPO( pathOrContainer {; options\u2026} )"},
      {33, "ZEV_RemoveDragAndDrop", 1, 1, "ZEV_RemoveDragAndDrop( int_handle )"},
  };
  for (const auto& row : rows) {
    const auto& f = functions[row.index];
    EXPECT_EQ(f.name, row.name);
    EXPECT_EQ(f.minimumParameters, row.min) << row.name;
    EXPECT_EQ(f.maximumParameters, row.max) << row.name;
    EXPECT_EQ(f.prototype, row.prototype);
  }
}

// The init answers -2 when the host refuses a function, which differs from the -1 for an
// unsuitable version. The built-in functions are undone from the last one back to the first, while
// the package functions go afterwards in the order in which they were installed.
TEST_F(Lifecycle, ARefusedRegistrationUndoesTheOthersInReverseAndCleansUp) {
  // Leftover output gives the clean-up something to remove; without it the empty console at the
  // end would prove nothing.
  consoleOutput << "left over";
  fmhost::setRefusedFunctionId(18);
  EXPECT_EQ(send(kFMCallInit), -2);
  EXPECT_FALSE(pluginRegistered);
  EXPECT_TRUE(fmhost::registeredFunctions().empty());
  std::vector<std::string> expected = marked(bootstrapIds, "+");
  for (auto line : marked({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, "+")) expected.push_back(line);
  expected.push_back("+18!");
  for (auto line : marked({17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, "-")) expected.push_back(line);
  for (auto line : marked(bootstrapIds, "-")) expected.push_back(line);  // the clean-up of the package functions
  EXPECT_EQ(logLines(), expected);
  EXPECT_EQ(consoleOutput.str(), "");  // the clean-up ran
}

// The refused id itself must not be unregistered, so no -1 line may appear. The package functions
// were already installed and are still taken back.
TEST_F(Lifecycle, RefusalOfTheFirstIdUnregistersNothing) {
  fmhost::setRefusedFunctionId(1);
  EXPECT_EQ(send(kFMCallInit), -2);
  EXPECT_EQ(logLines(), joined(joined(marked(bootstrapIds, "+"), {"+1!"}), marked(bootstrapIds, "-")));
}

TEST_F(Lifecycle, ShutdownUnregistersFrom35DownTo1AndEmptiesTheConsole) {
  ASSERT_EQ(send(kFMCallInit), 65);
  // Drops the lines written by init, so that the comparison covers the shutdown alone.
  fmhost::clearRegistryLog();
  consoleOutput << "some text";
  send(kFMCallShutdown);
  std::vector<int> descending(builtinIds.rbegin(), builtinIds.rend());
  EXPECT_EQ(logLines(), joined(marked(descending, "-"), marked(bootstrapIds, "-")));
  EXPECT_TRUE(fmhost::registeredFunctions().empty());
  EXPECT_EQ(consoleOutput.str(), "");
  // Emptying the text is not enough: an error state left on the stream would swallow later output.
  EXPECT_TRUE(consoleOutput.good());
}

// The address of the record is stored whatever the call kind. An unknown kind leaves the result
// field as the caller set it, here 1234, and a null record must simply return.
TEST_F(Lifecycle, EveryCallStoresTheRecordAndIgnoresUnknownKinds) {
  send(kFMCallIdle);
  EXPECT_EQ(currentExternCall, &record);
  record.callKind = 99;
  record.result = 1234;
  FMExternCallProc(&record);
  EXPECT_EQ(record.result, 1234);
  send(kFMCallPreferences);  // no window here: returns at once
  EXPECT_FALSE(preferencesOpen);
  FMExternCallProc(nullptr);
}

// Asks for a string as the host does: the id is in parameter1, the capacity in parameter2, and the
// result field carries the address of the buffer as a number. The 64 units are filled with #
// first, so the caller can see how far the plug-in wrote. The capacity must not exceed 64.
std::u16string getString(FMExternCallRecord& record, uint8_t id, uint32_t capacity, std::u16string& buffer) {
  buffer.assign(64, u'#');
  record.callKind = kFMCallGetString;
  record.parameter1 = id;
  record.parameter2 = capacity;
  record.result = static_cast<int64_t>(reinterpret_cast<intptr_t>(buffer.data()));
  FMExternCallProc(&record);
  return buffer.substr(0, buffer.find(u'\0'));
}

// The capacity counts UTF-16 units including the closing zero. The 11 characters of the options
// string just fit in 12; with 5 only four characters and the zero are written.
TEST_F(Lifecycle, GetStringWritesNoMoreThanTheCapacity) {
  std::u16string buffer;
  struct Case {
    uint8_t id;
    uint32_t capacity;
    std::u16string text;
  } cases[] = {
      {131, 12, u"QZRT1YnYYnn"},
      {131, 40, u"QZRT1YnYYnn"},
      {131, 5, u"QZRT"},  // cut to the buffer
      {128, 40, u"VELDRAN ZEV Plugin"},
      {128, 8, u"VELDRAN"},
      {129, 40, u"ZEV Plugin ver 1.7.8.4 - ZEV project"},
      {129, 11, u"ZEV Plugin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getString(record, c.id, c.capacity, buffer), c.text) << int(c.id) << " " << c.capacity;
    // All units from the capacity on must still be #, which shows that cutting happens before
    // writing past the end.
    EXPECT_EQ(buffer.substr(c.capacity), std::u16string(64 - c.capacity, u'#')) << int(c.id) << " " << c.capacity;
  }
  // For an id without a string the buffer is left alone, not even a closing zero is written. The
  // same holds for a capacity of 0, where there is no room for one.
  for (uint8_t id : {130, 132, 0, 1}) {
    getString(record, id, 40, buffer);
    EXPECT_EQ(buffer, std::u16string(64, u'#')) << int(id);
  }
  getString(record, 131, 0, buffer);
  EXPECT_EQ(buffer, std::u16string(64, u'#'));
}

// Every row has its code now; the answer a row without code gives is checked on the callback itself.
TEST_F(Lifecycle, FunctionsNotInThisBuildSaySo) {
  ASSERT_EQ(send(kFMCallInit), 65);
  FMErrorSlot err;
  FMDataVect* parameters = FM_DataVect_Constructor1(err);
  FMData* result = FM_Data_Constructor1(err);
  // The callback finds the name in its message through the function id it is given, 35 here. Like
  // the other callbacks it returns 0 and puts the error into the result text.
  EXPECT_EQ(unavailableFunction(35, nullptr, parameters, result), 0);
  EXPECT_EQ(fmhost::dataText(result), "ERROR: ZEV_RemoveDragAndDrop is not available in this build");
  // These objects come from the raw constructors without a wrapper, so they have to be deleted by
  // hand.
  FM_Data_Delete(result, err);
  FM_DataVect_Delete(parameters, err);
}

// In these cases the resource number is the function id plus 100: 121 is ZEV_run with id 21. With
// true as the last argument the text ends before the first parenthesis.
TEST_F(Lifecycle, FunctionTextsAreCutAtTheFirstParenthesis) {
  FMErrorSlot err;
  FMText* text = FM_Text_Constructor1(err);
  loadFunctionText(121, text, true);
  EXPECT_EQ(fmhost::textToUtf8(text), "ZEV_run");
  loadFunctionText(122, text, true);  // no "(": the whole text
  EXPECT_EQ(fmhost::textToUtf8(text), "ZEV_GetAllPrototypes");
  // The text object still holds the name from the call before, so this also shows that a missing
  // resource empties it instead of leaving the old text.
  loadFunctionText(126, text, false);  // no resource 126
  EXPECT_EQ(fmhost::textToUtf8(text), "");
  FM_Text_Delete(text, err);
  EXPECT_EQ(stringResourceUtf8(3), "1.7.8.4");
}

}  // namespace
