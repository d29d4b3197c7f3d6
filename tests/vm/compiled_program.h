#pragma once
// ZEV source compiled with the real compiler and placed as an installed package, for tests that run
// whole programs on the machine.
#include "../compiler/compile_snippet.h"
#include "../support/file_helpers.h"
#include "vm_test_support.h"

// Compiles the source and places its tables as an installed package (other placed packages stay, so that a
// later source can use them); returns the package index.
inline int32_t compileAndPlace(const std::string& source) {
    const zevtest::CompiledSnippet compiled = zevtest::compileSnippet(source);
    EXPECT_EQ(compiled.errorCount, 0) << compiled.log;
    // What the compiler itself installed is replaced by the placed copy.
    for (size_t i = loadedPackages.size(); i-- > 0;)
        if (loadedPackages[i].name == compiled.packageName) loadedPackages.erase(loadedPackages.begin() + i);
    clearConsoleOutput();
    PackageBuilder builder(compiled.packageName);
    builder.source.code = compiled.words;
    builder.source.labels = compiled.labels;
    builder.source.stringLiterals = compiled.stringLiterals;
    builder.source.numberLiterals = compiled.numberLiterals;
    builder.source.globals = compiled.globals;
    builder.source.links = compiled.links;
    return placePackage(builder);
}

// A fixture of the tree (its path below the source root, without ".zev") compiled by this compiler and
// placed.
inline int32_t compileFixture(const std::string& fixture) {
    return compileAndPlace(zevtest::readFile(std::string(ZEV_SOURCE_DIR) + "/" + fixture + ".zev"));
}

// The checks of expect(package, form) on a fixture as stored (its .Lunq, installed by the loader; the package
// is named `name`), then on the same fixture compiled by this compiler.
template <class Expect>
void expectStoredAndCompiled(const std::string& fixture, const std::string& name, Expect expect);

// The index of the placed package's function named as in the source (or in lower case); -1 when none is.
inline int32_t placedFunction(int32_t package, const std::string& name) {
    const auto& functions = loadedPackages.at(package).functions;
    for (size_t i = 0; i < functions.size(); ++i)
        if (functions[i].nameCS == name || functions[i].name == name) return static_cast<int32_t>(i);
    ADD_FAILURE() << "no function " << name;
    return -1;
}

// Runs the function of the placed package named as in the source (or in lower case).
inline RuntimeValue callPlaced(int32_t package, const std::string& name, const std::vector<RuntimeValue>& arguments = {}) {
    const int32_t function = placedFunction(package, name);
    return function < 0 ? RuntimeValue{} : runInstalled(package, function, arguments);
}

// Installs a stored package file of the tree (its path below the source root) through the loader, as the
// plug-in installs one; returns the index of the package of that name, -1 when it did not install.
inline int32_t installStoredPackage(const std::string& path, const std::string& name) {
    if (!installPackage(zevtest::readFile(std::string(ZEV_SOURCE_DIR) + "/" + path))) return -1;
    for (size_t k = 0; k < loadedPackages.size(); ++k)
        if (loadedPackages[k].name == name) return static_cast<int32_t>(k);
    return -1;
}

template <class Expect>
void expectStoredAndCompiled(const std::string& fixture, const std::string& name, Expect expect) {
    const int32_t stored = installStoredPackage(fixture + ".Lunq", name);
    ASSERT_GE(stored, 0) << fixture;
    expect(stored, "stored");
    expect(compileFixture(fixture), "compiled");
}
