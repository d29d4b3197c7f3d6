// References to globals handed from one package to a function of another: they read and write the global
// of the package that made them, never the other package's global of the same number. Both packages as an
// older compiler stored them, and as this compiler compiles them.
#include "../support/file_helpers.h"
#include "../vm/compiled_program.h"
#include "vm/json_values.h"

namespace {

using CrossPackageReferenceTest = MachineTest;

const std::string fixtures = "tests/library_documents/cross_package_references_";
const std::string xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

struct Case {
    const char* function;
    std::string expected;
};

void expectCases(int32_t package, const char* form) {
    const std::string bText = "{\n    \"pin\": \"B-1234\"\n}|" + xmlDeclaration + "<r>\n    <v>B-x</v>\n</r>\n";
    const std::vector<Case> cases = {
        {"a_read", "\"A-1\""},
        {"a_read_whole", "{\n    \"pin\": \"A-1\"\n}"},
        {"a_write", "{\n    \"pin\": \"changed\"\n}|" + bText},
        {"a_read_xml", "A-x"},
        {"a_write_xml", xmlDeclaration + "<r>\n    <v>A-x</v>\n    <w>written</w>\n</r>\n|" + bText},
        // as before: a reference to a local, and a used package's reference to its own global inside it
        {"a_local", "\"local\""},
        {"a_own", "\"B-1234\""},
        // a reference the used package made to its global reaches that global from here
        {"a_returned", "\"B-1234\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runInstalled(package, placedFunction(package, c.function)).text, c.expected) << form << " " << c.function;
}

TEST_F(CrossPackageReferenceTest, StoredPackagesOfAnOlderCompilerGiveTheSameResults) {
    ASSERT_GE(installStoredPackage(fixtures + "b.Lunq", "crossrefb"), 0);
    const int32_t stored = installStoredPackage(fixtures + "a.Lunq", "crossrefa");
    ASSERT_GE(stored, 0);
    expectCases(stored, "stored");
    compileFixture(fixtures + "b");
    expectCases(compileFixture(fixtures + "a"), "compiled");
}

// A reference whose package is no longer installed reaches no other package's global.
TEST_F(CrossPackageReferenceTest, AReferenceToAGlobalOfAPackageGoneIsRefused) {
    VirtualMachine machine;
    machine.reset();
    LoadedPackage package;
    package.globalValues.emplace_back(JSON);
    machine.currentPackage = &package;
    RuntimeValue reference = machineReference(machine, JSONref, ~0);
    reference.longValue = static_cast<int64_t>(loadedPackages.size()) + 1;
    std::string error;
    try {
        designatedVariable(machine, reference);
    } catch (const std::exception& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "Reference to a global of a package that is no longer installed");
    // Not from an installed package: looked up in the running one, as a hand-made reference always was.
    EXPECT_EQ(globalReferenceStamp(machine), 0);
    EXPECT_EQ(&designatedVariable(machine, machineReference(machine, JSONref, ~0)), &package.globalValues[0]);
}

}  // namespace
