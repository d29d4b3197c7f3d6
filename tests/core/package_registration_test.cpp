#include <gtest/gtest.h>

#include <algorithm>

#include "package_builder.h"
#include "package_fixture.h"

namespace {

using PackageRegistrationTest = InstalledPackagesTest;

const fmhost::RegisteredFunction* registered(int id) {
    static std::vector<fmhost::RegisteredFunction> all;
    all = fmhost::registeredFunctions();
    auto found = std::find_if(all.begin(), all.end(), [&](const auto& f) { return f.id == id; });
    return found == all.end() ? nullptr : &*found;
}

TEST(FileMakerPrototype, TypeWordsAndLayout) {
    label loadFile;
    loadFile.nameCS = "LoadFile";
    loadFile.par_count = 1;
    loadFile.parameter_types = {STRING};
    loadFile.parameter_namesCS = {"filename"};
    EXPECT_EQ(buildFileMakerPrototype(loadFile), "ZUZO_LoadFile( text_filename )");

    label numFormat;
    numFormat.nameCS = "NumFormat";
    numFormat.par_count = 2;
    numFormat.parameter_types = {DOUBLE, STRING};
    numFormat.parameter_namesCS = {"num", "comma"};
    EXPECT_EQ(buildFileMakerPrototype(numFormat), "ZUZO_NumFormat( num_num; text_comma )");

    label none;
    none.nameCS = "Plain";
    EXPECT_EQ(buildFileMakerPrototype(none), "ZUZO_Plain");

    label picture;
    picture.nameCS = "Pic";
    picture.par_count = 1;
    picture.parameter_types = {CONTAINER};
    picture.parameter_namesCS = {"image"};
    EXPECT_EQ(buildFileMakerPrototype(picture), "ZUZO_Pic( _image )");

    const char* words[] = {"undef", "num",  "num",         "text", "bool", "num",     "date",   "time",
                           "timestamp", "repetitions", "XML", "JSON", "JSONref", "XMLref", "",    ""};
    for (int tag = 0; tag <= 15; ++tag) EXPECT_EQ(fileMakerTypeWord(static_cast<var_types>(tag)), words[tag]) << tag;
}

TEST_F(PackageRegistrationTest, ExportedFunctionsBecomeZuzoFunctions) {
    PackageBuilder b("Files");
    b.addEmptyFunction("Internal");
    b.beginFunction("SaveFile", {STRING, STRING}, {"filename", "content"}, INTEGER, 201);
    b.emit(OP_RETURN);
    b.addEmptyFunction("AreWeLoaded", {}, STRING, 250);
    ASSERT_TRUE(installPackage(b.text()));

    auto all = fmhost::registeredFunctions();
    ASSERT_EQ(all.size(), 2u);
    const auto* save = registered(201);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->pluginId, "QZRT");
    EXPECT_EQ(save->name, "ZUZO_SaveFile");
    EXPECT_EQ(save->prototype, "ZUZO_SaveFile( text_filename; text_content )");
    EXPECT_EQ(save->minimumParameters, 2);
    EXPECT_EQ(save->maximumParameters, 2);
    EXPECT_EQ(save->flags, 0xFF01u);
    const auto* loaded = registered(250);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->prototype, "ZUZO_AreWeLoaded");
    EXPECT_EQ(loaded->minimumParameters, 0);

    // Until the package front takes over, a call answers "not available".
    FMErrorSlot slot = kFMNoError;
    FMDataVect* parameters = FM_DataVect_Constructor1(slot);
    FMData* result = FM_Data_Constructor1(slot);
    EXPECT_EQ(fmhost::callFunction("zuzo_arewEloaded", parameters, result), 0);
    EXPECT_EQ(fmhost::dataText(result), "not available");
    FM_Data_Delete(result, slot);
    FM_DataVect_Delete(parameters, slot);

    FunctionLocation at;
    EXPECT_TRUE(findFunctionByName("internal", at));
    EXPECT_EQ(packageFunctionRegistrations().size(), 2u);
}

