// Installing a compiled package: cut out and decode the body, read and check the sections, link calls in both
// directions, put the package in the list (in place when its name is installed), index and register its
// functions, and give it fresh globals.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "common/console_output.h"
#include "core/loaded_package.h"
#include "core/numeric_text.h"
#include "core/opcodes.h"
#include "core/package_sections.h"

// Links refer to packages by their index in this list, so the order of installed packages must
// hold; a reinstalled package goes back into its old slot. Adding a package may move the elements,
// which ends references into the list.
std::vector<LoadedPackage> loadedPackages;
// Stays null until it is set; closeOpenArchives then does nothing.
void (*closeZipArchiveEntry)(ZipArchiveEntry& entry) = nullptr;
// When true, the progress messages about package name and length are left out; the warnings about
// a wrong header are still printed.
bool packageTmFormat = false;
PackageRegistrationHooks packageRegistrationHooks;

namespace {

constexpr const char startTag[] = "=== START ===\n";
constexpr const char endTag[] = "=== END ===";
// A longer header only leads to a printed warning; reading goes on.
constexpr int32_t headerLengthWarningLimit = 2000;

uint32_t lastInstallStamp = 0;  // never reset: a stamp of a cleared package list stays stale

[[noreturn]] void packageDamaged(const std::string& what) {
    throw std::runtime_error("\nThe package is damaged: " + what);
}

[[noreturn]] void linkError(const std::string& message) {
    consoleOutput << message;
    throw std::runtime_error(message);
}

// The decoded body with a read position; every section is cut through here.
struct BodyReader {
    // Held by reference, so the decoded string must outlive the reader.
    const std::string& bytes;
    // May run past the end of the bytes, because it moves by declared lengths and not by what was
    // there.
    int64_t position = 0;

    // The test comes first because the unsigned subtraction would wrap once the position is past
    // the end.
    size_t bytesLeft() const {
        return position >= static_cast<int64_t>(bytes.size()) ? 0 : bytes.size() - static_cast<size_t>(position);
    }

    template <class T>
    void loadNextSection(T& object, int64_t declaredLength, const char* what) {
        // Must precede the cast to size_t below, which would turn a negative length into a huge
        // one.
        if (declaredLength < 0) packageDamaged(std::string("the length of the ") + what + " is negative");
        if (position > static_cast<int64_t>(bytes.size()))
            throw std::out_of_range(std::string("The package ends before its ") + what);
        // A section that runs over the end is loaded with the bytes that remain, yet the position
        // moves by the full declared length. With 100 bytes, position 90 and length 20, ten bytes
        // are loaded and the position becomes 110, so a following section throws.
        size_t length = std::min(static_cast<size_t>(declaredLength), bytesLeft());
        loadSection(object, bytes.data() + position, length);
        position += declaredLength;
    }
};

}  // namespace

bool cutPackageBody(const std::string& text, std::string& body) {
    // The last START line is the real one: a description may hold the line itself, the base64 text cannot.
    size_t start = text.rfind(startTag);
    // Text without a START line is taken whole as the body. A START line without an END tag is
    // refused below.
    if (start == std::string::npos) {
        body = text;
        return true;
    }
    size_t end = text.rfind(endTag);
    if (end == std::string::npos) return false;
    // sizeof counts the terminating zero, hence the minus one: the body begins 14 characters after
    // the start of the tag.
    size_t bodyStart = start + sizeof(startTag) - 1;
    // An END tag at or before the body start sets no limit, and the rest of the text is taken.
    // Otherwise the character before END, normally its line break, is dropped: a body starting at
    // 14 with END at 20 gives the five characters 14 to 18.
    if (end <= bodyStart)
        body = text.substr(bodyStart);
    else
        body = text.substr(bodyStart, end - 1 - bodyStart);
    return true;
}

