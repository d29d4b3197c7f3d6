#pragma once
// Shared pieces of the machine tests: value makers, running an installed function, and a package placed
// straight into the package list (bypassing the loader's checks, for damaged code).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "../core/package_builder.h"
#include "common/console_output.h"
#include "core/loaded_package.h"
#include "vm/virtual_machine.h"

inline RuntimeValue intValue(int32_t v) {
    RuntimeValue value(INTEGER);
    value.intValue = v;
    return value;
}
inline RuntimeValue boolValue(bool v) {
    RuntimeValue value(BOOL);
    value.intValue = v ? 1 : 0;
    return value;
}
inline RuntimeValue longValue(int64_t v, var_types tag = LONG) {
    RuntimeValue value(tag);
    value.longValue = v;
    return value;
}
inline RuntimeValue doubleValue(double v) {
    RuntimeValue value(DOUBLE);
    value.doubleValue = v;
    return value;
}
inline RuntimeValue textValue(const std::string& v) {
    RuntimeValue value(STRING);
    value.text = v;
    return value;
}

// Stamps a reference to a local slot of a bare machine as the reference opcodes of a running call do: the
// machine gets the one open call a run has (its locals reaching at least that slot), whose serial the
// reference carries. A reference to a local without a serial is one never set, which designates nothing.
inline RuntimeValue& stampInOpenCall(VirtualMachine& machine, RuntimeValue& reference) {
    if (reference.intValue < 0) return reference;  // a global's
    if (machine.frameIndex < 0) {
        CallFrame frame;
        frame.serial = ++machine.lastFrameSerial;
        machine.callFrames.assign(1, frame);
        machine.frameIndex = 0;
    }
    CallFrame& frame = machine.callFrames[static_cast<size_t>(machine.frameIndex)];
    machine.localTop = frame.localTop = std::max(frame.localTop, reference.intValue);
    reference.longValue = frame.serial;
    return reference;
}
// A reference to designator d (local slot d >= 0, global ~d) as the running call would make it.
inline RuntimeValue machineReference(VirtualMachine& machine, var_types tag, int32_t designator,
                                     const std::string& path = "") {
    RuntimeValue reference;
    reference.type = tag;
    reference.intValue = designator;
    reference.text = path;
    return std::move(stampInOpenCall(machine, reference));
}

// Runs function `function` of package `package` with the arguments pushed in order.
inline RuntimeValue runInstalled(int32_t package, int32_t function, const std::vector<RuntimeValue>& arguments = {},
                                 int64_t jumpBudget = -1, size_t textLimit = VirtualMachine().textLimit) {
    VirtualMachine machine;
    machine.reset();
    machine.jumpBudget = jumpBudget;
    machine.textLimit = textLimit;
    for (const RuntimeValue& argument : arguments) machine.push(argument);
    RuntimeValue result;
    runFunction(machine, result, FunctionLocation{package, function});
    return result;
}

inline int32_t placePackage(PackageBuilder& builder) {
    LoadedPackage package;
    package.name = builder.source.packageName;
    package.description = builder.source.packageDescription;
    package.code = builder.source.code;
    package.functions = builder.source.labels;
    package.stringLiterals = builder.source.stringLiterals;
    package.numberLiterals = builder.source.numberLiterals;
    package.globals = builder.source.globals;
    package.links = builder.source.links;
    for (const variable& global : package.globals) {
        RuntimeValue value(global._type);
        value.intValue = 0;
        value.longValue = 0;
        value.doubleValue = 0.0;
        package.globalValues.push_back(std::move(value));
    }
    loadedPackages.push_back(std::move(package));
    for (size_t p = 0; p < loadedPackages.size(); ++p) {
        for (linktable& link : loadedPackages[p].links) {
            for (size_t q = 0; q < loadedPackages.size(); ++q) {
                if (loadedPackages[q].name != link.inPackage) continue;
                const auto& functions = loadedPackages[q].functions;
                for (size_t f = 0; f < functions.size(); ++f) {
                    if (functions[f].name != link.FunctionName) continue;
                    link.PackageIndex = static_cast<int32_t>(q);
                    link.labelIndex = static_cast<int32_t>(f);
                    link.resolved = true;
                }
            }
        }
    }
    return static_cast<int32_t>(loadedPackages.size()) - 1;
}

// Every test starts and ends with an empty package list and console.
class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearInstalledPackages();
        clearConsoleOutput();
    }
    void TearDown() override {
        clearInstalledPackages();
        clearConsoleOutput();
    }

    // Puts the builder's package straight into the package list (the loader is tested with the core) and
    // resolves the links between placed packages by name; returns its index.
    static int32_t place(PackageBuilder& builder) { return placePackage(builder); }

    // Places a package with exactly these words in the list, unchecked; its one function starts at `entry`.
    int32_t placeRaw(std::vector<int16_t> code, int32_t entry = 1, std::vector<std::string> strings = {"f"},
                     std::vector<std::string> numbers = {}) {
        LoadedPackage package;
        package.name = "raw" + std::to_string(loadedPackages.size());
        package.code = std::move(code);
        package.stringLiterals = std::move(strings);
        package.numberLiterals = std::move(numbers);
        label function;
        function.name = "f";
        function.nameCS = "f";
        function.entry_point = entry;
        package.functions.push_back(function);
        loadedPackages.push_back(std::move(package));
        return static_cast<int32_t>(loadedPackages.size()) - 1;
    }
};
