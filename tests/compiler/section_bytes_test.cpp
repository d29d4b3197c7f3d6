// The package writer writes its code, function and literal sections directly; packages are stored by users
// and read by the loader, so these bytes must be exactly what the portable archive writes for the same tables.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "compile_snippet.h"
#include "../core/test_bytes.h"
#include "core/loaded_package.h"
#include "core/package_sections.h"
#include "core/section_writer.h"

namespace {

// Builds a label whose paired fields never hold the same text unless empty: nameCS gets an X in
// front, and the parameter names of the second list get CS behind. A writer that mixed up the two
// fields would therefore give different bytes.
label makeLabel(std::string name, int32_t entry, int16_t functionId, std::vector<var_types> types,
                std::vector<std::string> names, bool hasReturn)
{
    label function;
    function.name = name;
    function.nameCS = name.empty() ? name : "X" + name;
    function.entry_point = entry;
    // The count comes from the types and must be taken before they are moved away two lines down.
    function.par_count = static_cast<int16_t>(types.size());
    function.return_type = hasReturn ? STRING : NOT_DEFINED;
    function.parameter_types = std::move(types);
    // Copied here, before the loop adds the suffix; the changed list is then moved into the second
    // field.
    function.parameter_names = names;
    for (std::string& n : names) n += "CS";
    function.parameter_namesCS = std::move(names);
    function.has_return_value = hasReturn;
    function.FunctionID = functionId;
    return function;
}

// "" when the two are equal, else the first differing offset with a few bytes of each around it.
std::string firstDifference(const std::string& written, const std::string& archived)
{
    // Returning text instead of a bool lets a failed EXPECT_EQ against "" print the place of the
    // difference.
    if (written == archived) return "";
    size_t at = 0;
    while (at < written.size() && at < archived.size() && written[at] == archived[at]) ++at;
    // Starts up to 8 bytes before the difference: at offset 20 the excerpt covers 12 to 27, at
    // offset 3 it starts at 0. When one text is the beginning of the other, the offset equals the
    // shorter size, which substr still accepts.
    const size_t from = at < 8 ? 0 : at - 8;
    return "sizes " + std::to_string(written.size()) + " / " + std::to_string(archived.size()) + ", first difference at " +
           std::to_string(at) + ": " + hexBytes(written.substr(from, 16)) + " / " + hexBytes(archived.substr(from, 16));
}

// Golden bytes, as the archive wrote them before the direct writer: they pin the integer forms that the
// archive and the direct writer now share.
TEST(SectionBytes, GoldenBytes)
{
    // The values sit where the number of bytes needed changes, 255 to 256 and -256 to -257, and at
    // both ends of int16_t.
    EXPECT_EQ(hexBytes(codeSectionBytes({0, 1, -1, 255, 256, -256, -257, 32767, -32768})),
              "7F 01 13 01 09 00 00 01 01 FF FF 01 FF 02 00 01 FF 00 FE FF FE 02 FF 7F FE 00 80");
    // The entry point 70000 does not fit 16 bits, and f has empty lists where g has one element in
    // each. The fields that makeLabel derives are then overwritten, which leaves f with a return
    // value but no return type.
    label f = makeLabel("f", 70000, -300, {}, {}, true);
    f.nameCS = "F";
    f.return_type = NOT_DEFINED;
    label g = makeLabel("g", -1, 0, {LONG}, {"x"}, false);
    g.nameCS = "G";
    g.parameter_namesCS = {"X"};
    EXPECT_EQ(hexBytes(labelSectionBytes({f, g})),
              "7F 01 13 00 00 01 02 00 00 00 01 01 66 01 01 46 03 70 11 01 00 00 00 00 00 00 00 00 00 00 00 00 01 54 "
              "FE D4 FE 01 01 67 01 01 47 FF FF 01 01 00 01 01 00 01 02 01 01 00 01 01 78 01 01 00 01 01 58 00 00");
    EXPECT_EQ(hexBytes(textSectionBytes({"", "ab", "q"})), "7F 01 13 00 00 01 03 00 00 01 02 61 62 01 01 71");
}

TEST(SectionBytes, CodeWordsOfEveryValue)
{
    EXPECT_EQ(firstDifference(codeSectionBytes({}), saveSection(std::vector<int16_t>{})), "");
    std::vector<int16_t> every;
    // The counter is wider than the values: an int16_t could never exceed its own maximum, so the
    // loop would not end.
    for (int32_t value = std::numeric_limits<int16_t>::min(); value <= std::numeric_limits<int16_t>::max(); ++value)
        every.push_back(static_cast<int16_t>(value));
    EXPECT_EQ(firstDifference(codeSectionBytes(every), saveSection(every)), "");
}

TEST(SectionBytes, TextsOfEveryLengthClass)
{
    // The lengths lie on both sides of 127/128, 255/256 and 65535/65536, where a length may need
    // another form. The text with a zero byte is built with an explicit size, as it would
    // otherwise end after the n.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {""},
        {"a", "", std::string("n\0l", 3)},
        {std::string(127, 'x'), std::string(128, 'y'), std::string(255, 'z'), std::string(256, 'w')},
        {std::string(65535, 'p'), std::string(65536, 'q'), std::string(70000, '\xFF')},
    };
    for (const auto& texts : cases) EXPECT_EQ(firstDifference(textSectionBytes(texts), saveSection(texts)), "");
}