// Works in two passes over the code. The first marks where instructions start and checks operands
// and table indexes; entry points and local calls are checked afterwards, since a call may lead
// forward to code not yet marked. Nothing is changed, and the first problem found throws.
void checkPackageCode(const LoadedPackage& package) {
    const auto& code = package.code;
    // Needed because an operand can hold the same number as an instruction: 522 is ENTER with two
    // operands, but also a possible operand value. Only marked positions count as code.
    std::vector<bool> instructionStart(code.size(), false);
    for (size_t position = 0; position < code.size();) {
        instructionStart[position] = true;
        int opcode = instructionOpcode(code[position]);
        size_t operands = static_cast<size_t>(instructionOperandCount(code[position]));
        // The last operand sits at position + operands, which must be below the size: in five
        // words, an instruction at 3 may have one operand but not two.
        if (position + operands >= code.size())
            packageDamaged("the instruction at " + std::to_string(position) + " lacks its operands");
        auto operand = [&](size_t i) { return static_cast<int64_t>(code[position + 1 + i]); };
        // Operands are signed, so a negative index is possible and is tested before the comparison
        // with the table size.
        auto checkIndex = [&](int64_t index, size_t tableSize, const char* table) {
            if (index < 0 || index >= static_cast<int64_t>(tableSize))
                packageDamaged("the instruction at " + std::to_string(position) + " refers to entry " +
                               std::to_string(index) + " of the " + table + ", which has " +
                               std::to_string(tableSize) + " entries");
        };
        switch (opcode) {
        case OP_LDSTR:
        case OP_ENTER:
            if (operands >= 1) checkIndex(operand(0), package.stringLiterals.size(), "string pool");
            break;
        case OP_LDNUM:
        case OP_LDDATETIME:
            if (operands >= 1) checkIndex(operand(0), package.numberLiterals.size(), "number pool");
            break;
        case OP_CALL:
            // With three operands a CALL goes to another package through the link table. The
            // two-operand form jumps within this code and is checked in the last loop.
            if (operands == 3) checkIndex(operand(1), package.links.size(), "link table");
            break;
        default:
            break;
        }
        position += 1 + operands;
    }
    // A function starts at an ENTER with exactly two operands. The range tests must stay in front,
    // since they guard the two lookups behind them.
    auto isEnter = [&](int64_t position) {
        return position >= 0 && position < static_cast<int64_t>(code.size()) && instructionStart[position] &&
               instructionOpcode(code[position]) == OP_ENTER && instructionOperandCount(code[position]) == 2;
    };
    for (const label& function : package.functions) {
        if (!isEnter(function.entry_point))
            packageDamaged("the entry point of function " + function.name + " is not the start of a function");
        if (function.par_count < 0 || function.parameter_types.size() != static_cast<size_t>(function.par_count))
            packageDamaged("function " + function.name + " has " + std::to_string(function.par_count) +
                           " parameters but " + std::to_string(function.parameter_types.size()) + " parameter types");
    }
    // Reading position + 1 needs no bounds test here, because the first pass has already thrown
    // for an instruction without its operands.
    for (size_t position = 0; position < code.size(); position += 1 + instructionOperandCount(code[position]))
        if (instructionOpcode(code[position]) == OP_CALL && instructionOperandCount(code[position]) == 2 &&
            !isEnter(code[position + 1]))
            packageDamaged("the call at " + std::to_string(position) + " does not lead to the start of a function");
}

// The smallest fitting type is chosen: "7" and "1e3" become INTEGER, "40000" becomes LONG, "1e-3"
// becomes DOUBLE. A whole number beyond 64 bits fails the integer parse and ends up as a DOUBLE.
RuntimeValue numberLiteralValue(const std::string& literal) {
    RuntimeValue value;
    int64_t integer = 0;
    double real = 0.0;
    if (numberTextType(literal) == LONG && parseIntegerText(literal, integer)) {
        if (integerLiteralType(integer) == INTEGER) {
            value.type = INTEGER;
            // An INTEGER fills both integer fields, so the number can be read from either one.
            value.intValue = static_cast<int32_t>(integer);
            value.longValue = integer;
        } else {
            value.type = LONG;
            value.longValue = integer;
        }
    } else {
        value.type = DOUBLE;
        // Text that does not parse as a double gives 0.0 and no error.
        value.doubleValue = parseDoubleText(literal, real) ? real : 0.0;
    }
    return value;
}

