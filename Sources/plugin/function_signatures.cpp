/*
 * Turns a function's record in loadedPackages into the texts shown to people: its FileMaker call,
 * its declaration and two short signatures. The public functions look the record up with
 * functionAt, let parameterList write the parameters in either FileMaker or language type words,
 * and add the closing that suits their form. Nothing is cached, so each call reflects the packages
 * as they are loaded at that moment.
 */
#include "plugin/function_signatures.h"


#include "core/loaded_package.h"

namespace {

// Indexed by var_types.
const char* const vmTypeWords[] = {"undef", "int",       "long",  "string", "bool", "float",
                                   "date",  "time",      "timestamp", "array", "XML",  "JSON"};
// INTEGER, LONG and DOUBLE share "num". The table ends one entry before vmTypeWords, which is how
// JSON comes out as "".
const char* const fmTypeWords[] = {"undef", "num",       "num",   "text",        "bool",  "num",
                                   "date",  "time",      "timestamp", "repetitions", "PTREE"};

// N comes from the table passed in, so each table is checked against its own length. Negative
// types are refused before the cast to size_t.
template <size_t N>
std::string wordOf(const char* const (&words)[N], int32_t type) {
    return type >= 0 && static_cast<size_t>(type) < N ? words[type] : "";
}

// A negative index becomes a huge size_t in the cast, so at() throws std::out_of_range for it as
// for one past the end.
const label& functionAt(int32_t packageIndex, int32_t functionIndex) {
    return loadedPackages.at(static_cast<size_t>(packageIndex)).functions.at(static_cast<size_t>(functionIndex));
}

// The parameters as type word, "_" and name, each preceded by `before` and separated by `between`.
std::string parameterList(const label& function, std::string (*typeWord)(int32_t), const std::string& before,
                          const std::string& between) {
    std::string text;
    // par_count decides how many entries are written, not the lists: a missing type reads "undef"
    // and a missing name leaves nothing after the underscore. With no parameters even `before` is
    // left out.
    for (int i = 0; i < function.par_count; ++i) {
        const auto k = static_cast<size_t>(i);
        text += i == 0 ? before : between;
        text += typeWord(k < function.parameter_types.size() ? function.parameter_types[k] : NOT_DEFINED);
        text += "_";
        if (k < function.parameter_namesCS.size()) text += function.parameter_namesCS[k];
    }
    return text;
}

// The FileMaker form without its closing: "ZUZO_add(num_a; num_b" or "ZEV_run(\"add\"; num_a; num_b".
std::string fmCallOpening(const label& function) {
    if (function.FunctionID >= 1) return "ZUZO_" + function.nameCS + "(" + parameterList(function, fmTypeName, "", "; ");
    // The name is itself the first argument here, so the first parameter needs a "; " before it
    // too; without parameters the text is just ZEV_run("add".
    return "ZEV_run(\"" + function.nameCS + "\"" + parameterList(function, fmTypeName, "; ", "; ");
}

std::string languageParameters(const label& function) { return parameterList(function, vmTypeName, "", ", "); }

}  // namespace

std::string vmTypeName(int32_t type) { return wordOf(vmTypeWords, type); }
std::string fmTypeName(int32_t type) { return wordOf(fmTypeWords, type); }

std::string fmCallPrototype(int32_t packageIndex, int32_t functionIndex) {
    return "FM: " + fmCallOpening(functionAt(packageIndex, functionIndex)) + ")\n";
}

std::string declarationPrototype(int32_t packageIndex, int32_t functionIndex) {
    const label& function = functionAt(packageIndex, functionIndex);
    return "ZEV: " + vmTypeName(function.return_type) + " res = " + function.nameCS + "(" +
           languageParameters(function) + ")\n";
}

std::string languageSignature(int32_t packageIndex, int32_t functionIndex) {
    const label& function = functionAt(packageIndex, functionIndex);
    return function.nameCS + "(" + languageParameters(function) + ") ->" + vmTypeName(function.return_type);
}

std::string fmSignature(int32_t packageIndex, int32_t functionIndex) {
    const label& function = functionAt(packageIndex, functionIndex);
    // The return type uses the language's words, so a LONG result shows as "long" although a LONG
    // parameter shows as "num".
    return fmCallOpening(function) + ") // ->" + vmTypeName(function.return_type) + "\n";
}
