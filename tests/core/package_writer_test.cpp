#include <gtest/gtest.h>

#include "tests/support/file_helpers.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <system_error>

#include "core/document_holders.h"
#include "core/package_sections.h"
#include "package_builder.h"
#include "package_fixture.h"
#include "test_bytes.h"

namespace {

using zevtest::readFile;
using zevtest::writeFile;

using PackageWriterTest = InstalledPackagesTest;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// A package with two functions (one exported), globals, number literals, a link and an empty description.
PackageBuilder samplePackage() {
    PackageBuilder b("Sample");
    b.beginFunction("Twice", {INTEGER}, {"Value"}, INTEGER, 300);
    b.emit(OP_LDVARL, {0});
    b.emit(OP_LDNUM, {b.numberIndex("10.0")});
    b.emit(OP_LDNUM, {b.numberIndex("1")});
    b.emit(OP_LDNUM, {b.numberIndex("-1")});
    b.emit(OP_RETURN, {1});
    b.emit(OP_RETURN);
    b.beginFunction("callOther", {}, {}, STRING);
    int link = b.addLink("Remote", "Other", {STRING, DOUBLE}, STRING, 7, 9);
    b.emit(OP_LDSTR, {b.stringIndex("hello")});
    b.emit(OP_CALL, {0, link, 2});
    b.emit(OP_RETURN, {1});
    b.emit(OP_RETURN);
    b.addGlobal("counter", INTEGER);
    b.addGlobal("doc", JSON);
    b.source.stringLiterals.push_back("loc170@/twice/value/0/1\n");
    return b;
}

TEST_F(PackageWriterTest, RoundTripInstallsEveryTable) {
    PackageBuilder b = samplePackage();
    ASSERT_TRUE(installPackage(b.text()));
    ASSERT_EQ(loadedPackages.size(), 1u);
    const LoadedPackage& p = loadedPackages[0];
    EXPECT_EQ(p.name, "Sample");
    EXPECT_EQ(p.code, b.source.code);
    EXPECT_EQ(p.stringLiterals, b.source.stringLiterals);
    EXPECT_EQ(p.numberLiterals, (std::vector<std::string>{"10.0", "1", "-1"}));
    EXPECT_EQ(p.description, "");
    ASSERT_EQ(p.functions.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const label& got = p.functions[i];
        const label& want = b.source.labels[i];
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.nameCS, want.nameCS);
        EXPECT_EQ(got.entry_point, want.entry_point);
        EXPECT_EQ(got.par_count, want.par_count);
        EXPECT_EQ(got.return_type, want.return_type);
        EXPECT_EQ(got.parameter_types, want.parameter_types);
        EXPECT_EQ(got.parameter_names, want.parameter_names);
        EXPECT_EQ(got.parameter_namesCS, want.parameter_namesCS);
        EXPECT_EQ(got.has_return_value, want.has_return_value);
        EXPECT_EQ(got.FunctionID, want.FunctionID);
    }
    ASSERT_EQ(p.globals.size(), 2u);
    EXPECT_EQ(p.globals[1].name, "doc");
    EXPECT_EQ(p.globals[1]._type, JSON);
    EXPECT_EQ(p.globals[1].index, 1);
    ASSERT_EQ(p.globalValues.size(), 2u);
    EXPECT_EQ(p.globalValues[0].type, INTEGER);
    ASSERT_NE(p.globalValues[1].json(), nullptr);
    EXPECT_TRUE(p.globalValues[1].json()->document.is_null());
    ASSERT_EQ(p.links.size(), 1u);
    EXPECT_EQ(p.links[0].FunctionName, "remote");
    EXPECT_EQ(p.links[0].inPackage, "Other");
    EXPECT_EQ(p.links[0].PackageIndex, 7);  // its package is not installed: kept as stored...
    EXPECT_EQ(p.links[0].labelIndex, 9);
    EXPECT_EQ(p.links[0].parameter_types, (std::vector<var_types>{STRING, DOUBLE}));
    EXPECT_TRUE(p.links[0].has_return_value);
    FunctionLocation target;
    EXPECT_FALSE(findLinkTarget(0, 0, target));  // ...and never followed
}