namespace {

// Compares exactly and returns the first match; the caller must pass the name in the case in which
// the table holds it.
int findFunction(const LoadedPackage& package, const std::string& lowerName) {
    for (size_t i = 0; i < package.functions.size(); ++i)
        if (package.functions[i].name == lowerName) return static_cast<int>(i);
    return -1;
}

// First position at which two parameter type lists differ, or -1.
int firstTypeDifference(const std::vector<var_types>& a, const std::vector<var_types>& b) {
    // Going up to the longer length makes a missing type count as a difference: lists of two and
    // one types that agree at the start differ at position 1.
    size_t n = std::max(a.size(), b.size());
    for (size_t k = 0; k < n; ++k)
        if (k >= a.size() || k >= b.size() || a[k] != b[k]) return static_cast<int>(k);
    return -1;
}

// A call of the new package into `target` (at index targetIndex).
void linkOutgoing(linktable& link, const LoadedPackage& target, int32_t targetIndex) {
    // Writes only to the link it is given. When it throws during an install, the new package is
    // dropped together with its links, so nothing has to be undone.
    int functionIndex = findFunction(target, link.FunctionName);
    if (functionIndex < 0) linkError("\nFunction " + link.FunctionName + " Does not exists in package " + target.name);
    const label& function = target.functions[functionIndex];
    if (function.par_count != link.par_count)
        linkError("\nLink error: Calling external function with wrong number of parameters. Function: " +
                  link.FunctionName);
    // The indexes are set before the type checks, but resolved turns true only after the last
    // check has passed.
    link.PackageIndex = targetIndex;
    link.labelIndex = functionIndex;
    int k = firstTypeDifference(link.parameter_types, function.parameter_types);
    if (k >= 0)
        linkError("\nFunction " + link.FunctionName + " is called with mismatching parameter types for " +
                  std::to_string(k + 1) + " Parameter");
    if (function.return_type != link.return_type)
        linkError("\nFunction " + link.FunctionName + " is called with mismatching return type");
    link.resolved = true;
}

// Another package's calls into the new package; every change is saved so that an error can undo them all.
void linkIncoming(const LoadedPackage& newPackage, int32_t targetIndex, std::vector<SavedLinkEntry>& saved) {
    for (size_t p = 0; p < loadedPackages.size(); ++p) {
        LoadedPackage& caller = loadedPackages[p];
        // Skips the installed copy that is about to be replaced; its links go away with it.
        if (caller.name == newPackage.name) continue;
        for (size_t l = 0; l < caller.links.size(); ++l) {
            linktable& link = caller.links[l];
            if (link.inPackage != newPackage.name) continue;
            int functionIndex = findFunction(newPackage, link.FunctionName);
            // A new version must still offer the functions that installed packages call, with the
            // same types, or the install is refused.
            if (functionIndex < 0)
                linkError("\nFunction " + link.FunctionName + " Does not exists in this package " + newPackage.name);
            const label& function = newPackage.functions[functionIndex];
            if (function.par_count != link.par_count)
                linkError("\nLink error: Function " + function.name +
                          " is calling this implementation with different number of parameters: ");
            int k = firstTypeDifference(link.parameter_types, function.parameter_types);
            if (k >= 0)
                linkError("\nFunction " + link.FunctionName + " is called with mismatching parameter types for " +
                          std::to_string(k + 1) + " Parameter");
            if (function.return_type != link.return_type)
                linkError("\nFunction " + link.FunctionName + " is called with mismatching return type");
            // Saved after the checks and before the change, so the list holds exactly the links
            // that were altered.
            saved.push_back({static_cast<int32_t>(p), static_cast<int32_t>(l), link.PackageIndex, link.labelIndex,
                             link.resolved});
            link.PackageIndex = targetIndex;
            link.labelIndex = functionIndex;
            link.resolved = true;
        }
    }
}

void closeOpenArchives(LoadedPackage& package) {
    if (!closeZipArchiveEntry) return;
    for (ZipArchiveEntry& entry : package.openZipArchives)
        if (entry.open) closeZipArchiveEntry(entry);
}

}  // namespace

