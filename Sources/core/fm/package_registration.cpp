/*
 * Registers the exported functions of installed packages with FileMaker and withdraws them again.
 * During static initialisation the two package functions are stored in packageRegistrationHooks,
 * through which installs and replacements reach them. Registration builds the name and prototype
 * texts, passes one shared entry point for every function, and records what FileMaker accepted.
 * Unregistering works from those records, not from the package list. Both directions raise the
 * generation counter first, so that function lookups remembered elsewhere count as outdated.
 */
#include "core/fm/package_registration.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "common/console_output.h"

void (*releaseCompilerTables)() = nullptr;

namespace {

std::vector<PackageFunctionRegistration> registrations;

// Turns a failed slot into an exception. The destructors below ignore their slot instead, because
// an exception leaving a destructor would end the process.
void checkSlot(FMErrorSlot slot) {
    if (slot == kFMOutOfMemory) throw std::bad_alloc();
    if (slot != kFMNoError) throw std::runtime_error("The FileMaker interface failed with code " + std::to_string(slot));
}

// Owners of the FileMaker objects a registration needs.
struct PluginIdCode {
    FMQuadChar* code;
    PluginIdCode() {
        FMErrorSlot slot = kFMNoError;
        code = FM_QuadChar_Constructor2('Q', 'Z', 'R', 'T', slot);
        checkSlot(slot);
    }
    ~PluginIdCode() {
        FMErrorSlot slot = kFMNoError;
        FM_QuadChar_Delete(code, slot);
    }
    PluginIdCode(const PluginIdCode&) = delete;
    PluginIdCode& operator=(const PluginIdCode&) = delete;
};

struct OwnedText {
    FMText* text;
    explicit OwnedText(const std::string& utf8) {
        FMErrorSlot slot = kFMNoError;
        text = FM_Text_Constructor1(slot);
        checkSlot(slot);
        FM_Text_AssignWithLength(text, utf8.data(), static_cast<uint32_t>(utf8.size()), kFMEncodingUTF8, slot);
        // A constructor that throws never gets its destructor run, so the text must be deleted by
        // hand here. The second slot keeps the delete from overwriting the error code that is
        // thrown next.
        if (slot != kFMNoError) {
            FMErrorSlot ignored = kFMNoError;
            FM_Text_Delete(text, ignored);
            checkSlot(slot);
        }
    }
    ~OwnedText() {
        FMErrorSlot slot = kFMNoError;
        FM_Text_Delete(text, slot);
    }
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;
};

FMErrorCode unregisterId(int16_t functionId) {
    PluginIdCode pluginId;
    FMErrorSlot slot = kFMNoError;
    FMErrorCode code = FM_ExprEnv_UnRegisterExternalFunction(pluginId.code, functionId, slot);
    checkSlot(slot);
    return code;
}

void unregisterOne(const PackageFunctionRegistration& registration) {
    FMErrorCode code = unregisterId(registration.functionId);
    if (code != 0)
        consoleOutput << "\nError UN-registering function " << registration.nameCS << " Errcode: " << code;
}

// Every ZUZO_ function is registered with this entry, which hands the call to whatever the package front has
// set by then.
FMErrorCode packageFunctionEntry(int16_t functionId, const FMExprEnv* environment, const FMDataVect* parameters,
                                 FMData* result) {
    return packageFunctionCallback(functionId, environment, parameters, result);
}

// The FileMaker layer is linked in: installs register and replacements unregister.
const bool hooksInstalled = [] {
    packageRegistrationHooks.registerPackage = registerPackageFunctions;
    packageRegistrationHooks.unregisterPackage = unregisterFunctionsOfPackage;
    return true;
}();

}  // namespace

FMExternalFunction packageFunctionCallback = packageFunctionsNotAvailable;

// Answers 0 on every path, so a failure to build the text leaves the result as it was and raises
// no FileMaker error. Exceptions are swallowed so that the locale is still deleted and nothing is
// thrown into the caller.
FMErrorCode packageFunctionsNotAvailable(int16_t, const FMExprEnv*, const FMDataVect*, FMData* result) {
    if (!result) return 0;
    FMErrorSlot slot = kFMNoError;
    FMLocale* locale = FM_Locale_Constructor1(kFMLocaleDefault, slot);
    if (slot != kFMNoError) return 0;
    try {
        OwnedText text("not available");
        FM_Data_SetAsText(result, text.text, locale, kFMTypeText, slot);
    } catch (...) {
    }
    FMErrorSlot ignored = kFMNoError;
    FM_Locale_Delete(locale, ignored);
    return 0;
}

