#pragma once
// Installed packages: the in-memory form the machine runs, the global package list, the loader and linker,
// and the two function indexes. A package index never changes while the plug-in is loaded; the bootstrap
// package is index 0.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/decoded_steps.h"
#include "core/package_records.h"
#include "core/runtime_value.h"

struct zip;  // libzip's archive handle (zip_t)

// One zip archive opened by a package's code (owned by the built-in library).
struct ZipArchiveEntry {
    int32_t kind = 0;     // 1 = zip file
    std::string path;
    std::string prefix;   // "ZIP<" + slot + ">:"
    zip* archive = nullptr;
    bool open = false;
    int32_t slot = 0;
};

struct LoadedPackage {
    std::string name;
    std::vector<variable> globals;
    std::vector<label> functions;  // index = function index
    std::vector<int16_t> code;     // word 0 is the THROW guard
    std::vector<DecodedStep> steps;  // one per code word, decoded at install (see decoded_steps.h)
    std::vector<ExpressionStep> expressionSteps;  // the callees' expressions that calls run whole, decoded with steps
    std::vector<std::string> stringLiterals;
    std::vector<std::string> numberLiterals;
    std::vector<RuntimeValue> numberValues;  // numberLiterals as LDNUM pushes them, parsed at install
    bool readsPoppedSlots = false;  // codeReadsPoppedSlots of code, judged with steps
    std::string description;
    std::vector<RuntimeValue> globalValues;  // one per entry of globals
    std::vector<ZipArchiveEntry> openZipArchives;
    std::vector<linktable> links;
    // Which install this is: every install (a recompile into the same index too) gets a new one, so that a
    // reference to a global made before it can tell that its variable is gone.
    uint32_t installStamp = 0;
};

extern std::vector<LoadedPackage> loadedPackages;

// Closes one open archive of a package that is being replaced or cleared. Set by the built-in library (which
// owns libzip); while unset, open archives are only forgotten.
extern void (*closeZipArchiveEntry)(ZipArchiveEntry& entry);

// Decodes the package's steps and judges whether its code reads popped slots (as installs do).
void decodePackage(LoadedPackage& package);

// Sets decodedCodeReadsPoppedSlots to whether any package of the list reads popped slots; called whenever the
// list or a package's code changes.
void notePoppedSlotReaders();

// When set, the loader's progress lines ("The package length when decoded is", "Package read") are left out.
// The standalone compiler's TM option sets it.
extern bool packageTmFormat;

// Installs a package text (a .Lunq listing or bare base64). True when installed; false after a message when
// the text is not an installable package. Throws std::runtime_error for a link error or a damaged package,
// std::out_of_range for a body that ends before a section, boost's dataflow_exception for bad base64, and the
// archive's exceptions for a malformed section. Nothing is installed when it throws.
bool installPackage(std::string packageText);

// The base64 body of a package text: after the last "=== START ===" line up to the line break before the last
// "=== END ===" (the whole text when there is no START line). False when there is a START line but no END.
bool cutPackageBody(const std::string& text, std::string& body);

// A decoded body read into its records, without linking or installing.
struct PackageBody {
    int32_t headerLength = 0;
    file_header header;
    LoadedPackage package;  // name, code, functions, pools, globals, description, links (all unresolved)
};
enum class PackageBodyStatus { ok, empty, wrongSignature };
// Throws as installPackage does for truncated or malformed sections. printMessages writes the loader's
// header lines to standard output.
PackageBodyStatus readPackageBody(const std::string& bytes, PackageBody& out, bool printMessages);
// Throws std::runtime_error ("The package is damaged: ...") unless every instruction is whole, every pool and
// link index of LDSTR, LDNUM, LDDATETIME, ENTER and CALL lies in its table, every function entry point and
// call target is an ENTER with its two operands, and every function has as many parameter types as parameters.
void checkPackageCode(const LoadedPackage& package);
// A number-pool text as LDNUM pushes it: INTEGER in the 16-bit range, else LONG, DOUBLE for a real number
// or an integer out of range (0.0 when the text is no number).
RuntimeValue numberLiteralValue(const std::string& literal);

// Standard base64 with the exact accept / reject rules of the package loader (throws
// boost::archive::iterators::dataflow_exception "attempt to decode a value not in base64 char set").
std::string base64Decode(std::string_view text);
// Standard alphabet, no "=" padding; lineLength > 0 puts a line feed after every lineLength-th character
// except the last one.
std::string base64Encode(const std::string& bytes, size_t lineLength = 0);

// Four bytes, least significant first. readInt32 needs at least four bytes (throws std::out_of_range).
int32_t readInt32(const std::string& bytes);
std::string int32Bytes(int32_t value);

// A link entry as it was before the linker pointed it at a newly installed package.
struct SavedLinkEntry {
    int32_t packageIndex = 0;
    int32_t linkIndex = 0;
    int32_t previousPackageIndex = 0;
    int32_t previousLabelIndex = 0;
    bool previousResolved = false;
};
void restoreLinkEntries(const std::vector<SavedLinkEntry>& saved);

// Where an installed function lives.
struct FunctionLocation {
    int32_t packageIndex = 0;
    int32_t functionIndex = 0;
};

// Rebuilds the name and id indexes from loadedPackages; the first function with a key wins.
void rebuildFunctionIndex();
// The name is lower-cased (ASCII) before the lookup.
bool findFunctionByName(const std::string& name, FunctionLocation& location);
bool findFunctionById(int32_t functionId, FunctionLocation& location);
// The target of link linkIndex of package packageIndex, checked: false when the index is out of range, the
// link was never resolved, or the stored indexes no longer name an installed function.
bool findLinkTarget(int32_t packageIndex, int32_t linkIndex, FunctionLocation& location);

// Empties loadedPackages and both indexes (closing open zip archives). No FileMaker calls: the plug-in's
// unregisterPackageFunctions (core/fm/package_registration.h) unregisters first.
void clearInstalledPackages();

// Hooks of the FileMaker layer (core/fm), set when it is linked in; ZEVcompiler leaves them empty, so installs
// there neither register nor unregister.
struct PackageRegistrationHooks {
    void (*registerPackage)(int32_t packageIndex) = nullptr;    // after the package is in the list
    void (*unregisterPackage)(int32_t packageIndex) = nullptr;  // before the package is replaced
};
extern PackageRegistrationHooks packageRegistrationHooks;