TEST_F(PackageRegistrationTest, PluginIdsAndRefusedIdsAreReportedAndSkipped) {
    PackageBuilder first("First");
    first.addEmptyFunction("Clash", {}, NOT_DEFINED, 12);  // one of the plug-in's own ids
    first.addEmptyFunction("Mine", {}, NOT_DEFINED, 300);
    ASSERT_TRUE(installPackage(first.text()));
    EXPECT_EQ(console(), "\nError registering function Clash Errcode: 1 (function id 12 belongs to the plug-in)");
    EXPECT_EQ(registered(12), nullptr);
    ASSERT_NE(registered(300), nullptr);

    clearConsoleOutput();
    PackageBuilder second("Second");
    second.addEmptyFunction("Again", {}, NOT_DEFINED, 300);  // FileMaker refuses the duplicate id
    second.addEmptyFunction("Other", {}, NOT_DEFINED, 301);
    ASSERT_TRUE(installPackage(second.text()));
    EXPECT_EQ(console(), "\nError registering function Again Errcode: 1");
    EXPECT_EQ(registered(300)->name, "ZUZO_Mine");

    // Replacing Second unregisters only what Second registered: First's 300 stays.
    fmhost::clearRegistryLog();
    ASSERT_TRUE(installPackage(second.text()));
    std::vector<int> unregistered;
    for (const auto& event : fmhost::registryLog())
        if (!event.registration) unregistered.push_back(event.id);
    EXPECT_EQ(unregistered, std::vector<int>{301});
    ASSERT_NE(registered(300), nullptr);
    EXPECT_EQ(registered(300)->name, "ZUZO_Mine");
    ASSERT_NE(registered(301), nullptr);
}

TEST_F(PackageRegistrationTest, ReplacingReregistersTheNewFunctions) {
    PackageBuilder v1("Pack");
    v1.addEmptyFunction("Old", {STRING}, STRING, 310);
    ASSERT_TRUE(installPackage(v1.text()));
    PackageBuilder v2("Pack");
    v2.addEmptyFunction("New", {INTEGER, DATE}, STRING, 311);
    ASSERT_TRUE(installPackage(v2.text()));
    EXPECT_EQ(registered(310), nullptr);
    ASSERT_NE(registered(311), nullptr);
    EXPECT_EQ(registered(311)->prototype, "ZUZO_New( num_p1; date_p2 )");
    EXPECT_EQ(console(), "");

    // FileMaker no longer knows 311 (unregistered behind our back): the refusal is reported, the install goes on.
    FMErrorSlot slot = kFMNoError;
    FMQuadChar* plugin = FM_QuadChar_Constructor2('Q', 'Z', 'R', 'T', slot);
    EXPECT_EQ(FM_ExprEnv_UnRegisterExternalFunction(plugin, 311, slot), 0);
    FM_QuadChar_Delete(plugin, slot);
    EXPECT_TRUE(installPackage(v2.text()));
    EXPECT_EQ(console(), "\nError UN-registering function New Errcode: 3");
    EXPECT_NE(registered(311), nullptr);
}

TEST_F(PackageRegistrationTest, UnregisteringEmptiesRegistryListAndIndexes) {
    PackageBuilder b("Pack");
    b.addEmptyFunction("One", {}, NOT_DEFINED, 320);
    b.addEmptyFunction("Two", {}, NOT_DEFINED, 321);
    ASSERT_TRUE(installPackage(b.text()));
    bool compilerReleased = false;
    static bool* released = nullptr;
    released = &compilerReleased;
    releaseCompilerTables = [] { *released = true; };
    unregisterPackageFunctions();
    releaseCompilerTables = nullptr;
    EXPECT_TRUE(compilerReleased);
    EXPECT_TRUE(fmhost::registeredFunctions().empty());
    EXPECT_TRUE(loadedPackages.empty());
    EXPECT_TRUE(packageFunctionRegistrations().empty());
    FunctionLocation at;
    EXPECT_FALSE(findFunctionByName("one", at));
    EXPECT_FALSE(findFunctionById(320, at));
    EXPECT_EQ(console(), "");
}

}  // namespace