TEST(SectionBytes, LabelsWithEveryFieldForm)
{
    // Covers no labels, a default label, empty and long names, and both ends of the ranges of
    // entry point and function id.
    const std::vector<std::vector<label>> cases = {
        {},
        {label{}},
        {makeLabel("f", 1, 0, {}, {}, false)},
        {makeLabel("first", 5, 7, {STRING, INTEGER}, {"a", "b"}, true), makeLabel("", 0, -1, {}, {}, false),
         makeLabel(std::string(300, 'n'), std::numeric_limits<int32_t>::max(), std::numeric_limits<int16_t>::max(),
                   {NOT_DEFINED, ARRAY, DOUBLE}, {"", std::string(256, 'q'), "z"}, true),
         makeLabel("neg", std::numeric_limits<int32_t>::min(), std::numeric_limits<int16_t>::min(), {JSON},
                   {"j"}, false)},
        // A first label without parameters still carries the preambles of its empty lists.
        {makeLabel("noargs", 3, 0, {}, {}, false), makeLabel("args", 9, 2, {LONG}, {"l"}, true)},
    };
    for (const auto& labels : cases) EXPECT_EQ(firstDifference(labelSectionBytes(labels), saveSection(labels)), "");
}

// The body as it was put together before, every section through the archive.
std::string archiveBody(PackageSource package)
{
    const std::string& name = package.packageName;  // short enough not to be cut
    file_header header;
    header.signature = packageSignature;
    std::memcpy(header.package_name, name.data(), name.size());
    header.ver1 = packageFormatWithLinks;
    // All sections are made before the header, because the header stores their sizes in bytes.
    const std::string code = saveSection(package.code), labels = saveSection(package.labels),
                      strings = saveSection(package.stringLiterals), numbers = saveSection(package.numberLiterals),
                      globals = saveSection(package.globals), description = saveSection(package.packageDescription);
    header.length_binary = static_cast<int32_t>(code.size());
    header.length_labels = static_cast<int16_t>(labels.size());
    header.length_string_literals = static_cast<int32_t>(strings.size());
    header.length_num_literals = static_cast<int32_t>(numbers.size());
    header.length_globals = static_cast<int16_t>(globals.size());
    header.length_package_info = static_cast<int32_t>(description.size());
    // The header has no field for the links; their size is written right before them instead.
    const std::string headerSection = saveSection(header), links = saveSection(package.links);
    std::string length(4, '\0');
    // Highest byte first: a header section of 300 bytes gives 00 00 01 2C.
    for (int i = 0; i < 4; ++i) length[i] = static_cast<char>((headerSection.size() >> (8 * (3 - i))) & 0xFF);
    return length + headerSection + code + labels + strings + numbers + globals + description +
           int32Bytes(static_cast<int32_t>(links.size())) + links;
}

// Every ZEV source of the tree (examples, tests, benchmarks, resources) compiles to the same package bytes.
TEST(SectionBytes, EverySourceOfTheTreeGivesTheArchiveBytes)
{
    const std::filesystem::path root = ZEV_SOURCE_DIR;
    int compiled = 0;
    for (const char* folder : {"examples", "tests", "bench", "resources"}) {
        // The iterator throws when a folder is missing, so each of the four has to exist.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".zev") continue;
            // Binary mode keeps line ends as they are stored on every platform.
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            // Sources with errors are compared too; whatever tables they leave must also be
            // written alike.
            const zevtest::CompiledSnippet result = zevtest::compileSnippet(text.str());
            SCOPED_TRACE(entry.path().string());
            PackageSource package;
            package.packageName = result.packageName;
            package.packageDescription = result.packageDescription;
            package.code = result.words;
            package.labels = result.labels;
            package.stringLiterals = result.stringLiterals;
            package.numberLiterals = result.numberLiterals;
            package.globals = result.globals;
            package.links = result.links;
            // The writer gets its own copy, so the archive version works from untouched tables,
            // whichever of the two arguments below is evaluated first.
            PackageSource copy = package;
            EXPECT_EQ(firstDifference(buildPackageBody(copy), archiveBody(package)), "");
            if (result.errorCount == 0) ++compiled;
        }
    }
    // Without a lower bound the test would pass even if the walk found no source at all.
    EXPECT_GE(compiled, 7);  // at least the examples compile whole
}

}  // namespace
