// What crosses between FileMaker and the machine: the host probe, parameter conversion and EVAL.
#include "fm_call_support.h"
#include "plugin_test_support.h"

#include "core/global_tables.h"
#include "plugin/fm_parameters.h"
#include "plugin/host_services_fm.h"
#include "vm/container_builtins.h"
#include "vm/host_builtins.h"
#include "vm/virtual_machine.h"

namespace {

// The host services are installed after the base set-up and removed before the base tear-down, so
// they exist only while the plug-in environment does. The format settings are globals that the
// tests overwrite freely, hence the return to fixed defaults.
class HostBridge : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    installFileMakerHost();
  }
  void TearDown() override {
    removeFileMakerHost();
    PluginTest::TearDown();
    // Without this the next probe would return at once and keep the formats of an earlier test.
    hostFormatsProbed = false;
    standardDateFormat = "%d.%m.%Y";
    hostDecimalSeparator = ",";
    hostApplicationVersion.clear();
    isFileMakerServer = false;
  }
};

TEST_F(HostBridge, ProbeReadsTheHostProfile) {
  struct Case {
    fmhost::LocaleProfile profile;
    bool server;
    const char* format;
    const char* separator;
  } cases[] = {
      {fmhost::LocaleProfile::de, false, "%d.%m.%Y", ","},
      {fmhost::LocaleProfile::us, false, "%m/%d/%Y", "."},
      {fmhost::LocaleProfile::iso, true, "%Y-%m-%d", "."},
  };
  for (const Case& c : cases) {
    fmhost::setLocaleProfile(c.profile);
    fmhost::setServerMode(c.server);
    // The probe does its work once per process, so the flag is cleared for each profile; otherwise
    // the later rows would still see the values of the first.
    hostFormatsProbed = false;
    probeHostFormatsOnce(fmhost::environment());
    EXPECT_TRUE(hostFormatsProbed);
    EXPECT_EQ(standardDateFormat, c.format);
    EXPECT_EQ(hostDecimalSeparator, c.separator);
    EXPECT_EQ(isFileMakerServer, c.server);
    // rfind with position 0 finds a match only at the start, so this is a prefix test; the rest of
    // the version text is left open.
    EXPECT_EQ(hostApplicationVersion.rfind(c.server ? "Server" : "Pro", 0), 0u) << hostApplicationVersion;
  }
  // Once probed, the process keeps what it learned.
  fmhost::setLocaleProfile(fmhost::LocaleProfile::de);
  // The last row left the ISO formats and a set flag, so this call must not pick up the German
  // profile chosen just before.
  probeHostFormatsOnce(fmhost::environment());
  EXPECT_EQ(standardDateFormat, "%Y-%m-%d");
}

// One text is read under different declared types, separators and date formats. A time is kept in
// seconds, 10 * 3600 + 30 * 60 + 15 = 37815, and dates are seconds since 1970 at midnight UTC.
// Flags are matched exactly, so True counts but true and " 1" do not. Group points are not
// removed: "1.234,5" with a comma as separator reads as 1.234.
TEST_F(HostBridge, TypedTextsByDeclaredType) {
  struct Case {
    var_types type;
    const char* text;
    const char* separator;
    const char* dateFormat;
    int64_t number;  // intValue or longValue
    double real;
  } cases[] = {
      {TIME, "10:30:15", ".", "%d.%m.%Y", 37815, 0},
      {LONG, "5000000000", ".", "%d.%m.%Y", 5000000000, 0},
      {INTEGER, "  -42abc", ".", "%d.%m.%Y", -42, 0},
      {INTEGER, "x", ".", "%d.%m.%Y", 0, 0},
      {BOOL, "1", ".", "%d.%m.%Y", 1, 0},
      {BOOL, "T", ".", "%d.%m.%Y", 1, 0},
      {BOOL, "True", ".", "%d.%m.%Y", 1, 0},
      {BOOL, "true", ".", "%d.%m.%Y", 0, 0},
      {BOOL, "TRUE", ".", "%d.%m.%Y", 0, 0},
      {BOOL, "yes", ".", "%d.%m.%Y", 0, 0},
      {BOOL, " 1", ".", "%d.%m.%Y", 0, 0},
      {DOUBLE, "3,14", ",", "%d.%m.%Y", 0, 3.14},
      {DOUBLE, "1.234,5", ",", "%d.%m.%Y", 0, 1.234},
      {DOUBLE, "3,14", ".", "%d.%m.%Y", 0, 3.0},
      {DATE, "31.12.2023", ",", "%d.%m.%Y", 1703980800, 0},
      {DATE, "2023-12-31", ",", "%d.%m.%Y", 1703980800, 0},  // the ISO form reads too
      {TIMESTAMP, "12/31/2023 01:00:00", ".", "%m/%d/%Y", 1703984400, 0},
  };
  for (const Case& c : cases) {
    hostDecimalSeparator = c.separator;
    standardDateFormat = c.dateFormat;
    VirtualMachine machine;
    machine.reset();
    pushTypedText(machine, c.type, c.text);
    // rsp is the index of the top slot and is -1 for an empty stack, so 0 means that one value was
    // pushed.
    ASSERT_EQ(machine.rsp, 0);
    const RuntimeValue& v = machine.valueStack[0];
    EXPECT_EQ(v.type, c.type) << c.text;
    // The type decides which member holds the value: doubleValue for DOUBLE, intValue for INTEGER
    // and BOOL, longValue for LONG and the date and time types.
    if (c.type == DOUBLE) EXPECT_DOUBLE_EQ(v.doubleValue, c.real) << c.text;
    else if (c.type == INTEGER || c.type == BOOL) EXPECT_EQ(v.intValue, c.number) << c.text;
    else EXPECT_EQ(v.longValue, c.number) << c.text;
  }
  VirtualMachine machine;
  machine.reset();
  pushTypedText(machine, JSON, "{}");
  EXPECT_EQ(machine.valueStack[0].type, JSON);
}

