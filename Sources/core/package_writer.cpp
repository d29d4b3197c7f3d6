/*
 * Serializes a package's tables into sections, joins them into one binary body, and wraps that
 * body as base64 between a readable header and an end marker. Saving and text building share one
 * chain: buildBody makes the sections, then the header record holding their lengths, and
 * assembleText adds the text around them. The package is passed by non-const reference because
 * buildBody replaces its name with the shortened one, which textHeader then prints. Nothing
 * touches the disk until the whole text exists.
 */
#include "core/package_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "common/console_output.h"
#include "common/files/file_layer.h"
#include "common/utf8_check.h"
#include "core/loaded_package.h"
#include "core/package_sections.h"
#include "core/section_writer.h"

std::string lastOutput;

namespace {

constexpr size_t base64LineLength = 72;

std::string localCompileTime() {
    std::time_t now = std::time(nullptr);
    std::tm fields{};
    // Fills the caller's own struct, unlike localtime, whose shared static result another thread
    // could overwrite.
    localtime_r(&now, &fields);
    char buffer[80];
    size_t length = std::strftime(buffer, sizeof buffer, "%d-%m-%Y %H:%M:%S", &fields);
    return std::string(buffer, length);
}

// Puts the highest byte first whatever the machine's byte order: 300 (0x12C) becomes 00 00 01 2C.
std::string bigEndianBytes(uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * (3 - i))) & 0xFF);
    return out;
}

void checkShortSection(const std::string& section, const char* what) {
    // Has to run before the sizes are narrowed to int16_t, where 32768 would turn into -32768.
    // Exactly 32767 bytes still passes.
    if (section.size() > maxShortSectionBytes)
        throw std::length_error(std::string("The ") + what + " of the package take " + std::to_string(section.size()) +
                                " bytes; a package can hold at most " + std::to_string(maxShortSectionBytes) +
                                " bytes of them");
}

struct BuiltBody {
    std::string bytes;
    size_t headerLength = 0;
};

BuiltBody buildBody(PackageSource& package) {
    package.packageName = storedPackageName(package.packageName);

    file_header header;
    header.signature = packageSignature;
    // The shortened name has at most 98 bytes and the 100-byte field starts zeroed, so at least
    // two zero bytes end it without copying a terminator.
    std::memcpy(header.package_name, package.packageName.data(), package.packageName.size());
    header.ver1 = packageFormatWithLinks;

    std::string code = codeSectionBytes(package.code);
    std::string labels = labelSectionBytes(package.labels);
    std::string strings = textSectionBytes(package.stringLiterals);
    std::string numbers = textSectionBytes(package.numberLiterals);
    std::string globals = saveSection(package.globals);
    std::string description = saveSection(package.packageDescription);
    checkShortSection(labels, "functions");
    checkShortSection(globals, "globals");

    header.length_binary = static_cast<int32_t>(code.size());
    header.length_labels = static_cast<int16_t>(labels.size());
    header.length_string_literals = static_cast<int32_t>(strings.size());
    header.length_num_literals = static_cast<int32_t>(numbers.size());
    header.length_globals = static_cast<int16_t>(globals.size());
    header.length_package_info = static_cast<int32_t>(description.size());
    // Serialized only now because the lengths above are part of it. Integers take more or fewer
    // bytes depending on their value, so the header's own size varies and is stored in front of
    // it.
    std::string headerSection = saveSection(header);
    std::string links = saveSection(package.links);

    BuiltBody body;
    body.headerLength = headerSection.size();
    body.bytes.reserve(4 + headerSection.size() + code.size() + labels.size() + strings.size() + numbers.size() +
                       globals.size() + description.size() + 4 + links.size());
    body.bytes += bigEndianBytes(static_cast<uint32_t>(headerSection.size()));
    body.bytes += headerSection;
    // No separators stand between the sections: a reader finds each one by adding up the header's
    // lengths in this order, so moving a line here breaks the format.
    body.bytes += code;
    body.bytes += labels;
    body.bytes += strings;
    body.bytes += numbers;
    body.bytes += globals;
    body.bytes += description;
    // The header record has no length field for the links, so their size goes directly before
    // them.
    body.bytes += int32Bytes(static_cast<int32_t>(links.size()));
    body.bytes += links;
    return body;
}

std::string textHeader(const PackageSource& package, size_t headerLength) {
    return "Zevrant Binary Package\n"
           "==================================================\n"
           "=== Package name: " +
           package.packageName + "      " + std::to_string(headerLength) + "     Compiled:" + localCompileTime() +
           "\n=== Description: \n" + package.packageDescription +
           "\n"
           "==================================================\n"
           "=== Do not change anything below this line =======\n"
           "=== START ===\n";
}

const char* const endLine = "\n=== END ===\n";

std::string assembleText(PackageSource& package, bool tmFormat) {
    BuiltBody body = buildBody(package);
    if (!tmFormat) std::cout << "\n The package length is " << body.bytes.size() << "\n";
    std::string text = textHeader(package, body.headerLength);
    const std::string encoded = base64Encode(body.bytes, base64LineLength);
    text.reserve(text.size() + encoded.size() + std::strlen(endLine));
    text += encoded;
    text += endLine;
    return text;
}

// The system's error number where it gave one, else the file layer's own reason ("not a regular file").
[[noreturn]] void throwFileError(const char* what, const std::string& path, const files::Failure& failed) {
    const std::error_code code =
        failed.error != 0 ? std::error_code(failed.error, std::system_category()) : files::errorCode(failed);
    throw std::system_error(code, what + path);
}

}  // namespace

std::string storedPackageName(const std::string& name) { return std::string(utf8Prefix(name, packageNameMaxBytes)); }

std::string localDebugRecord(const LocalDebugRecord& record) {
    // Slot 3 of local "i" in "main" gives "loc170@/main/i/3/" and then the type's number.
    // Renumbering var_types would therefore change what stored records mean.
    return "loc170@/" + record.functionName + "/" + record.localName + "/" + std::to_string(record.slot) + "/" +
           std::to_string(static_cast<int32_t>(record.type)) + "\n";
}

std::string buildPackageBody(PackageSource& package, size_t* headerLength) {
    BuiltBody body = buildBody(package);
    // Leaves out the four-byte length prefix, so the code section starts at 4 + headerLength.
    if (headerLength) *headerLength = body.headerLength;
    // A member of a local is not moved implicitly on return; without std::move the whole body
    // would be copied.
    return std::move(body.bytes);
}

std::string buildPackageText(PackageSource& package, bool tmFormat) { return assembleText(package, tmFormat); }

void savePackage(PackageSource& package, const std::string& outputPath, bool tmFormat) {
    std::string text = assembleText(package, tmFormat);
    if (outputPath.empty()) {
        lastOutput = std::move(text);
        return;
    }
    // A fresh temporary file beside the target, renamed over it: a failed write never leaves a broken package
    // in place of a good one, and nothing already standing near the name (a link, a FIFO, another file) is
    // written through.
    files::ReplacingFile file;
    if (files::Failure failed = file.begin(outputPath, {false, true}))
        throwFileError("failed to open ", outputPath, failed);
    files::Failure failed = file.write(text);
    // The commit runs only after a complete write, and the first failure is the one reported.
    if (!failed) failed = file.commit();
    if (failed) throwFileError("failed to write ", outputPath, failed);
    if (!tmFormat) consoleOutput << "\nSaved compiled code to: " << outputPath;
    lastOutput = outputPath;
}