// Puts back the state linkIncoming saved. Entries whose package or link index no longer fits are
// skipped. One run saves a link at most once, so the order of restoring does not matter.
void restoreLinkEntries(const std::vector<SavedLinkEntry>& saved) {
    for (const SavedLinkEntry& entry : saved) {
        if (entry.packageIndex < 0 || static_cast<size_t>(entry.packageIndex) >= loadedPackages.size()) continue;
        auto& links = loadedPackages[entry.packageIndex].links;
        if (entry.linkIndex < 0 || static_cast<size_t>(entry.linkIndex) >= links.size()) continue;
        links[entry.linkIndex].PackageIndex = entry.previousPackageIndex;
        links[entry.linkIndex].labelIndex = entry.previousLabelIndex;
        links[entry.linkIndex].resolved = entry.previousResolved;
    }
}

// Reads the sections strictly in file order, as each one starts where the declared length of the
// previous one ends. An empty body or a wrong signature is reported by status, while damage and
// missing bytes throw.
PackageBodyStatus readPackageBody(const std::string& bytes, PackageBody& out, bool printMessages) {
    if (bytes.empty()) return PackageBodyStatus::empty;
    if (bytes.size() < 4) throw std::out_of_range("The package is shorter than its header length");

    // Highest byte first: 00 00 01 2C gives 300. The casts to uint8_t stop bytes from 80 upward
    // from being sign-extended; a set top bit yields a negative length, refused below.
    int32_t headerLength = static_cast<int32_t>((uint32_t(uint8_t(bytes[0])) << 24) |
                                                (uint32_t(uint8_t(bytes[1])) << 16) |
                                                (uint32_t(uint8_t(bytes[2])) << 8) | uint32_t(uint8_t(bytes[3])));
    if (headerLength > headerLengthWarningLimit && printMessages)
        std::cout << "Header info is wrong, looks not as a compiled source - or has been tampered with";
    if (headerLength < 0) packageDamaged("the header length is negative");
    out.headerLength = headerLength;

    BodyReader reader{bytes, 4};
    file_header& header = out.header;
    reader.loadNextSection(header, headerLength, "header");
    // Tested before the section lengths of the header are used. On this return the header and its
    // length are already filled in, but the package is not.
    if (header.signature != packageSignature) {
        if (printMessages)
            std::cout << "Header signature is wrong, looks not as a compiled source - or has been tampered with";
        return PackageBodyStatus::wrongSignature;
    }
    // The name may fill its field without a terminating zero, so strnlen bounds the copy.
    LoadedPackage& package = out.package;
    package.name.assign(header.package_name, strnlen(header.package_name, sizeof header.package_name));
    if (printMessages && !packageTmFormat)
        std::cout << "\n: Package read: " << package.name << "Size of binary: " << header.length_binary;

    reader.loadNextSection(package.code, header.length_binary, "code");
    reader.loadNextSection(package.functions, header.length_labels, "function table");
    reader.loadNextSection(package.stringLiterals, header.length_string_literals, "string pool");
    reader.loadNextSection(package.numberLiterals, header.length_num_literals, "number pool");
    reader.loadNextSection(package.globals, header.length_globals, "globals");
    reader.loadNextSection(package.description, header.length_package_info, "description");

    // The header carries no length for the link table; four bytes in front of the table hold it.
    // Other formats leave the links as they were in the package passed in.
    if (header.ver1 == packageFormatWithLinks) {
        if (reader.position + 4 > static_cast<int64_t>(bytes.size()))
            throw std::out_of_range("The package ends before its link table");
        int32_t linkTableLength = readInt32(bytes.substr(static_cast<size_t>(reader.position), 4));
        reader.position += 4;
        reader.loadNextSection(package.links, linkTableLength, "link table");
    }
    for (linktable& link : package.links) link.resolved = false;  // stored indexes are never trusted
    return PackageBodyStatus::ok;
}

// The number values must be filled in before this call, because decoding the steps takes them as
// input.
void decodePackage(LoadedPackage& package) {
    package.steps = decodeSteps(package.code, package.numberValues, &package.expressionSteps);
    std::vector<int32_t> entries;
    entries.reserve(package.functions.size());
    for (const label& function : package.functions) entries.push_back(function.entry_point);
    package.readsPoppedSlots = codeReadsPoppedSlots(package.code, entries);
}