// The declared type, not the type of the FileMaker value, decides the outcome: a date read as
// TIMESTAMP, a timestamp as TIME, a number as CONTAINER and a text as DATE.
TEST_F(HostBridge, FileMakerParametersByDeclaredType) {
  FmDataVect parameters;
  const std::vector<zevtest::FmArgument> arguments = {
      zevtest::fmText("name"), zevtest::fmDate(1999, 12, 31), zevtest::fmTimestamp(2000, 1, 2, 10, 30, 15),
      zevtest::fmNumber(7),    zevtest::fmText("31.12.2023")};
  for (const auto& argument : arguments) {
    FmData data;
    zevtest::fillArgument(data.get(), argument);
    parameters.push(data.get());
  }
  standardDateFormat = "%d.%m.%Y";
  {
    VirtualMachine machine;
    machine.reset();
    // The 1 skips the first entry, which stands where a function name would be; the declared types
    // apply from the second entry on.
    pushFileMakerParameters(machine, parameters.get(), 1, {TIMESTAMP, TIME, CONTAINER, DATE});
    ASSERT_EQ(machine.rsp, 3);
    EXPECT_EQ(machine.valueStack[0].longValue, 946598400);  // a date gives its midnight
    EXPECT_EQ(machine.valueStack[1].longValue, 37815);      // a timestamp keeps its time of day
    EXPECT_EQ(machine.valueStack[2].intValue, -1);          // a number is no container
    EXPECT_TRUE(machine.containers.empty());
    EXPECT_EQ(machine.valueStack[3].longValue, 1703980800);  // a date text under the host's format
  }
  {
    VirtualMachine machine;
    machine.reset();
    // The failure is reported twice, as a line on stderr and as an exception, so the output is
    // captured before the call. The number in the message counts the declared parameters from 1
    // and leaves out the skipped name.
    testing::internal::CaptureStderr();
    EXPECT_THROW(pushFileMakerParameters(machine, parameters.get(), 1, {ARRAY}), std::runtime_error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error processing parameter 1: Unsupported parameter type.\n");
  }
}

// Numbers, flags and texts are read straight into new top slots, every other type the general way; mixed,
// they keep their order, a failing parameter is named by its place among all, and a machine whose slots above
// the top still hold records takes each parameter into the record there.
TEST_F(HostBridge, MixedParametersKeepTheirPlaces) {
  FmDataVect parameters;
  const std::vector<zevtest::FmArgument> arguments = {
      zevtest::fmText("name"),       zevtest::fmNumber(7.75), zevtest::fmText("text"), zevtest::fmDate(1999, 12, 31),
      zevtest::fmNumber(-2.5),       zevtest::fmNumber(1),    zevtest::fmNumber(5e9)};
  for (const auto& argument : arguments) {
    FmData data;
    zevtest::fillArgument(data.get(), argument);
    parameters.push(data.get());
  }
  // The values are chosen to show the conversions: 7.75 becomes the integer 7 and is not rounded
  // to 8, and 5e9 needs the 64-bit LONG because it does not fit in 32 bits.
  const std::vector<var_types> types = {INTEGER, STRING, DATE, DOUBLE, BOOL, LONG};
  // A failed ASSERT leaves only this lambda, not the test around it; it still keeps the slots
  // below from being read when too few values were pushed.
  const auto check = [](const VirtualMachine& machine) {
    ASSERT_EQ(machine.rsp, 5);
    EXPECT_EQ(machine.valueStack[0].type, INTEGER);
    EXPECT_EQ(machine.valueStack[0].intValue, 7);
    EXPECT_EQ(machine.valueStack[1].text, "text");
    EXPECT_EQ(machine.valueStack[2].longValue, 946598400);
    EXPECT_DOUBLE_EQ(machine.valueStack[3].doubleValue, -2.5);
    EXPECT_EQ(machine.valueStack[4].intValue, 1);
    EXPECT_EQ(machine.valueStack[5].longValue, 5000000000);
  };
  {
    VirtualMachine machine;
    pushFileMakerParameters(machine, parameters.get(), 1, types);
    EXPECT_EQ(machine.valueStack.size(), 6u);
    check(machine);
  }
  {
    VirtualMachine machine;  // records left above the top by a run before
    RuntimeValue left(STRING);
    left.text = "left";
    // The records go straight into the vector, so rsp stays at -1 and the stack counts as empty.
    // The six parameters then overwrite slots 0 to 5, the vector keeps its size of 8, and slots 6
    // and 7 still hold the old text.
    for (int i = 0; i < 8; ++i) machine.valueStack.push_back(left);
    pushFileMakerParameters(machine, parameters.get(), 1, types);
    EXPECT_EQ(machine.valueStack.size(), 8u);
    check(machine);
    EXPECT_EQ(machine.valueStack[6].text, "left");
  }
  // pushed is the value of rsp after the failure. Parameters before the faulty one stay on the
  // stack: in the last row four are pushed, so rsp is 3, the fifth fails, and the INTEGER after it
  // is not reached.
  const struct {
    std::vector<var_types> types;
    int32_t pushed;
    const char* message;
  } failures[] = {
      {{ARRAY}, -1, "Error processing parameter 1: Unsupported parameter type.\n"},
      {{INTEGER, STRING, XMLref}, 1, "Error processing parameter 3: Unsupported parameter type.\n"},
      {{DOUBLE, STRING, DATE, CONTAINER, ARRAY, INTEGER},
       3,
       "Error processing parameter 5: Unsupported parameter type.\n"},
  };
  for (const auto& f : failures) {
    VirtualMachine machine;
    testing::internal::CaptureStderr();
    EXPECT_THROW(pushFileMakerParameters(machine, parameters.get(), 1, f.types), std::runtime_error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), f.message);
    EXPECT_EQ(machine.rsp, f.pushed);
  }
}

