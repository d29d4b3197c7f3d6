/*
 * Checks the way from a package text to an entry in loadedPackages: base64 decoding, header
 * checks, validation of code and tables, and the linking of calls between packages. Packages come
 * from PackageBuilder, are damaged or varied where a case needs it, and go through installPackage;
 * the tests then look at the result, the exception, the output and the global package list. Since
 * that list is shared, indexes in the assertions follow the order of installation. A recurring
 * rule is that a refused package leaves the installed ones and their links as they were.
 */
#include <gtest/gtest.h>

#include <functional>

#include <boost/archive/iterators/dataflow_exception.hpp>

#include "core/package_sections.h"
#include "package_builder.h"
#include "package_fixture.h"

namespace {

using PackageLoaderTest = InstalledPackagesTest;
using boost::archive::iterators::dataflow_exception;

// Returns an empty string when decoding succeeds, so a text that is accepted by mistake fails the
// comparison with the expected message. Other exception types pass through and fail the test.
std::string decodeError(const std::string& text) {
    try {
        base64Decode(text);
    } catch (const dataflow_exception& e) {
        return e.what();
    }
    return "";
}

TEST(Base64, DecodeAcceptsAndRejectsExactly) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    // The odd rows fit one rule: at most two trailing '=' are dropped, and any other '=' counts as
    // six zero bits. "Q=Q=" becomes "Q=Q", 18 bits, whose two whole bytes are 0x40 and 0x04.
    // "QQ===" keeps one '=', which yields the extra zero byte.
    const Case accepted[] = {
        {"QQ==", "A"}, {"QQ=", "A"}, {"QQ", "A"}, {"QUJD", "ABC"}, {"QU JD", "ABC"}, {"\nQU\r\nJD", "ABC"},
        {"QUI", "AB"}, {"", ""},     {"=", ""},   {"==", ""},      {"QUJDRA", "ABCD"}, {"QQ===", std::string("A\0", 2)}, {"Q=Q=", std::string("@\x04", 2)}, {"Q===", "@"},
    };
    for (const Case& c : accepted) EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
    // White space is accepted before and between characters but not at the end. "Q" and "QUJDR"
    // leave a single character after the groups of four, and its six bits cannot fill a byte. The
    // literal with \x80 is split because D would otherwise be read as another hex digit.
    const std::string rejected[] = {"Q", "QQ\n", "QUJDR", "QU*D", "QU\x80" "D", "   "};
    for (const auto& text : rejected)
        EXPECT_EQ(decodeError(text), "attempt to decode a value not in base64 char set") << text;
}

