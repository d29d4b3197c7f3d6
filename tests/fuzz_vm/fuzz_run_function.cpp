// Feeds arbitrary instruction words to runFunction. The harness builds two packages from the input (the
// second one reachable through a link), pushes a few arguments and bounds the run by jumps and text size;
// the machine must end every run with a result or an error result.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "common/console_output.h"
#include "core/loaded_package.h"
#include "library/open_files.h"
#include "core/opcodes.h"
#include "vm/virtual_machine.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int16_t word() { return static_cast<int16_t>(byte() | (byte() << 8)); }
    bool empty() const { return at >= size; }
};

LoadedPackage makePackage(const std::string& name, Input& in, size_t words) {
    LoadedPackage package;
    package.name = name;
    package.stringLiterals = {"f", "g", "text", "12", "1,5", "", "\xC3\xA9t\xC3\xA9", ","};
    package.numberLiterals = {"1", "32768", "2.5", "1e3", "9999999999", "x"};
    const var_types globalTypes[] = {INTEGER, LONG, STRING, DOUBLE, DATE, ARRAY, CONTAINER, BOOL};
    for (var_types type : globalTypes) {
        variable global;
        global._type = type;
        package.globals.push_back(global);
        RuntimeValue value(type);
        package.globalValues.push_back(value);
    }
    package.code.push_back(makeInstructionWord(OP_THROW, 0));
    package.code.push_back(makeInstructionWord(OP_ENTER, 2));
    package.code.push_back(0);
    package.code.push_back(static_cast<int16_t>(in.byte() % 4));
    for (size_t i = 0; i < words && !in.empty(); ++i) package.code.push_back(in.word());
    label function;
    function.name = "f";
    function.entry_point = 1;
    package.functions.push_back(function);
    return package;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The file built-ins act on the paths of the string pool: they do so in a folder of the run's own.
    static const bool inPrivateFolder = [] {
        char folder[] = "/tmp/zevfuzzXXXXXX";
        return mkdtemp(folder) != nullptr && chdir(folder) == 0;
    }();
    if (!inPrivateFolder) return 0;
    Input in{data, size};
    const size_t split = in.byte();
    clearInstalledPackages();  // discards the archives the last input left open
    loadedPackages.push_back(makePackage("main", in, 2048));
    loadedPackages.push_back(makePackage("other", in, split));
    linktable link;
    link.FunctionName = "f";
    link.inPackage = "other";
    link.PackageIndex = 1;
    link.labelIndex = 0;
    link.resolved = true;
    loadedPackages[0].links.push_back(link);

    VirtualMachine machine;
    machine.reset();
    machine.jumpBudget = 2000;
    machine.textLimit = 1 << 20;
    RuntimeValue argument(INTEGER);
    argument.intValue = 7;
    machine.push(argument);
    RuntimeValue text(STRING);
    text.text = "a,b";
    machine.push(text);
    RuntimeValue result;
    runFunction(machine, result, FunctionLocation{0, 0});
    clearOpenFiles();
    clearConsoleOutput();
    return 0;
}