// The stack slot of a container holds an index into the machine's container list, not the data.
// The same container passed twice is taken twice and gets the indexes 0 and 1.
TEST_F(HostBridge, ContainerParametersAreCopiedIntoTheMachine) {
  FmBinaryData binary;
  FmQuadChar type("FILE");
  fmCall(FM_BinaryData_Add, binary.get(), type.get(), 3u, "abc");
  FmData container;
  fmCall(FM_Data_SetBinaryData, container.get(), binary.get(), true);
  FmDataVect parameters;
  // An empty value fills the place of the function name, which the start index 1 skips.
  FmData name;
  parameters.push(name.get());
  parameters.push(container.get());
  parameters.push(container.get());
  VirtualMachine machine;
  machine.reset();
  pushFileMakerParameters(machine, parameters.get(), 1, {CONTAINER, CONTAINER});
  EXPECT_EQ(machine.valueStack[0].intValue, 0);
  EXPECT_EQ(machine.valueStack[1].intValue, 1);
  ASSERT_EQ(machine.containers.size(), 2u);
  const auto* held = dynamic_cast<const FmHostContainer*>(machine.containers[0]->container.get());
  ASSERT_NE(held, nullptr);
  EXPECT_NE(held->binary.get(), binary.get());  // a copy, owned by the machine
  std::string bytes;
  EXPECT_TRUE(held->streamData("FILE", bytes));
  EXPECT_EQ(bytes, "abc");
}

