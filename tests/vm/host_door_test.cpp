// The machine's door to its host: EVAL and the host probe through a fake host, the machine's answer when
// there is no host, and the owner of the runtime tables.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/console_output.h"
#include "compiled_program.h"
#include "core/global_tables.h"
#include "vm/host_services.h"
#include "vm/runtime_tables.h"

namespace {

// Records every calculation with the environment it came with, and answers from a table ("?" otherwise).
class FakeHost : public HostServices {
public:
    // Looked up by the whole calculation text, so a key has to match what the machine sends
    // character for character.
    std::map<std::string, std::string> answers;
    std::vector<std::string> calculations;
    std::vector<const void*> environments;

    // Records the call before the lookup, so a calculation with no prepared answer still shows up
    // in calculations and environments.
    std::string evaluate(const void* environment, const std::string& calculation) override {
        calculations.push_back(calculation);
        environments.push_back(environment);
        const auto found = answers.find(calculation);
        return found == answers.end() ? "?" : found->second;
    }
    HostAnswer evaluateData(const void*, const std::string&) override { return {}; }
    std::unique_ptr<HostContainer> newContainer() override { return nullptr; }
};

// Installs the fake host in a global pointer for each test and puts the changed globals back
// afterwards, so no test sees another's settings.
class HostDoor : public testing::Test {
protected:
    FakeHost host;
    void SetUp() override { hostServices = &host; }
    void TearDown() override {
        // The pointer leads to a member of this fixture, which is destroyed after TearDown, so it
        // must not stay set.
        hostServices = nullptr;
        hostFormatsProbed = false;
        standardDateFormat = "%d.%m.%Y";
        hostDecimalSeparator = ",";
        hostApplicationVersion.clear();
        isFileMakerServer = false;
    }
};

// Finds the function by name and runs it on a new machine, passing the environment on; the index
// found becomes the function number of the FunctionLocation.
RuntimeValue runWithEnvironment(int32_t package, const std::string& name, void* environment) {
    const auto& functions = loadedPackages.at(package).functions;
    for (size_t i = 0; i < functions.size(); ++i) {
        if (functions[i].name != name) continue;
        VirtualMachine machine;
        machine.reset();
        RuntimeValue result;
        runFunction(machine, result, FunctionLocation{package, static_cast<int32_t>(i)}, environment);
        return result;
    }
    // Marks the test as failed without ending it, so the caller goes on with a default
    // RuntimeValue.
    ADD_FAILURE() << "no function " << name;
    return {};
}

TEST_F(HostDoor, EvalSendsCalculationsToTheHostAndReadsItsAnswers) {
    host.answers["Get ( FileName )"] = "Shop";
    host.answers["Let($total=7.500000;1)"] = "1";
    // Without the C++ escapes this is Let($name="say \"hi\"";1): the quotes inside the text stay
    // escaped in the calculation.
    host.answers["Let($name=\"say \\\"hi\\\"\";1)"] = "1";
    hostDecimalSeparator = ".";
    const int32_t package = compileAndPlace(R"zev(package hostdoor;
function main()
  string file;
  file = eval("Get ( FileName )");
  $total = 7.5;
  $name = "say \"hi\"";
  return file;
end
function broken()
  return eval("1+");
end
)zev");
    // Only its address matters: FakeHost keeps the pointer and compares nothing behind it.
    int environment = 0;
    const RuntimeValue result = runWithEnvironment(package, "main", &environment);
    EXPECT_EQ(result.text, "Shop");
    EXPECT_EQ(host.calculations,
              (std::vector<std::string>{"Get ( FileName )", "Let($total=7.500000;1)", "Let($name=\"say \\\"hi\\\"\";1)"}));
    for (const void* sent : host.environments) EXPECT_EQ(sent, &environment);  // the call's own environment

    // "1+" has no prepared answer, so the host returns "?", which the error text then shows in
    // parentheses.
    const RuntimeValue failed = runWithEnvironment(package, "broken", &environment);
    EXPECT_NE(failed.text.find("Eval returned error(?) for the expression: 1+"), std::string::npos) << failed.text;
}

TEST_F(HostDoor, WithoutAHostEvalIsNotAvailable) {
    // Takes back what SetUp installed, so the run starts with no host.
    hostServices = nullptr;
    const int32_t package = compileAndPlace(R"zev(package nohost;
function main()
  return eval("1+1");
end
)zev");
    const RuntimeValue result = callPlaced(package, "main");
    EXPECT_NE(result.text.find("Instruction EVAL is not available in this build"), std::string::npos) << result.text;
}

TEST_F(HostDoor, ProbeLearnsTheHostFormatsOnce) {
    // The date has month 12 and day 11, so the answer 11.12.2019 shows the day first and leads to
    // %d.%m.%Y.
    host.answers = {{"3/2", "1,5"}, {"date ( 12; 11; 2019 )", "11.12.2019"}, {"Get ( ApplicationVersion )", "Server 21.0"}};
    probeHostFormatsOnce(nullptr);
    EXPECT_TRUE(hostFormatsProbed);
    EXPECT_EQ(hostDecimalSeparator, ",");
    EXPECT_EQ(standardDateFormat, "%d.%m.%Y");
    EXPECT_TRUE(isFileMakerServer);
    EXPECT_EQ(hostApplicationVersion, "Server 21.0");
    // With the flag set the second call sends nothing: the count stays at the three calculations
    // of the first.
    probeHostFormatsOnce(nullptr);
    EXPECT_EQ(host.calculations.size(), 3u);

    hostFormatsProbed = false;
    host.answers["3/2"] = "";
    // Calls the probe directly; when it throws, the flag must stay false, so a failed probe does
    // not count as done.
    EXPECT_THROW(probeHostFormats(nullptr), std::out_of_range);
    EXPECT_FALSE(hostFormatsProbed);
}

// Two tables with open handles; the second table's close of handle 5 fails. Every handle is closed once,
// in registration order, and the failure reaches the console.
TEST(RuntimeTables, ClearClosesEveryHandleOnceEvenWhenOneCloseThrows) {
    resetRuntimeTables();
    std::vector<std::string> closed;
    std::vector<int32_t> files{1, 2};
    std::vector<int32_t> queries{4, 5, 6};
    auto tableOf = [&closed](const std::string& name, std::vector<int32_t>& open) {
        // Returns a copy of the open handles, so closing one can shrink the real list while the
        // caller walks the copy.
        return RuntimeTable{name, [&open] { return open; },
                            [&closed, &open, name](int32_t handle) {
                                closed.push_back(name + std::to_string(handle));
                                // Removed before the throw, so handle 5 is no longer listed
                                // although its close fails.
                                std::erase(open, handle);
                                if (handle == 5) throw std::runtime_error("close failed");
                            }};
    };
    registerRuntimeTable(tableOf("files", files));
    registerRuntimeTable(tableOf("queries", queries));
    // Emptied first, so that "close failed" can only come from the clear below.
    clearConsoleOutput();
    clearRuntimeTables();
    // The throw at queries5 stops neither the rest of its table nor the run: queries6 still
    // follows.
    EXPECT_EQ(closed, (std::vector<std::string>{"files1", "files2", "queries4", "queries5", "queries6"}));
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(queries.empty());
    EXPECT_NE(consoleOutput.str().find("close failed"), std::string::npos);
    // The families' own tables joined after the tests' ones, once.
    EXPECT_EQ(runtimeTableNames(), (std::vector<std::string>{"files", "queries", "open files", "FileMaker SQL queries", "temporary pictures"}));
    clearRuntimeTables();
    EXPECT_EQ(closed.size(), 5u);  // nothing left to close
    // The registered tables hold references to this test's local vectors, so they have to go
    // before the test returns.
    resetRuntimeTables();
    clearConsoleOutput();
}

}  // namespace
