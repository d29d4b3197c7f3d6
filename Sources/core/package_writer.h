#pragma once
// Turns the compiler's tables into the text form of a compiled package and writes it to a file or keeps it
// in lastOutput.
#include <cstdint>
#include <string>
#include <vector>

#include "core/package_records.h"
#include "core/runtime_value.h"

// What the compiler hands over at the end of a compilation without errors. The compiler's state can hold
// one of these (or copy its tables into one).
struct PackageSource {
    std::string packageName;
    std::string packageDescription;
    std::vector<int16_t> code;
    std::vector<label> labels;
    std::vector<std::string> stringLiterals;  // already holding the local debug records
    std::vector<std::string> numberLiterals;
    std::vector<variable> globals;
    std::vector<linktable> links;
};

// One local variable for the debugger's records appended to the string pool.
struct LocalDebugRecord {
    std::string functionName;  // lower case
    std::string localName;
    int32_t slot = 0;
    var_types type = NOT_DEFINED;
};
// "loc170@/" function "/" local "/" slot "/" type "\n"
std::string localDebugRecord(const LocalDebugRecord& record);

// After a save to a file: the path; after a save without a path: the whole package text.
extern std::string lastOutput;

// The labels and globals sections have 16-bit length fields: a section of this size or more is refused.
constexpr size_t maxShortSectionBytes = 32767;

// A package name as the header keeps it: its first 98 bytes, cut back so that no UTF-8 sequence is split.
// A `use` and the dependency database name a package this way too.
std::string storedPackageName(const std::string& name);

// Cuts the name to 98 bytes without splitting a UTF-8 sequence (the shortened name stays in
// package.packageName), builds the package text and, with a path, writes it there; without one, keeps it in
// lastOutput. tmFormat leaves out the progress lines. Throws std::length_error when the labels or globals
// section is too large for its length field (nothing is written), std::system_error when the file cannot be
// opened, written or closed ("failed to open " / "failed to write " + path; lastOutput is then unchanged).
void savePackage(PackageSource& package, const std::string& outputPath, bool tmFormat = false);

// The package text alone ("Zevrant Binary Package" ... "=== END ===\n"); the same steps as savePackage
// without any output. Used by savePackage and by tests that need a package.
std::string buildPackageText(PackageSource& package, bool tmFormat = true);

// The binary body (header length, sections, link table) of the package; no text around it.
std::string buildPackageBody(PackageSource& package, size_t* headerLength = nullptr);