// A container of the FileMaker host: streams, file name and picture size, through the layer.
TEST_F(HostBridge, FileMakerContainersKeepStreamsNamesAndSizes) {
  std::unique_ptr<HostContainer> made = hostServices->newContainer();
  std::string text;
  int16_t width = 0, height = 0;
  // A new container has no name, stream or size; the getters say so with false instead of
  // throwing.
  EXPECT_FALSE(made->fileName(text));
  EXPECT_FALSE(made->streamData("JPEG", text));
  EXPECT_FALSE(made->imageSize(width, height));
  made->addFileName("photo.jpg");
  made->addImageSize(640, 480);
  // The length of 4 is given because the data contains a zero byte, at which a plain literal would
  // end.
  made->addStream("JPEG", std::string("\xFF\xD8\0x", 4));
  // A stream type can be added once; a second one of the same type is refused instead of replacing
  // the first. A type must have four characters, so PDF with three fails with a different
  // exception.
  EXPECT_THROW(made->addStream("JPEG", "again"), std::runtime_error);
  EXPECT_THROW(made->addStream("PDF", "short type"), std::invalid_argument);
  // The checks below read the clone, so name, stream and size all have to survive the copying as
  // well as the storing.
  const std::unique_ptr<HostContainer> copy = made->clone();
  ASSERT_TRUE(copy->fileName(text));
  EXPECT_EQ(text, "photo.jpg");
  ASSERT_TRUE(copy->streamData("JPEG", text));
  EXPECT_EQ(text, std::string("\xFF\xD8\0x", 4));
  ASSERT_TRUE(copy->imageSize(width, height));
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
}

// getcontainer through FileMaker: a variable holding a container gives a copy, a text a container of that name.
TEST_F(HostBridge, ContainersFromCalculations) {
  FmBinaryData binary;
  FmQuadChar type("PNGf");
  fmCall(FM_BinaryData_Add, binary.get(), type.get(), 4u, "\x89PNG");
  FmText name;
  fmCall(FM_Text_Assign, name.get(), "image:pic.png", kFMEncodingUTF8);
  fmCall(FM_BinaryData_AddFNAMData, binary.get(), name.get());
  FmData picture;
  fmCall(FM_Data_SetBinaryData, picture.get(), binary.get(), true);
  // The calculation $pic is evaluated by the host, so the picture has to be stored in the host's
  // variable first.
  fmhost::setVariable("$pic", picture.get());

  VirtualMachine machine;
  machine.reset();
  machine.hostEnvironment = const_cast<FMExprEnv*>(fmhost::environment());
  // Pushes the calculation text, lets getContainer put the container in its place on top, then
  // copies that slot out and lowers rsp. The machine's list still owns the container after this,
  // so the returned index stays usable. If getContainer throws, rsp is not lowered here.
  const auto fetch = [&](const std::string& calculation) {
    RuntimeValue text(STRING);
    text.text = calculation;
    machine.push(text);
    getContainer(machine, machine.hostEnvironment);
    return machine.valueStack[static_cast<size_t>(machine.rsp--)];
  };
  const RuntimeValue copied = fetch("$pic");
  EXPECT_EQ(copied.type, CONTAINER);
  EXPECT_EQ(Container_GetFileName(machine, copied), "pic.png");
  EXPECT_EQ(Container_GetData(machine, copied, ""), "\x89PNG");
  // The inner quotes make this a FileMaker text literal. The result is a container with that file
  // name, after the image: prefix is taken off, but without file data.
  const RuntimeValue named = fetch("\"image:pic.png\"");
  EXPECT_EQ(Container_GetFileName(machine, named), "pic.png");
  EXPECT_EQ(Container_GetData(machine, named, "FILE"), "");
  // The second container gets index 1 although the stack was emptied in between: popping a slot
  // does not remove its container from the list.
  EXPECT_EQ(named.intValue, 1);
  try {
    // The calculation gives a number, which is neither a container nor a usable name.
    fetch("3/2");
    ADD_FAILURE();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Type mismatch: Expected a container or text.");
  }
}