std::string fileMakerTypeWord(var_types type) {
    switch (type) {
    case NOT_DEFINED: return "undef";
    case INTEGER:
    case LONG:
    case DOUBLE: return "num";
    case STRING: return "text";
    case BOOL: return "bool";
    case DATE: return "date";
    case TIME: return "time";
    case TIMESTAMP: return "timestamp";
    case ARRAY: return "repetitions";
    case XML: return "XML";
    case JSON: return "JSON";
    case JSONref: return "JSONref";
    case XMLref: return "XMLref";
    default: return "";
    }
}

// A function Add with an INTEGER parameter a and a STRING parameter b gives "ZUZO_Add( num_a;
// text_b )"; without parameters it gives just "ZUZO_Add". The count comes from par_count, and a
// missing type or name becomes empty text, as in "_b".
std::string buildFileMakerPrototype(label function) {
    std::string prototype = "ZUZO_" + function.nameCS;
    if (function.par_count <= 0) return prototype;
    prototype += "( ";
    for (int i = 0; i < function.par_count; ++i) {
        if (i > 0) prototype += "; ";
        size_t k = static_cast<size_t>(i);
        prototype += k < function.parameter_types.size() ? fileMakerTypeWord(function.parameter_types[k]) : "";
        prototype += "_";
        prototype += k < function.parameter_namesCS.size() ? function.parameter_namesCS[k] : "";
    }
    prototype += " )";
    return prototype;
}

namespace {
uint64_t functionsGeneration = 0;
}  // namespace

uint64_t installedFunctionsGeneration() { return functionsGeneration; }

void registerPackageFunctions(int32_t packageIndex) {
    // Raised before the range check, so even a call that registers nothing makes earlier lookups
    // by name count as outdated.
    ++functionsGeneration;
    if (packageIndex < 0 || static_cast<size_t>(packageIndex) >= loadedPackages.size()) return;
    for (const label& function : loadedPackages[packageIndex].functions) {
        if (function.FunctionID <= 0) continue;
        // Both bounds are included: 1 and 35 are refused with a message, while 36 goes on to
        // FileMaker.
        if (function.FunctionID >= firstPluginFunctionId && function.FunctionID <= lastPluginFunctionId) {
            consoleOutput << "\nError registering function " << function.nameCS << " Errcode: "
                          << kFMErrorRegistrationRefused << " (function id " << function.FunctionID
                          << " belongs to the plug-in)";
            continue;
        }
        PluginIdCode pluginId;
        OwnedText name("ZUZO_" + function.nameCS);
        OwnedText prototype(buildFileMakerPrototype(function));
        FMErrorSlot slot = kFMNoError;
        FMErrorCode code = FM_ExprEnv_RegisterExternalFunction(pluginId.code, function.FunctionID, name.text,
                                                               prototype.text, function.par_count,
                                                               function.par_count, packageFunctionFlags,
                                                               packageFunctionEntry, slot);
        checkSlot(slot);
        if (code != 0) {
            consoleOutput << "\nError registering function " << function.nameCS << " Errcode: " << code;
            continue;
        }
        // Recorded only after acceptance, one function at a time. If a later function throws,
        // those already accepted are in the list and can still be unregistered.
        registrations.push_back({packageIndex, function.FunctionID, function.nameCS});
    }
}

void unregisterFunctionsOfPackage(int32_t packageIndex) {
    ++functionsGeneration;
    // Each is forgotten once FileMaker has been asked, whatever it answers, so a failure is reported once.
    for (auto it = registrations.begin(); it != registrations.end();) {
        if (it->packageIndex != packageIndex) {
            ++it;
            continue;
        }
        // The record is copied because erase destroys the element. Erasing before the FileMaker
        // call also means that an exception from it leaves no stale record behind.
        PackageFunctionRegistration registration = *it;
        it = registrations.erase(it);
        unregisterOne(registration);
    }
}

void unregisterPackageFunctions() {
    ++functionsGeneration;
    std::vector<PackageFunctionRegistration> pending;
    pending.swap(registrations);
    // FileMaker must let go of the functions before the packages behind them are emptied. The
    // messages need no package, since each record carries its own copy of the name.
    for (const auto& registration : pending) unregisterOne(registration);
    clearInstalledPackages();
    if (releaseCompilerTables) releaseCompilerTables();
}

const std::vector<PackageFunctionRegistration>& packageFunctionRegistrations() { return registrations; }
