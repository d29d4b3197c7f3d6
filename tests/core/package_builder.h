#pragma once
// Test helper, shared by the core and machine tests: builds a compiled package from tables (functions,
// instruction words, pools, globals, links) without the compiler, and writes it with the real package writer.
//
//   PackageBuilder b("demo");
//   b.beginFunction("Add", {INTEGER, INTEGER}, {"a", "b"}, INTEGER, /*functionId=*/300);
//   b.emit(OP_LDVARL, {0}); b.emit(OP_LDVARL, {1}); b.emit(OP_ADD_II); b.emit(OP_RETURN, {1}); b.emit(OP_RETURN);
//   ASSERT_TRUE(installPackage(b.text()));
//
// beginFunction emits what the compiler emits at a function start: ENTER name, params, then DECL and LDPARX
// per parameter. Positions returned are word indexes, for jumps and calls.
#include <cctype>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/gcc_false_positives.h"
#include "core/loaded_package.h"
#include "core/opcodes.h"
#include "core/package_writer.h"

class PackageBuilder {
public:
    explicit PackageBuilder(std::string name, std::string description = "") {
        source.packageName = std::move(name);
        source.packageDescription = std::move(description);
        emit(OP_THROW);  // word 0: a jump to 0 raises an error
    }

    // Appends one instruction; returns its position.
    int emit(int opcode, std::initializer_list<int> operands = {}) {
        int position = here();
        source.code.push_back(makeInstructionWord(opcode, static_cast<int>(operands.size())));
        for (int operand : operands) source.code.push_back(static_cast<int16_t>(operand));
        return position;
    }
    // Appends raw words (for damaged packages).
    void emitWords(std::initializer_list<int> words) {
        for (int word : words) source.code.push_back(static_cast<int16_t>(word));
    }
    int here() const { return static_cast<int>(source.code.size()); }
    // Overwrites one word (a jump target known only later).
    void patch(int position, int value) { source.code.at(position) = static_cast<int16_t>(value); }

    // Pool indexes; equal texts share an entry.
    int stringIndex(const std::string& text) { return poolIndex(source.stringLiterals, text); }
    int numberIndex(const std::string& text) { return poolIndex(source.numberLiterals, text); }

    // Starts a function: its label and ENTER, DECL and LDPARX per parameter. Returns the function index.
    int beginFunction(const std::string& nameCS, std::vector<var_types> parameterTypes,
                      std::vector<std::string> parameterNamesCS = {}, var_types returnType = NOT_DEFINED,
                      int functionId = 0) {
        label function;
        function.nameCS = nameCS;
        function.name = lower(nameCS);
        function.par_count = static_cast<int16_t>(parameterTypes.size());
        function.return_type = returnType;
        function.parameter_types = parameterTypes;
        // GCC 12's -Wrestrict is a false positive on this std::string concatenation (GCC bugs 105329, 105651).
        ZEV_RESTRICT_FALSE_POSITIVE_BEGIN
        if (parameterNamesCS.empty())
            for (size_t i = 0; i < parameterTypes.size(); ++i) parameterNamesCS.push_back("p" + std::to_string(i + 1));
        ZEV_RESTRICT_FALSE_POSITIVE_END
        function.parameter_namesCS = parameterNamesCS;
        for (const auto& name : parameterNamesCS) function.parameter_names.push_back(lower(name));
        function.has_return_value = returnType != NOT_DEFINED;
        function.FunctionID = static_cast<int16_t>(functionId);
        function.entry_point = emit(OP_ENTER, {stringIndex(function.name), function.par_count});
        for (int i = 0; i < function.par_count; ++i) {
            emit(OP_DECL, {i, parameterTypes[i]});
            emit(OP_LDPARX, {i});
        }
        source.labels.push_back(function);
        return static_cast<int>(source.labels.size()) - 1;
    }

    // A function that only returns: ENTER, parameters, RETURN.
    int addEmptyFunction(const std::string& nameCS, std::vector<var_types> parameterTypes = {},
                         var_types returnType = NOT_DEFINED, int functionId = 0) {
        int index = beginFunction(nameCS, std::move(parameterTypes), {}, returnType, functionId);
        emit(OP_RETURN);
        return index;
    }

    int addGlobal(const std::string& name, var_types type) {
        variable global;
        global.name = name;
        global._type = type;
        global.index = static_cast<int16_t>(source.globals.size());
        source.globals.push_back(global);
        return global.index;
    }

    // A call into another package; returns the link index (the operand of CALL 0, link, n).
    int addLink(const std::string& functionName, const std::string& packageName, std::vector<var_types> parameterTypes,
                var_types returnType = NOT_DEFINED, int storedPackageIndex = 0, int storedLabelIndex = 0) {
        linktable link;
        link.FunctionName = lower(functionName);
        link.inPackage = packageName;
        link.par_count = static_cast<int16_t>(parameterTypes.size());
        link.parameter_types = std::move(parameterTypes);
        link.return_type = returnType;
        link.has_return_value = returnType != NOT_DEFINED;
        link.PackageIndex = storedPackageIndex;
        link.labelIndex = storedLabelIndex;
        source.links.push_back(link);
        return static_cast<int>(source.links.size()) - 1;
    }

    label& function(int index) { return source.labels.at(index); }

    // The package text as the writer makes it (progress lines left out).
    std::string text() {
        PackageSource copy = source;
        return buildPackageText(copy, true);
    }
    // The decoded body, for tests that damage bytes.
    std::string body() {
        PackageSource copy = source;
        return buildPackageBody(copy);
    }

    PackageSource source;

private:
    static std::string lower(std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    }
    static int poolIndex(std::vector<std::string>& pool, const std::string& text) {
        for (size_t i = 0; i < pool.size(); ++i)
            if (pool[i] == text) return static_cast<int>(i);
        pool.push_back(text);
        return static_cast<int>(pool.size()) - 1;
    }
};