// The calculations EVAL builds to assign a value to a FileMaker variable.
TEST_F(HostBridge, AssignmentCalculations) {
  struct Case {
    RuntimeValue value;
    const char* separator;
    const char* calculation;
  };
  // Fills the integer and the long member with the same number, so a case need not know which one
  // its type reads. A number beyond 32 bits is right only in longValue.
  auto value = [](var_types type, int64_t number, double real = 0, const char* text = "") {
    RuntimeValue v(type);
    v.intValue = static_cast<int32_t>(number);
    v.longValue = number;
    v.doubleValue = real;
    v.text = text;
    return v;
  };
  // Numbers use the host's decimal separator, since FileMaker parses the calculation by its own
  // settings. 9007199254740993 is 2^53 + 1, which a double cannot hold, so it proves that LONG is
  // written without passing through one. In texts a backslash is doubled and a quote gets a
  // backslash; otherwise a quote in the data would end the literal and the rest would run as
  // calculation.
  const Case cases[] = {
      {value(INTEGER, 7), ",", "Let($x=7,000000;1)"},
      {value(INTEGER, 2), ".", "Let($x=2.000000;1)"},
      {value(DOUBLE, 0, 2.5), ".", "Let($x=2.500000;1)"},
      {value(DOUBLE, 0, 1e-7), ".", "Let($x=0.0000001;1)"},  // "%f" would give 0.000000
      {value(LONG, 9007199254740993), ".", "Let($x=9007199254740993;1)"},
      {value(STRING, 0, 0, "say \"hi\""), ".", "Let($x=\"say \\\"hi\\\"\";1)"},
      {value(STRING, 0, 0, "a\\\"; Get(FileName) ;\""), ".", "Let($x=\"a\\\\\\\"; Get(FileName) ;\\\"\";1)"},
      {value(DATE, 1576022400), ".", "Let($x=Date(12;11;2019);1)"},
      {value(TIME, 37815), ".", "Let($x=Time(10;30;15);1)"},
      {value(TIMESTAMP, 1576060215), ".", "Let($x=Timestamp ( Date(12;11;2019);Time(10;30;15));1)"},
  };
  for (const Case& c : cases) {
    hostDecimalSeparator = c.separator;
    VirtualMachine machine;
    machine.reset();
    machine.push(c.value);
    // The 0 is the stack slot of the value. The function only builds the text; nothing is assigned
    // here.
    EXPECT_EQ(assignmentCalculation(machine, "$x", 0), c.calculation);
  }
  VirtualMachine machine;
  machine.reset();
  // An array has no form in a calculation, so it is refused with an exception instead of being
  // written as some text.
  machine.push(RuntimeValue(ARRAY));
  EXPECT_THROW(assignmentCalculation(machine, "$x", 0), std::invalid_argument);
}

// The second argument of evalBuiltin selects the form: 0 evaluates the text on top and puts the
// result in its slot, 1 assigns a value to a variable, and other counts are refused. The steps
// share one machine, so each relies on the stack the one before left behind.
TEST_F(HostBridge, EvalEvaluatesAndAssigns) {
  hostDecimalSeparator = ".";
  VirtualMachine machine;
  machine.reset();
  machine.hostEnvironment = const_cast<FMExprEnv*>(fmhost::environment());
  RuntimeValue text(STRING);
  text.text = "1+1";
  machine.push(text);
  evalBuiltin(machine, 0);
  EXPECT_EQ(machine.rsp, 0);
  EXPECT_EQ(machine.valueStack[0].text, "2");

  // A text with quotes and backslashes arrives in the variable exactly as it was.
  RuntimeValue data(STRING);
  data.text = "a\\\" & Get ( FileName ) & \"";
  RuntimeValue name(STRING);
  name.text = "$x";
  // The value goes first and the variable name on top. Both are taken off by the call and no
  // result is pushed, so rsp returns to 0, the slot of the earlier result.
  machine.push(data);
  machine.push(name);
  evalBuiltin(machine, 1);
  EXPECT_EQ(machine.rsp, 0);
  EXPECT_EQ(fmhost::evaluate("$x"), data.text);

  // Slot 0 is still the top, so the faulty expression is written straight into it instead of being
  // pushed.
  machine.valueStack[0].text = "1+";
  try {
    evalBuiltin(machine, 0);
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Eval returned error(?) for the expression: 1+");
  }
  machine.push(name);
  try {
    evalBuiltin(machine, 2);
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Eval with wrong number of pars:  2");
  }
  VirtualMachine empty;
  empty.reset();
  try {
    evalBuiltin(empty, 1);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    // Only the start is compared, because the program counter that follows in the message is not
    // part of what is checked.
    EXPECT_EQ(std::string(e.what()).rfind("Stack underflow: 1 pc: ", 0), 0u) << e.what();
  }
}

}  // namespace
