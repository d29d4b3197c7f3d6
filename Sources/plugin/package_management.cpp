// Compiling, installing, listing and clearing packages from FileMaker, the console and the duration timer.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/console_output.h"
#include "common/free_memory.h"
#include "common/files/file_layer.h"
#include "common/package_paths.h"
#include "compiler/compiler.h"
#include "compiler/compiler_state.h"
#include "compiler/lexer.h"
#include "compiler/source_text.h"
#include "core/fm/package_registration.h"
#include "core/loaded_package.h"
#include "core/package_writer.h"
#include "plugin/bootstrap_package.h"
#include "plugin/call_helpers.h"
#include "plugin/fm_objects.h"
#include "plugin/function_signatures.h"
#include "plugin/host_services_fm.h"
#include "plugin/package_front.h"

namespace {

const std::string ruler(57, '=');

int64_t durationTimerStart = 0;
bool durationTimerStarted = false;

int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool hasParameters(const FMDataVect* parameters) { return fmCall(FM_DataVect_Size, parameters) > 0; }

// "At least one parameter to the <name> plugin call" as the result; answers the code of setting it.
FMErrorCode answerMissingParameter(const char* name, FMData* result) {
    try {
        setTextResult(std::string("At least one parameter to the ") + name + " plugin call", result);
        return 0;
    } catch (const std::bad_alloc&) {
        return 7;
    } catch (...) {
        return static_cast<uint16_t>(-1);
    }
}

// A package function that is running may reach the plug-in again (EVAL, a dialog); replacing or freeing the
// packages under it would pull its code away. Answers true after setting the refusal as the result.
bool refusedWhileRunning(const char* name, FMData* result) {
    if (runningPackageCalls == 0) return false;
    setTextResult(std::string("ERROR: ") + name + " cannot be used while a package function is running", result);
    return true;
}

// The whole file (a regular one, up to the text limit); one that cannot be read is a system error
// "failed to open(r) <path>".
std::string readWholeFile(const std::string& path) {
    std::string content;
    if (files::Failure failed = files::readFile(path, content))
        throw std::system_error(failed.error != 0 ? std::error_code(failed.error, std::generic_category())
                                                  : files::errorCode(failed),
                                "failed to open(r) " + path);
    return content;
}

std::string withLineFeeds(const std::string& text) { return replaceAllOccurrences(text, "\r\n", "\n"); }

// Compiles the source; on success installs the package text. Sets the result as the compile functions do.
void compileAndInstall(std::vector<Token> tokens, const std::string& outputPath, FMData* result) {
    if (tokens.empty()) return;  // nothing to compile: no result
    lastOutput.clear();
    clearConsoleOutput();  // the report holds this compilation only
    compilePackage(std::move(tokens), outputPath);
    if (compilerState.errorCount != 0) {
        setTextResult("Compilation errors: " + std::to_string(compilerState.errorCount) + "\n\n" +
                          consoleOutput.str(),
                      result);
        return;
    }
    const std::string packageText = outputPath.empty() ? lastOutput : readWholeFile(outputPath);
    installPackage(packageText);
    setTextResult(lastOutput, result);
}

// After a compile's answer is made: the compile and the answer's copies may have left much of the heap free.
struct FreeMemoryReturn {
    ~FreeMemoryReturn() { returnFreeMemory(); }
};

// Installs a package text; the outcome goes to the console. A damaged package is reported, not thrown.
void installAndReport(const std::string& packageText) {
    bool installed = false;
    try {
        installed = installPackage(packageText);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        consoleOutput << "ERROR: " << e.what() << "\n";
    }
    consoleOutput << (installed ? "ZEV Binary Successfully installed. Use the ZEV_GetAllPrototypes to see what "
                                  "functions are in it"
                                : "ZEV Binary could not be installed. Recompile the source to get a valid ZEV "
                                  "base64 text");
}

// A source file that cannot be compiled as it is (an encoding it is not valid in, a NUL byte before its end):
// its one line is the report, given as compile errors are.
void refuseSourceFile(const std::string& path, const SourceReading& source, FMData* result) {
    clearConsoleOutput();
    consoleOutput << path << ":" << source.line << ":" << source.position << ": error: " << source.refusal << "\n";
    setTextResult("Compilation errors: 1\n\n" + consoleOutput.str(), result);
}

// A source text that cannot be compiled: one compile error at the place the reading names.
void refuseSourceText(const SourceReading& source, FMData* result) {
    clearConsoleOutput();
    compilerState.errorCount = 0;
    Token place = makeEofToken();
    place.line = source.line;
    place.position = source.position;
    reportCompileError(place, source.refusal, 0);
    setTextResult("Compilation errors: " + std::to_string(compilerState.errorCount) + "\n\n" + consoleOutput.str(),
                  result);
}

// The source text of a compile as FileMaker holds it. The text conversions stop at a zero character; where more
// text follows one, it is kept behind a zero byte (up to the next zero), so that the source reader refuses the
// source instead of compiling the part before it.
std::string sourceParameter(const FMDataVect* parameters) {
  std::string source = paramAsUtf8(parameters, 0, "");
  try {
    const FMText* text = fmCall(FM_Data_GetAsText, fmCall(FM_DataVect_At, parameters, 0));
    const uint32_t units = fmCall(FM_Text_GetSize, text);
    constexpr uint32_t chunk = 4096;
    char16_t read[chunk];
    bool zeroSeen = false;
    for (uint32_t at = 0; at < units; at += chunk) {
      const uint32_t count = std::min(chunk, units - at);
      fmCall(FM_Text_GetUnicode, text, read, at, count);
      for (uint32_t k = 0; k < count; ++k) {
        if (read[k] == 0) {
          zeroSeen = true;
        } else if (zeroSeen) {
          // What follows only has to be there: its first characters stand for it.
          const uint32_t taken = std::min(units - at - k, 16u);
          char rest[4 * 16 + 1] = {};
          fmCall(FM_Text_GetBytes, text, rest, static_cast<uint32_t>(sizeof rest), at + k, taken, kFMEncodingUTF8);
          source += '\0';
          source += rest[0] != 0 ? rest : "?";
          return source;
        }
      }
    }
  } catch (const std::exception&) {
  }
  return source;
}

void setDebugLevelFrom(const FMDataVect* parameters) {
    if (fmCall(FM_DataVect_Size, parameters) > 1) setDebugLevel(paramAsNumber(parameters, 1, 0));
}

}  // namespace