// Looks at the whole list again, so replacing the last package that reads popped slots clears the
// flag.
void notePoppedSlotReaders() {
    const bool reads = std::any_of(loadedPackages.begin(), loadedPackages.end(),
                                   [](const LoadedPackage& package) { return package.readsPoppedSlots; });
    decodedCodeReadsPoppedSlots.store(reads, std::memory_order_relaxed);
}

// Checking, decoding and linking come before the package list is touched, so a refused package
// leaves the installed ones in place. Returns false for a missing END tag, an empty body or a
// wrong signature; damage and link errors throw.
bool installPackage(std::string packageText) {
    std::string body;
    if (!cutPackageBody(packageText, body)) {
        consoleOutput << "\nThe package has START tag, but no end tag - cannot install this file\n";
        return false;
    }
    const std::string bytes = base64Decode(body);
    if (!packageTmFormat) std::cout << "\n The package length when decoded is " << bytes.size() << "\n";
    PackageBody read;
    if (readPackageBody(bytes, read, true) != PackageBodyStatus::ok) return false;
    LoadedPackage& package = read.package;
    // Has to come before decoding, which works on the code and relies on its structure.
    checkPackageCode(package);
    package.numberValues.reserve(package.numberLiterals.size());
    // Keeps values and literals at the same index, since LDNUM names its number by pool index.
    for (const std::string& literal : package.numberLiterals)
        package.numberValues.push_back(numberLiteralValue(literal));
    decodePackage(package);

    // Without a package of the same name this is the slot that push_back will fill, so links can
    // be given the index before the package is there.
    int32_t targetIndex = static_cast<int32_t>(loadedPackages.size());
    bool replacing = false;
    for (size_t i = 0; i < loadedPackages.size(); ++i)
        if (loadedPackages[i].name == package.name) {
            targetIndex = static_cast<int32_t>(i);
            replacing = true;
            break;
        }

    // Calls of the new package. A call into its own name resolves against the new package itself.
    for (linktable& link : package.links) {
        if (link.inPackage == package.name) {
            linkOutgoing(link, package, targetIndex);
            continue;
        }
        // A call into a package that is not installed stays unresolved and is no error;
        // linkIncoming completes it once that package arrives.
        for (size_t p = 0; p < loadedPackages.size(); ++p)
            if (loadedPackages[p].name == link.inPackage)
                linkOutgoing(link, loadedPackages[p], static_cast<int32_t>(p));
    }

    std::vector<SavedLinkEntry> saved;
    try {
        linkIncoming(package, targetIndex, saved);
        // Runs while the old package is still in its slot, and inside the try so that an exception
        // from the hook also restores the links.
        if (replacing && packageRegistrationHooks.unregisterPackage)
            packageRegistrationHooks.unregisterPackage(targetIndex);
    } catch (...) {
        restoreLinkEntries(saved);
        throw;
    }

    if (replacing) {
        // Must come before the assignment, which overwrites the old package's list of archives.
        closeOpenArchives(loadedPackages[targetIndex]);
        loadedPackages[targetIndex] = std::move(package);
    } else {
        loadedPackages.push_back(std::move(package));
    }
    notePoppedSlotReaders();
    // Taken after push_back, which may move the elements. It is used again after the register
    // hook, so that hook must not add or remove packages.
    LoadedPackage& installed = loadedPackages[targetIndex];
    // 31 bits, so that a reference's stamp, which holds it above the package index, stays positive.
    lastInstallStamp = (lastInstallStamp & 0x7FFFFFFF) == 0x7FFFFFFF ? 1 : lastInstallStamp + 1;
    // An install into an old slot gets a new stamp too, which tells it from the package that had
    // the index before. After 2147483647 the stamps go on at 1, so 0 is not given out.
    installed.installStamp = lastInstallStamp;

    rebuildFunctionIndex();
    if (packageRegistrationHooks.registerPackage) packageRegistrationHooks.registerPackage(targetIndex);

    // One value per declared global, in the same order, made from its type. A reinstalled package
    // does not keep the values of the old one.
    installed.globalValues.clear();
    installed.globalValues.reserve(installed.globals.size());
    for (const variable& global : installed.globals) installed.globalValues.push_back(makeValue(global._type));
    return true;
}