TEST_F(PackageWriterTest, TextFormHeaderAndBase64Lines) {
    PackageBuilder b = samplePackage();
    PackageSource source = b.source;
    std::string text = buildPackageText(source);
    std::vector<std::string> l = lines(text);
    size_t headerLength = 0;
    std::string body = buildPackageBody(source, &headerLength);
    ASSERT_GE(l.size(), 10u);
    EXPECT_EQ(l[0], "Zevrant Binary Package");
    EXPECT_EQ(l[1], std::string(50, '='));
    EXPECT_TRUE(std::regex_match(l[2], std::regex("=== Package name: Sample      " + std::to_string(headerLength) +
                                                  "     Compiled:\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d")))
        << l[2];
    EXPECT_EQ(l[3], "=== Description: ");
    EXPECT_EQ(l[4], "");
    EXPECT_EQ(l[5], std::string(50, '='));
    EXPECT_EQ(l[6], "=== Do not change anything below this line =======");
    EXPECT_EQ(l[7], "=== START ===");
    EXPECT_EQ(l.back(), "=== END ===");
    std::string joined;
    for (size_t i = 8; i + 1 < l.size(); ++i) {
        if (i + 2 < l.size()) {
            EXPECT_EQ(l[i].size(), 72u) << i;
        }
        joined += l[i];
    }
    EXPECT_EQ(joined.find('='), std::string::npos);
    EXPECT_EQ(base64Decode(joined), body);
    EXPECT_EQ(body.substr(0, 4), std::string("\0\0\0", 3) + static_cast<char>(headerLength));
}

TEST_F(PackageWriterTest, BodyOfWholeLinesEndsDirectlyBeforeEnd) {
    // Grow the description until the base64 text fills its last line exactly.
    PackageBuilder b("Lines");
    b.addEmptyFunction("f");
    for (int extra = 0; extra < 200; ++extra) {
        b.source.packageDescription = std::string(extra, 'd');
        PackageSource copy = b.source;
        std::string body = buildPackageBody(copy);
        if ((body.size() * 8 + 5) / 6 % 72 != 0) continue;
        std::string text = b.text();
        size_t end = text.rfind("\n=== END ===\n");
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(end + 13, text.size());
        size_t previousBreak = text.rfind('\n', end - 1);
        EXPECT_EQ(end - previousBreak - 1, 72u);
        EXPECT_TRUE(installPackage(text));
        return;
    }
    FAIL() << "no description length gave whole lines";
}

TEST_F(PackageWriterTest, EmptyTablesAreSevenByteSections) {
    PackageBuilder b("Bare");
    b.addEmptyFunction("f");
    std::string body = b.body();
    size_t headerLength = static_cast<unsigned char>(body[3]);
    file_header header;
    loadSection(header, body.data() + 4, headerLength);
    EXPECT_EQ(header.length_globals, 7);
    EXPECT_EQ(header.length_num_literals, 7);
    EXPECT_EQ(header.ver1, 2);
    EXPECT_EQ(header.signature, 0xFC580C);
    size_t linkLengthAt = 4 + headerLength + header.length_binary + header.length_labels +
                          header.length_string_literals + header.length_num_literals + header.length_globals +
                          header.length_package_info;
    EXPECT_EQ(readInt32(body.substr(linkLengthAt, 4)), 7);
    EXPECT_EQ(hexBytes(body.substr(linkLengthAt + 4)), "7F 01 13 00 00 00 00");
    EXPECT_EQ(body.size(), linkLengthAt + 11);
}

TEST_F(PackageWriterTest, LabelBoolIsWrittenAs0154) {
    label function;
    function.name = "f";
    function.has_return_value = true;
    std::string section = saveSection(std::vector<label>{function});
    EXPECT_EQ(hexBytes(section).substr(hexBytes(section).size() - 8), "01 54 00");
}

TEST_F(PackageWriterTest, LongNamesAreCutWithoutSplittingACharacter) {
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {std::string(98, 'n'), std::string(98, 'n')},
        {std::string(120, 'n'), std::string(98, 'n')},
        {std::string(97, 'n') + "\xC3\xA9xyz", std::string(97, 'n')},           // é would straddle the cut
        {std::string(96, 'n') + "\xC3\xA9xyz", std::string(96, 'n') + "\xC3\xA9"},  // é ends at the cut
        {std::string(96, 'n') + "\xE2\x82\xAC", std::string(96, 'n')},           // € would straddle it
    };
    for (const Case& c : cases) {
        reset();
        PackageBuilder b(c.name);
        b.addEmptyFunction("f");
        savePackage(b.source, "", true);
        EXPECT_EQ(b.source.packageName, c.expected);
        EXPECT_NE(lastOutput.find("=== Package name: " + c.expected + "      "), std::string::npos);
        ASSERT_TRUE(installPackage(lastOutput));
        EXPECT_EQ(loadedPackages.back().name, c.expected);
    }
}