TEST(Base64, EncodeIsUnpaddedAndBrokenIntoLines) {
    EXPECT_EQ(base64Encode("A"), "QQ");
    EXPECT_EQ(base64Encode("AB"), "QUI");
    EXPECT_EQ(base64Encode("ABC"), "QUJD");
    std::string bytes;
    // The data grows by one byte per pass, so the lengths run through all remainders modulo 3 and
    // across several line breaks.
    for (int n = 0; n < 300; ++n) {
        std::string encoded = base64Encode(bytes, 72);
        EXPECT_EQ(base64Decode(encoded), bytes) << n;
        // A line break at the end would make the text undecodable, as "QQ\n" shows above.
        EXPECT_NE(encoded.back(), '\n');
        bytes.push_back(static_cast<char>(n * 37));
    }
    EXPECT_EQ(base64Encode(std::string(54, 'x'), 72).find('\n'), std::string::npos);  // exactly one line
    // 57 bytes encode to 76 characters, so the break comes after 72 and four characters follow.
    EXPECT_EQ(base64Encode(std::string(57, 'x'), 72).find('\n'), 72u);
    EXPECT_EQ(int32Bytes(0x01020304), std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(readInt32(int32Bytes(-5)), -5);
}

// The word positions matter to the tests that damage this package: THROW is word 0, ENTER is word
// 1 with its operands in words 2 and 3, and the body starts at word 9. The string pool holds
// "hello" and "hi ", the number pool and the link table are empty.
PackageBuilder smallPackage(const std::string& name = "Small") {
    PackageBuilder b(name);
    b.beginFunction("Hello", {STRING}, {"who"}, STRING, 301);
    b.emit(OP_LDSTR, {b.stringIndex("hi ")});
    b.emit(OP_LDVARL, {0});
    b.emit(OP_CONC);
    b.emit(OP_RETURN, {1});
    b.emit(OP_RETURN);
    b.addGlobal("g", INTEGER);
    return b;
}

std::string bodyText(const std::string& body) {
    return "=== START ===\n" + base64Encode(body, 72) + "\n=== END ===\n";
}

TEST_F(PackageLoaderTest, AcceptsBareBase64AndCutsTheBody) {
    PackageBuilder b = smallPackage();
    EXPECT_TRUE(installPackage(base64Encode(b.body())));
    EXPECT_TRUE(installPackage(bodyText(b.body())));
    // Both installs carry the same package name, so the second replaces the first instead of
    // adding an entry.
    EXPECT_EQ(loadedPackages.size(), 1u);

    EXPECT_FALSE(installPackage("header\n=== START ===\nQUJD\n"));
    EXPECT_EQ(console(), "\nThe package has START tag, but no end tag - cannot install this file\n");
    EXPECT_FALSE(installPackage("=== START ===\n\n=== END ===\n"));  // empty body

    std::string crlf = b.text();
    // After the insertion the line feed sits at at + 1, so the search resumes at at + 2; starting
    // any earlier would find the same line feed again and never end. Unlike lunqdump,
    // installPackage is expected to throw on such line ends.
    for (size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) crlf.insert(at, "\r");
    EXPECT_THROW(installPackage(crlf), dataflow_exception);
}

TEST_F(PackageLoaderTest, HeaderChecks) {
    PackageBuilder b = smallPackage();
    std::string body = b.body();

    // The body opens with a four-byte length, high byte first, and the header follows at index 4.
    // Index 10 is therefore the seventh header byte, the one in brackets below. The ASSERT stops
    // the test if that layout moves, since the change would then hit some other field.
    std::string wrongSignature = body;
    ASSERT_EQ(static_cast<unsigned char>(wrongSignature[10]), 0x0C);  // 7F 01 13 00 00 03 [0C] 58 FC
    wrongSignature[10] = 0x0D;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(installPackage(bodyText(wrongSignature)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Header signature is wrong, looks not as a compiled source - or has been tampered with");

    std::string longHeader = body;
    // Byte 1 is worth 65536, far more than this small body holds. The warning alone does not stop
    // the loader, so the exception comes from cutting a section beyond the end of the data.
    longHeader[1] = 0x01;  // header length above 2000: a warning, then the sections are cut with that length
    testing::internal::CaptureStdout();
    EXPECT_THROW(installPackage(bodyText(longHeader)), std::out_of_range);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Header info is wrong, looks not as a compiled source - or has been tampered with");

    // Three bytes cannot even hold the four-byte header length.
    EXPECT_THROW(installPackage(base64Encode(body.substr(0, 3))), std::out_of_range);
    std::string negative = body;
    // Setting the top bit of the first byte makes the length negative as a signed 32-bit number.
    negative[0] = static_cast<char>(0x80);
    EXPECT_THROW(installPackage(bodyText(negative)), std::runtime_error);
    EXPECT_TRUE(loadedPackages.empty());

    packageTmFormat = false;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(installPackage(b.text()));
    std::string progress = testing::internal::GetCapturedStdout();
    // rfind with start position 0 can match only at the beginning, so this checks that the output
    // starts with the decoded length.
    EXPECT_EQ(progress.rfind("\n The package length when decoded is " + std::to_string(body.size()) + "\n", 0), 0u);
    EXPECT_NE(progress.find("\n: Package read: SmallSize of binary: "), std::string::npos);
}

TEST_F(PackageLoaderTest, WithoutTheLinkFormatLinksAreIgnored) {
    PackageBuilder b = smallPackage();
    b.addLink("x", "Elsewhere", {});
    std::string body = b.body();
    // This is the low byte of the length, enough on its own while the header is shorter than 256
    // bytes.
    size_t headerLength = static_cast<unsigned char>(body[3]);
    file_header header;
    loadSection(header, body.data() + 4, headerLength);
    header.ver1 = 1;
    std::string newHeader = saveSection(header);
    // The new header must have the old size, because the length field in front of it is not
    // rewritten and the sections behind it must stay in place.
    ASSERT_EQ(newHeader.size(), headerLength);
    body.replace(4, headerLength, newHeader);
    ASSERT_TRUE(installPackage(bodyText(body)));
    EXPECT_TRUE(loadedPackages[0].links.empty());
}

// Damaged code and tables are refused before anything is installed.
TEST_F(PackageLoaderTest, RefusesDamagedCode) {
    struct Case {
        const char* what;
        std::function<void(PackageBuilder&)> damage;
        const char* message;
    };
    // Each row makes one change to smallPackage and names a word its message must contain. Moving
    // the entry point by 2 lands on word 3, an operand of ENTER, and the call to word 3 fails for
    // the same reason. Rows that call emit append behind the final RETURN, so code that is never
    // reached has to be checked too. The JMP row announces one operand, but the code ends there.
    const Case cases[] = {
        {"entry point off an ENTER", [](PackageBuilder& b) { b.function(0).entry_point += 2; }, "entry point"},
        {"entry point outside", [](PackageBuilder& b) { b.function(0).entry_point = 5000; }, "entry point"},
        {"negative entry point", [](PackageBuilder& b) { b.function(0).entry_point = -1; }, "entry point"},
        {"string index", [](PackageBuilder& b) { b.emit(OP_LDSTR, {40}); }, "string pool"},
        {"negative string index", [](PackageBuilder& b) { b.emit(OP_LDSTR, {-1}); }, "string pool"},
        {"number index", [](PackageBuilder& b) { b.emit(OP_LDNUM, {0}); }, "number pool"},
        {"date literal index", [](PackageBuilder& b) { b.emit(OP_LDDATETIME, {3, DATE}); }, "number pool"},
        {"ENTER without operands",
         [](PackageBuilder& b) {
             b.function(0).entry_point = b.emit(OP_ENTER);
             b.emit(OP_RETURN);
         },
         "entry point"},
        {"ENTER name", [](PackageBuilder& b) { b.patch(b.function(0).entry_point + 1, 99); }, "string pool"},
        {"link index", [](PackageBuilder& b) { b.emit(OP_CALL, {0, 0, 0}); }, "link table"},
        {"call target", [](PackageBuilder& b) { b.emit(OP_CALL, {3, 0}); }, "call"},
        {"missing operands", [](PackageBuilder& b) { b.emitWords({makeInstructionWord(OP_JMP, 1)}); }, "operands"},
        {"parameter count", [](PackageBuilder& b) { b.function(0).par_count = 2; }, "parameter"},
        {"negative parameter count", [](PackageBuilder& b) { b.function(0).par_count = -1; }, "parameter"},
    };
    for (const Case& c : cases) {
        PackageBuilder b = smallPackage();
        c.damage(b);
        try {
            installPackage(b.text());
            // Reached only if installPackage did not throw; a plain false result counts as a
            // failure here as well.
            ADD_FAILURE() << c.what << " was installed";
        } catch (const std::runtime_error& e) {
            std::string message = e.what();
            EXPECT_NE(message.find("The package is damaged"), std::string::npos) << c.what << ": " << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        }
        EXPECT_TRUE(loadedPackages.empty()) << c.what;
    }
}

// Every shortened body and every single-byte change ends in a result or an exception; nothing half-installed.
TEST_F(PackageLoaderTest, TruncatedAndMutatedBodiesNeverHalfInstall) {
    PackageBuilder b = smallPackage();
    b.addLink("x", "Elsewhere", {INTEGER});
    const std::string body = b.body();
    // Starts from an empty list each time, so after a refusal or an exception any entry found
    // there must come from the damaged package itself.
    auto attempt = [&](const std::string& damaged) {
        reset();
        bool installed = false;
        try {
            installed = installPackage(base64Encode(damaged));
        } catch (const std::exception&) {
        }
        if (!installed) {
            EXPECT_TRUE(loadedPackages.empty());
        }
        return installed;
    };
    testing::internal::CaptureStdout();  // damaged header lengths print their warning
    for (size_t length = 0; length < body.size(); ++length) EXPECT_FALSE(attempt(body.substr(0, length))) << length;
    // The three masks change the lowest bit, the highest bit and all bits of a byte. The result is
    // not checked, because some changes, such as another letter in a name, can still give a valid
    // package; a shortened body, in contrast, must be refused.
    for (size_t at = 0; at < body.size(); ++at)
        for (unsigned char flip : {0x01, 0x80, 0xFF}) {
            std::string damaged = body;
            damaged[at] = static_cast<char>(damaged[at] ^ flip);
            attempt(damaged);
        }
    testing::internal::GetCapturedStdout();
}

TEST_F(PackageLoaderTest, ReplacingKeepsTheIndexAndResetsGlobals) {
    ASSERT_TRUE(installPackage(smallPackage("First").text()));
    ASSERT_TRUE(installPackage(smallPackage("Second").text()));
    // A value other than the initial 0 shows that reinstalling creates new globals instead of
    // keeping the old ones.
    loadedPackages[0].globalValues[0].intValue = 5;
    PackageBuilder again = smallPackage("First");
    again.addEmptyFunction("Added");
    again.addGlobal("h", STRING);
    ASSERT_TRUE(installPackage(again.text()));
    ASSERT_EQ(loadedPackages.size(), 2u);
    EXPECT_EQ(loadedPackages[0].name, "First");
    EXPECT_EQ(loadedPackages[0].functions.size(), 2u);
    ASSERT_EQ(loadedPackages[0].globalValues.size(), 2u);
    EXPECT_EQ(loadedPackages[0].globalValues[0].intValue, 0);
    EXPECT_EQ(loadedPackages[0].globalValues[1].type, STRING);
    EXPECT_EQ(loadedPackages[1].name, "Second");
}

// Names are found without regard to case, and when two packages define the same name the one
// installed first is returned. The second package's function can still be reached by its own id,
// 402. Hidden has id 0, which means no id, so it is found by name but not by id.
TEST_F(PackageLoaderTest, FunctionIndexesFirstWins) {
    PackageBuilder first("P1");
    first.addEmptyFunction("LoadFile", {STRING}, STRING, 400);
    first.addEmptyFunction("Shared", {}, NOT_DEFINED, 401);
    first.addEmptyFunction("Hidden");
    PackageBuilder second("P2");
    second.addEmptyFunction("shared", {}, NOT_DEFINED, 402);
    ASSERT_TRUE(installPackage(first.text()));
    ASSERT_TRUE(installPackage(second.text()));
    FunctionLocation at;
    ASSERT_TRUE(findFunctionByName("LOADFILE", at));
    EXPECT_EQ(at.packageIndex, 0);
    EXPECT_EQ(at.functionIndex, 0);
    ASSERT_TRUE(findFunctionByName("Shared", at));
    EXPECT_EQ(at.packageIndex, 0);
    ASSERT_TRUE(installPackage(second.text()));  // reinstalling the later one changes nothing
    ASSERT_TRUE(findFunctionByName("shared", at));
    EXPECT_EQ(at.packageIndex, 0);
    EXPECT_TRUE(findFunctionByName("hidden", at));
    EXPECT_FALSE(findFunctionById(0, at));
    ASSERT_TRUE(findFunctionById(402, at));
    EXPECT_EQ(at.packageIndex, 1);
    EXPECT_FALSE(findFunctionByName("nothing", at));

    // Exported functions reordered: each id leads to the function that now carries it.
    PackageBuilder reordered("P1");
    // The two functions swap places under the same package name, so an id table left over from the
    // first install would return the old indexes.
    reordered.addEmptyFunction("Shared", {}, NOT_DEFINED, 401);
    reordered.addEmptyFunction("LoadFile", {STRING}, STRING, 400);
    ASSERT_TRUE(installPackage(reordered.text()));
    ASSERT_TRUE(findFunctionById(400, at));
    EXPECT_EQ(at.functionIndex, 1);
    ASSERT_TRUE(findFunctionById(401, at));
    EXPECT_EQ(at.functionIndex, 0);
}

// ---- links between packages

PackageBuilder providerPackage(std::vector<var_types> parameters = {INTEGER, STRING}, var_types result = STRING) {
    // Other takes index 0 so that F gets index 1, which a link index left at zero could not match
    // by accident.
    PackageBuilder a("Provider");
    a.addEmptyFunction("Other");
    a.addEmptyFunction("F", std::move(parameters), result);
    return a;
}

PackageBuilder callerPackage(const std::string& name = "Caller", const std::string& function = "f",
                             std::vector<var_types> parameters = {INTEGER, STRING}, var_types result = STRING) {
    PackageBuilder b(name);
    b.beginFunction("run", {});
    // 55 and 66 are stored indexes that fit no package or function in these tests, so finding them
    // later proves that the link was not resolved or was put back.
    int link = b.addLink(function, "Provider", parameters, result, 55, 66);
    b.emit(OP_CALL, {0, link, static_cast<int>(parameters.size())});
    b.emit(OP_RETURN);
    return b;
}

TEST_F(PackageLoaderTest, LinksResolveInBothDirections) {
    // Caller after provider.
    ASSERT_TRUE(installPackage(providerPackage().text()));
    ASSERT_TRUE(installPackage(callerPackage().text()));
    FunctionLocation at;
    // The arguments are the calling package and its link number; the result names the provider as
    // package 0 and F as function 1.
    ASSERT_TRUE(findLinkTarget(1, 0, at));
    EXPECT_EQ(at.packageIndex, 0);
    EXPECT_EQ(at.functionIndex, 1);
    EXPECT_EQ(loadedPackages[1].links[0].PackageIndex, 0);
    EXPECT_EQ(loadedPackages[1].links[0].labelIndex, 1);
    reset();

    // Caller first: its link stays as stored and unresolved until the provider comes.
    ASSERT_TRUE(installPackage(callerPackage().text()));
    EXPECT_FALSE(findLinkTarget(0, 0, at));
    EXPECT_EQ(loadedPackages[0].links[0].PackageIndex, 55);
    EXPECT_EQ(loadedPackages[0].links[0].labelIndex, 66);
    // Installing the provider also resolves links of packages that were already waiting for it. It
    // is package 1 this time because the caller came first.
    ASSERT_TRUE(installPackage(providerPackage().text()));
    ASSERT_TRUE(findLinkTarget(0, 0, at));
    EXPECT_EQ(at.packageIndex, 1);
    EXPECT_EQ(at.functionIndex, 1);
}

TEST_F(PackageLoaderTest, OutgoingLinkErrors) {
    struct Case {
        PackageBuilder caller;
        std::string message;
    };
    // The rows differ from the provider's F in name, parameter count, second parameter type and
    // return type. The parameter number in the message counts from 1, so DOUBLE in place of STRING
    // is reported as 2.
    Case cases[] = {
        {callerPackage("C", "g"), "\nFunction g Does not exists in package Provider"},
        {callerPackage("C", "f", {INTEGER}),
         "\nLink error: Calling external function with wrong number of parameters. Function: f"},
        {callerPackage("C", "f", {INTEGER, DOUBLE}),
         "\nFunction f is called with mismatching parameter types for 2 Parameter"},
        {callerPackage("C", "f", {INTEGER, STRING}, LONG), "\nFunction f is called with mismatching return type"},
    };
    for (Case& c : cases) {
        reset();
        ASSERT_TRUE(installPackage(providerPackage().text()));
        try {
            installPackage(c.caller.text());
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        // The same text must reach both the exception and the console, and the console must hold
        // nothing else.
        EXPECT_EQ(console(), c.message);
        EXPECT_EQ(loadedPackages.size(), 1u);
    }
}

// Replaces a provider that two installed callers already use with one that no longer fits them.
// The install must fail and leave the old provider in place.
TEST_F(PackageLoaderTest, IncomingLinkErrorsRestoreEveryLink) {
    struct Case {
        PackageBuilder provider;
        std::string message;
    };
    PackageBuilder renamed("Provider");
    renamed.addEmptyFunction("G", {INTEGER, STRING}, STRING);
    Case cases[] = {
        {renamed, "\nFunction f Does not exists in this package Provider"},
        {providerPackage({INTEGER}),
         "\nLink error: Function f is calling this implementation with different number of parameters: "},
        {providerPackage({LONG, STRING}), "\nFunction f is called with mismatching parameter types for 1 Parameter"},
        {providerPackage({INTEGER, STRING}, INTEGER), "\nFunction f is called with mismatching return type"},
    };
    for (Case& c : cases) {
        reset();
        ASSERT_TRUE(installPackage(providerPackage().text()));
        ASSERT_TRUE(installPackage(callerPackage("B").text()));
        ASSERT_TRUE(installPackage(callerPackage("C").text()));
        // A copy is needed, since a reference would follow any change that the failed install
        // makes.
        auto before = loadedPackages[0].code;
        clearConsoleOutput();
        try {
            installPackage(c.provider.text());
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_EQ(console(), c.message);
        EXPECT_EQ(loadedPackages[0].code, before);
        EXPECT_EQ(loadedPackages[0].functions.size(), 2u);
        // Packages 1 and 2 are callers B and C; both must still lead to F in the old provider.
        for (int caller : {1, 2}) {
            FunctionLocation at;
            ASSERT_TRUE(findLinkTarget(caller, 0, at));
            EXPECT_EQ(at.packageIndex, 0);
            EXPECT_EQ(at.functionIndex, 1);
        }
    }
}

// B matches the provider, but C passes one parameter where F takes two. The provider's install
// therefore fails after B's link could already have been set, so B must get its stored values 55
// and 66 back, and the provider must not remain in the list.
TEST_F(PackageLoaderTest, AFailingLaterCallerUndoesEarlierOnes) {
    ASSERT_TRUE(installPackage(callerPackage("B").text()));                        // resolves fine later
    ASSERT_TRUE(installPackage(callerPackage("C", "f", {INTEGER}).text()));         // will not match
    try {
        installPackage(providerPackage().text());
        FAIL();
    } catch (const std::runtime_error&) {
    }
    FunctionLocation at;
    EXPECT_FALSE(findLinkTarget(0, 0, at));
    EXPECT_EQ(loadedPackages[0].links[0].PackageIndex, 55);
    EXPECT_EQ(loadedPackages[0].links[0].labelIndex, 66);
    EXPECT_EQ(loadedPackages.size(), 2u);
}

TEST_F(PackageLoaderTest, LinkTargetsAreCheckedWhenFollowed) {
    FunctionLocation at;
    // With no package installed, even index 0 is out of range and must give false rather than an
    // access beyond the list.
    EXPECT_FALSE(findLinkTarget(0, 0, at));
    EXPECT_FALSE(findLinkTarget(-1, 0, at));
    ASSERT_TRUE(installPackage(providerPackage().text()));
    ASSERT_TRUE(installPackage(callerPackage().text()));
    // The caller has one link, so link 0 is the only valid number.
    EXPECT_FALSE(findLinkTarget(1, 1, at));
    EXPECT_FALSE(findLinkTarget(1, -1, at));
    // A call into its own package resolves against the package itself.
    PackageBuilder self("Self");
    self.addEmptyFunction("inner", {BOOL});
    self.beginFunction("outer", {});
    // The stored 99s must be replaced on install. Self is the third package, and inner its first
    // function, hence the expected 2 and 0.
    int link = self.addLink("inner", "Self", {BOOL}, NOT_DEFINED, 99, 99);
    self.emit(OP_CALL, {0, link, 1});
    self.emit(OP_RETURN);
    ASSERT_TRUE(installPackage(self.text()));
    ASSERT_TRUE(findLinkTarget(2, 0, at));
    EXPECT_EQ(at.packageIndex, 2);
    EXPECT_EQ(at.functionIndex, 0);
}

}  // namespace