std::string packageFilePathFor(const std::string& sourcePath) {
    const std::string packagePath = withPackageExtension(sourcePath);
    if (std::filesystem::path(packagePath) == std::filesystem::path(sourcePath))
        throw std::invalid_argument("The package file would overwrite the source file " + sourcePath);
    return packagePath;
}

FMErrorCode ZEV_Compile(int16_t, const FMExprEnv* environment, const FMDataVect* parameters, FMData* result) {
    return runCallbackFrame([&] {
        setFormat("");
        probeHostFormatsOnce(environment);
        if (!hasParameters(parameters)) {
            setLastError(answerMissingParameter("ZEV_CompileText", result));
            return;
        }
        if (refusedWhileRunning("ZEV_Compile", result)) return;
        const FreeMemoryReturn freeMemoryReturn;
        const std::string text = sourceParameter(parameters);
        setDebugLevelFrom(parameters);
        try {
            SourceReading source = readSourceText(text);
            if (!source.refusal.empty()) return refuseSourceText(source, result);
            compileAndInstall(std::move(source.tokens), "", result);
        } catch (const VUVavize_Exception&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            setTextResult(e.what(), result);  // the frame answers -1
            throw;
        }
    });
}

FMErrorCode ZEV_CompileFile(int16_t, const FMExprEnv* environment, const FMDataVect* parameters, FMData* result) {
    return runCallbackFrame([&] {
        setFormat("");
        probeHostFormatsOnce(environment);
        if (!hasParameters(parameters)) {
            setLastError(answerMissingParameter("ZEV_CompileFile", result));
            return;
        }
        if (refusedWhileRunning("ZEV_CompileFile", result)) return;
        const FreeMemoryReturn freeMemoryReturn;
        const std::string path = paramAsUtf8(parameters, 0, "");
        setDebugLevelFrom(parameters);
        const std::string bytes = readWholeFile(path);
        const std::string packagePath = packageFilePathFor(path);
        SourceReading source = readSourceFile(bytes);
        if (!source.refusal.empty()) return refuseSourceFile(path, source, result);
        compileAndInstall(std::move(source.tokens), packagePath, result);
    });
}