TEST_F(PackageWriterTest, DescriptionMayHoldThePackageMarkers) {
    PackageBuilder b("Marked", "first\r=== START ===\n=== END ===\nlast\r");
    b.addEmptyFunction("f");
    ASSERT_TRUE(installPackage(b.text()));
    EXPECT_EQ(loadedPackages[0].description, "first\r=== START ===\n=== END ===\nlast\r");
}

TEST_F(PackageWriterTest, OversizedFunctionAndGlobalTablesAreRefused) {
    lastOutput = "previous";
    PackageBuilder functions("Big");
    for (int i = 0; i < 200; ++i) functions.addEmptyFunction("function_with_a_long_name_" + std::string(80, 'x') + std::to_string(i));
    EXPECT_THROW(savePackage(functions.source, ""), std::length_error);
    PackageBuilder globals("Big");
    globals.addEmptyFunction("f");
    for (int i = 0; i < 400; ++i) globals.addGlobal("global_" + std::string(90, 'g') + std::to_string(i), INTEGER);
    try {
        savePackage(globals.source, "");
        FAIL();
    } catch (const std::length_error& e) {
        EXPECT_NE(std::string(e.what()).find("globals"), std::string::npos);
    }
    EXPECT_EQ(lastOutput, "previous");
}

TEST_F(PackageWriterTest, SavesToAFileAndReportsIt) {
    std::string dir = (std::filesystem::temp_directory_path() / "zevwriterXXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    auto path = dir + "/sample.Lunq";
    PackageBuilder b = samplePackage();
    savePackage(b.source, path, false);
    EXPECT_EQ(lastOutput, path);
    EXPECT_EQ(console(), "\nSaved compiled code to: " + path);
    std::string text = readFile(path);
    EXPECT_EQ(text.substr(0, 23), "Zevrant Binary Package\n");
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    EXPECT_TRUE(installPackage(text));
    std::filesystem::remove_all(dir);
}

TEST_F(PackageWriterTest, FileThatCannotBeOpenedOrWrittenIsAnError) {
    lastOutput = "previous";
    PackageBuilder b = samplePackage();
    std::string missing = "/nonexistent-folder-zev/x.Lunq";
    try {
        savePackage(b.source, missing, false);
        FAIL();
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
        EXPECT_EQ(std::string(e.what()).rfind("failed to open " + missing, 0), 0u);
    }

    // A file-size limit makes the write itself fail; the previous file stays as it was (in a scratch folder of
    // this test's own).
    std::string scratch = (std::filesystem::temp_directory_path() / "zevfullXXXXXX").string();
    ASSERT_NE(mkdtemp(scratch.data()), nullptr);
    auto path = std::filesystem::path(scratch) / "full.Lunq";
    { std::ofstream(path) << "old"; }
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limit = previous;
    limit.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    try {
        savePackage(b.source, path.string(), false);
    } catch (const std::system_error& e) {
        error = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(error.rfind("failed to write " + path.string(), 0), 0u) << error;
    EXPECT_EQ(readFile(path), "old");
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".part"));
    std::filesystem::remove_all(scratch);
    EXPECT_EQ(lastOutput, "previous");
    EXPECT_EQ(console(), "");
}

// A FIFO at the output is refused with the file layer's own reason, and stays a FIFO.
TEST_F(PackageWriterTest, AFifoAtTheOutputIsNotARegularFile) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zevfifoXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string fifo = pattern + "/out.Lunq";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PackageBuilder b = samplePackage();
    std::string error;
    try {
        savePackage(b.source, fifo, false);
    } catch (const std::system_error& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "failed to open " + fifo + ": not a regular file");
    struct stat status {};
    EXPECT_EQ(lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    std::filesystem::remove_all(pattern);
}

TEST_F(PackageWriterTest, LocalDebugRecordText) {
    EXPECT_EQ(localDebugRecord({"find_in_array", "i", 2, INTEGER}), "loc170@/find_in_array/i/2/1\n");
}

}  // namespace