FMErrorCode ZEV_Install_base64Text(int16_t, const FMExprEnv* environment, const FMDataVect* parameters,
                                   FMData* result) {
    return runCallbackFrame([&] {
        probeHostFormatsOnce(environment);
        if (!hasParameters(parameters)) {
            setLastError(answerMissingParameter("ZEV_Install_base64Text", result));
            return;
        }
        if (refusedWhileRunning("ZEV_Install_base64Text", result)) return;
        installAndReport(paramAsUtf8(parameters, 0, ""));
    });
}

FMErrorCode ZEV_InstallFile(int16_t, const FMExprEnv* environment, const FMDataVect* parameters, FMData* result) {
    return runCallbackFrame([&] {
        probeHostFormatsOnce(environment);
        if (!hasParameters(parameters)) {
            setLastError(answerMissingParameter("ZEV_InstallFile", result));
            return;
        }
        if (refusedWhileRunning("ZEV_InstallFile", result)) return;
        // Package files made on Windows install too.
        installAndReport(withLineFeeds(readWholeFile(paramAsUtf8(parameters, 0, ""))));
    });
}

FMErrorCode ZEV_GetAllPrototypes(int16_t, const FMExprEnv* environment, const FMDataVect*, FMData* result) {
    return runCallbackFrame([&] {
        probeHostFormatsOnce(environment);
        std::string listing;
        for (size_t p = 0; p < loadedPackages.size(); ++p) {
            const LoadedPackage& package = loadedPackages[p];
            if (p > 0) listing += "\n\n";
            listing += ruler + "\n";
            listing += "Package: " + package.name + "\n" + package.description + "\n";
            listing += "For use from other ZEV packages, you need to have the following statement below the package "
                       "header\n";
            listing += "USE " + package.name + ";\n\n";
            for (size_t f = 0; f < package.functions.size(); ++f) {
                const auto pi = static_cast<int32_t>(p);
                const auto fi = static_cast<int32_t>(f);
                listing += fmCallPrototype(pi, fi);
                listing += "   ==> Return type = " + fmTypeName(package.functions[f].return_type) + "\n";
                listing += declarationPrototype(pi, fi) + "\n\n";
            }
        }
        listing += "\n" + ruler + "\n";
        setTextResult(listing, result);
    });
}

FMErrorCode ZEV_GetConsolleOutput(int16_t, const FMExprEnv* environment, const FMDataVect*, FMData* result) {
    return runCallbackFrame([&] {
        probeHostFormatsOnce(environment);
        try {
            setTextResult(consoleOutput.str(), result);
        } catch (...) {
            clearConsoleOutput();
            throw;
        }
        clearConsoleOutput();
        returnFreeMemory();
    });
}

FMErrorCode ZEV_StartDurationTimer(int16_t, const FMExprEnv*, const FMDataVect*, FMData* result) {
    return runCallbackFrame([&] {
        durationTimerStart = steadyNanoseconds();
        durationTimerStarted = true;
        setNumberResult(1, result);
    });
}

FMErrorCode ZEV_GetDuration_uSec(int16_t, const FMExprEnv*, const FMDataVect*, FMData* result) {
    return runCallbackFrame([&] {
        if (!durationTimerStarted) {
            durationTimerStart = steadyNanoseconds();
            durationTimerStarted = true;
            setNumberResult(0, result);
            return;
        }
        setNumberResult(static_cast<double>((steadyNanoseconds() - durationTimerStart) / 1000), result);
    });
}

FMErrorCode ZEV_ClearPackages(int16_t, const FMExprEnv* environment, const FMDataVect*, FMData* result) {
    // The frame of every callback: nothing may unwind into FileMaker, not even from the reinstall.
    return runCallbackFrame([&] {
        probeHostFormatsOnce(environment);
        if (refusedWhileRunning("ZEV_ClearPackages", result)) return;
        unregisterPackageFunctions();  // only what FileMaker accepted is unregistered
        installBootstrapPackage();
        setTextResult("OK", result);
    });
}
