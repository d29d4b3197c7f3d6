/*
 * Checks the package database: its JSON form on disk, its failures, its lookup of dependencies and
 * the place of its file. The file tests work in a scratch folder of their own and compare bytes,
 * error lines and the number of entries left behind. The resolve tests stay in memory, building a
 * database from a table and comparing the resulting list, in which a package follows the ones it
 * uses. The last test changes environment variables of the whole process and puts them back at its
 * end.
 */
#include "compiler/dependency_db.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/file_helpers.h"

namespace fs = std::filesystem;

namespace {

using zevtest::readFile;
using zevtest::writeFile;

// A fresh folder per test, removed afterwards.
class DependencyDbFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep runs at the same time apart. The folder is emptied
        // before use because a run that broke off may have left one behind under a reused id.
        folder = fs::temp_directory_path() / ("zevc-db-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        fs::remove_all(folder);
    }
    fs::path folder;
};

// Builds a database from pairs of name and dependencies. Each path is derived from the name, as
// /p/a.Lunq for a, since the tests using this do not look at paths.
DependencyDb databaseOf(const std::vector<std::pair<std::string, std::vector<std::string>>>& entries) {
    DependencyDb database;
    for (const auto& [name, dependencies] : entries)
        database.add(name, "/p/" + name + ".Lunq", dependencies);
    return database;
}

}  // namespace

TEST_F(DependencyDbFolder, SavesSortedFourSpaceJsonWithoutFinalLineEnd) {
    DependencyDb database;
    // The entries go in out of order and come out sorted by the bytes of their names, so ünï,
    // which starts with 0xC3, follows zeta. Dependencies keep their order and their repeats, and
    // the backslash in the path is doubled in the JSON.
    database.add("zeta", "/pk/z\\w.Lunq", {});
    database.add("app", "/pk/app.Lunq", {"util", "bootstrap", "util"});
    database.add("ünï", "/pk/ü.Lunq", {"ß"});
    const fs::path file = folder / "ZEVcompiler" / "depJSON.json";
    // The ZEVcompiler folder does not exist yet, so the save has to create it.
    ASSERT_TRUE(database.save(file.string()));
    EXPECT_EQ(readFile(file),
              "{\n"
              "    \"app\": {\n"
              "        \"dependencies\": [\n"
              "            \"util\",\n"
              "            \"bootstrap\",\n"
              "            \"util\"\n"
              "        ],\n"
              "        \"path\": \"/pk/app.Lunq\"\n"
              "    },\n"
              "    \"zeta\": {\n"
              "        \"dependencies\": [],\n"
              "        \"path\": \"/pk/z\\\\w.Lunq\"\n"
              "    },\n"
              "    \"ünï\": {\n"
              "        \"dependencies\": [\n"
              "            \"ß\"\n"
              "        ],\n"
              "        \"path\": \"/pk/ü.Lunq\"\n"
              "    }\n"
              "}");
    // Nothing but the database is left in the folder (the temporary file was renamed).
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "ZEVcompiler"), fs::directory_iterator()), 1);

    // Loading and saving again must give the same bytes, which shows that nothing is lost or
    // reordered on the way.
    DependencyDb reloaded;
    ASSERT_TRUE(reloaded.load(file.string()));
    EXPECT_EQ(reloaded.pathOf("zeta"), "/pk/z\\w.Lunq");
    EXPECT_EQ(reloaded.packageEntries.at("app").dependencies, (std::vector<std::string>{"util", "bootstrap", "util"}));
    ASSERT_TRUE(reloaded.save((folder / "again.json").string()));
    EXPECT_EQ(readFile(folder / "again.json"), readFile(file));
}

TEST_F(DependencyDbFolder, EmptyDatabaseSavesAnEmptyObject) {
    ASSERT_TRUE(DependencyDb().save((folder / "db.json").string()));
    EXPECT_EQ(readFile(folder / "db.json"), "{}");
}

TEST_F(DependencyDbFolder, MissingFileLoadsNothing) {
    DependencyDb database;
    // A missing file is reported by false, while a file that exists but is malformed throws, as
    // the next test shows.
    EXPECT_FALSE(database.load((folder / "none.json").string()));
    EXPECT_TRUE(database.packageEntries.empty());
}

TEST_F(DependencyDbFolder, MalformedFilesThrowTheLibraryMessage) {
    // An empty file is a parse error too, not an empty database. The later rows are valid JSON of
    // the wrong shape: the top level, an entry, its path or a dependency has the wrong type, or a
    // key is missing.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "parse_error"},
        {"{\"a\": {\"path\": \"x\"", "parse_error"},
        {"{} trailing", "parse_error"},
        {"[1, 2]", "type must be object"},
        {"{\"a\": {\"path\": \"x\"}}", "key 'dependencies' not found"},
        {"{\"a\": {\"dependencies\": [], \"path\": 7}}", "type must be string"},
        {"{\"a\": {\"dependencies\": [1], \"path\": \"x\"}}", "type must be string"},
        {"{\"a\": 3}", "cannot use at() with number"},
    };
    for (const auto& [content, expected] : cases) {
        SCOPED_TRACE(content);
        writeFile(folder / "db.json", content);
        DependencyDb database;
        try {
            database.load((folder / "db.json").string());
            // Reached only when load returns normally; without this line a file wrongly accepted
            // would pass unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            // Only a part of the message is compared, so the details the library puts around it
            // may differ.
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
    }
}

TEST_F(DependencyDbFolder, LoadKeepsExtraMembersOutOfTheEntry) {
    writeFile(folder / "db.json", "{\"a\": {\"dependencies\": [\"b\"], \"path\": \"/a.Lunq\", \"note\": 1}}");
    DependencyDb database;
    ASSERT_TRUE(database.load((folder / "db.json").string()));
    EXPECT_TRUE(database.contains("a"));
    // b is named as a dependency of a but has no entry of its own, so it is neither contained nor
    // given a path.
    EXPECT_FALSE(database.contains("b"));
    EXPECT_EQ(database.pathOf("a"), "/a.Lunq");
    EXPECT_EQ(database.pathOf("b"), std::nullopt);
}

TEST_F(DependencyDbFolder, SaveReportsAFolderThatCannotBeCreated) {
    // A plain file stands where the save needs a folder, so creating anything below it fails.
    writeFile(folder / "blocker", "");
    std::ostringstream errors;
    EXPECT_FALSE(DependencyDb().save((folder / "blocker" / "sub" / "db.json").string(), errors));
    // rfind with position 0 tests for a prefix. The system's reason after the colon is left open,
    // but the line must name the folder, not the database file.
    EXPECT_EQ(errors.str().rfind("Error: Failed to create directory " + (folder / "blocker" / "sub").string() + ": ", 0),
              0u)
        << errors.str();
}

// A file-size limit stands in for a full disk (in a child, as the limit is the process's): the save fails with
// its reason and the old database stays whole, with no temporary file beside it.
TEST_F(DependencyDbFolder, SaveReportsAFileThatCannotBeWrittenAndKeepsTheOldOne) {
    const fs::path file = folder / "db.json";
    writeFile(file, "{}");
    // Built before the fork so that the child has it too. The line names the target file, and its
    // reason is the system's text for a write beyond the size limit.
    const std::string expected = "Error: Cannot write " + file.string() + ": File too large\n";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // SIGXFSZ is ignored because by default it would kill the child at the limit; ignored, the
    // write fails with an error that save can report.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &small);
        // 200 entries with paths of at least 16 characters, as /p/package0.Lunq, need more than
        // 3200 bytes, well over the limit of 1024.
        std::vector<std::pair<std::string, std::vector<std::string>>> many;
        for (int i = 0; i < 200; ++i) many.push_back({"package" + std::to_string(i), {}});
        std::ostringstream errors;
        // The child leaves through _exit, so it neither goes on with the tests nor runs TearDown,
        // which would delete the folder the parent still checks. Its verdict travels in the exit
        // status, as a failed expectation in the child would not reach the parent.
        const bool saved = databaseOf(many).save(file.string(), errors);
        ::_exit(!saved && errors.str() == expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WIFEXITED comes first because the exit status means something only if the child ended by
    // itself and not by a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(file), "{}");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(DependencyDbFolder, SaveReportsATargetThatIsAFolder) {
    // The target is a folder with something in it, so no file can be renamed onto it.
    fs::create_directories(folder / "db.json" / "inside");
    std::ostringstream errors;
    EXPECT_FALSE(databaseOf({{"a", {}}}).save((folder / "db.json").string(), errors));
    EXPECT_EQ(errors.str().rfind("Error: ", 0), 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);  // no stray temporary
}

TEST_F(DependencyDbFolder, SaveRefusesTextThatIsNotUtf8) {
    std::ostringstream errors;
    DependencyDb database;
    // The byte 0xFF occurs nowhere in UTF-8, so this path cannot be written as JSON. The save must
    // turn that into false and an error line, and leave no file.
    database.add("a", "/bad\xff.Lunq", {});
    EXPECT_FALSE(database.save((folder / "db.json").string(), errors));
    EXPECT_EQ(errors.str().rfind("Error: ", 0), 0u);
    EXPECT_FALSE(fs::exists(folder / "db.json"));
}

TEST(DependencyDbResolve, ListsEveryPackageAfterTheOnesItUses) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::vector<std::string>>> entries;
        std::vector<std::string> usedNames;
        bool resolved;
        std::vector<std::string> list;
    };
    // The list is filled after a package's dependencies are done: for the chain, c, then b, then
    // a. Within one walk a package is listed once, which also ends cycles: from a, b finds a
    // already begun and is listed first. A new walk starts afresh, so c appears again for the
    // second used name. After a failure the packages already finished stay in the list, here b,
    // but not c, which comes after the unknown x.
    const std::vector<Case> cases = {
        {"chain", {{"a", {"b"}}, {"b", {"c"}}, {"c", {}}}, {"a"}, true, {"c", "b", "a"}},
        {"shared dependency is listed per used name", {{"a", {"c"}}, {"b", {"c"}}, {"c", {}}}, {"a", "b"}, true,
         {"c", "a", "c", "b"}},
        {"diamond within one walk", {{"a", {"b", "c"}}, {"b", {"d"}}, {"c", {"d"}}, {"d", {}}}, {"a"}, true,
         {"d", "b", "c", "a"}},
        {"repeated dependency", {{"a", {"b", "b"}}, {"b", {}}}, {"a"}, true, {"b", "a"}},
        {"cycle", {{"a", {"b"}}, {"b", {"a"}}}, {"a"}, true, {"b", "a"}},
        {"cycle from the other end", {{"a", {"b"}}, {"b", {"a"}}}, {"b"}, true, {"a", "b"}},
        {"self use", {{"a", {"a"}}}, {"a"}, true, {"a"}},
        {"bootstrap needs no entry", {{"a", {"bootstrap"}}}, {"a"}, true, {"a"}},
        {"unknown used name", {{"a", {}}}, {"x"}, false, {}},
        {"unknown dependency fails the used name", {{"a", {"b", "x", "c"}}, {"b", {}}, {"c", {}}}, {"a"}, false,
         {"b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DependencyDb database = databaseOf(c.entries);
        std::vector<std::string> list;
        bool resolved = true;
        for (const std::string& name : c.usedNames)
            resolved = resolved && database.resolve(name, list);
        EXPECT_EQ(resolved, c.resolved);
        EXPECT_EQ(list, c.list);
    }
}

TEST(DependencyDbResolve, LongChainDoesNotExhaustTheStack) {
    DependencyDb database;
    const int length = 100000;
    // Each package uses the next, p0 to p100000, so a walk that called itself for each dependency
    // would go 100000 calls deep.
    for (int i = 0; i < length; ++i)
        database.add("p" + std::to_string(i), "/x", {"p" + std::to_string(i + 1)});
    database.add("p" + std::to_string(length), "/x", {});
    std::vector<std::string> list;
    EXPECT_TRUE(database.resolve("p0", list));
    // An assertion that ends the test, since front and back must not be called on an empty list.
    // The deepest package comes first and the starting one last.
    ASSERT_EQ(list.size(), size_t(length + 1));
    EXPECT_EQ(list.front(), "p" + std::to_string(length));
    EXPECT_EQ(list.back(), "p0");
}

TEST(DependencyDbAdd, ReplacesTheWholeEntry) {
    DependencyDb database = databaseOf({{"a", {"b", "c"}}});
    // The second add drops b and c instead of merging them with d.
    database.add("a", "/new.Lunq", {"d"});
    EXPECT_EQ(database.pathOf("a"), "/new.Lunq");
    EXPECT_EQ(database.packageEntries.at("a").dependencies, std::vector<std::string>{"d"});
}

TEST(DependencyFilePath, FollowsAppDataThenXdgThenHome) {
    struct Case {
        const char* appData;
        const char* xdgConfigHome;
        const char* home;
        std::string expected;
    };
    // A null pointer means the variable is unset and an empty text that it is set but empty; these
    // rows treat both alike and pass on to the next variable. The trailing slash of /ad/ is not
    // doubled. With none set, the path starts at the current folder.
    const std::vector<Case> cases = {
        {"/ad", "/xdg", "/home/u", "/ad/ZEVcompiler/depJSON.json"},
        {"/ad/", nullptr, nullptr, "/ad/ZEVcompiler/depJSON.json"},
        {nullptr, "/xdg", "/home/u", "/xdg/ZEVcompiler/depJSON.json"},
        {"", "/xdg", "/home/u", "/xdg/ZEVcompiler/depJSON.json"},
        {nullptr, nullptr, "/home/u", "/home/u/.config/ZEVcompiler/depJSON.json"},
        {nullptr, "", "/home/u", "/home/u/.config/ZEVcompiler/depJSON.json"},
        {nullptr, nullptr, nullptr, "./ZEVcompiler/depJSON.json"},
    };
    const char* names[] = {"APPDATA", "XDG_CONFIG_HOME", "HOME"};
    std::vector<std::optional<std::string>> saved;
    // The values are copied into strings because the pointers getenv returns may not survive the
    // setenv and unsetenv calls below. Names, values and saved texts share one index, so their
    // order must match.
    for (const char* name : names)
        saved.push_back(std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
    for (const Case& c : cases) {
        const char* values[] = {c.appData, c.xdgConfigHome, c.home};
        for (int i = 0; i < 3; ++i) {
            if (values[i])
                ::setenv(names[i], values[i], 1);
            else
                ::unsetenv(names[i]);
        }
        EXPECT_EQ(dependencyFilePath(), c.expected);
    }
    // Puts the environment back for later tests, unsetting what was unset before. A mismatch above
    // does not skip this, because EXPECT_EQ lets the test go on.
    for (int i = 0; i < 3; ++i) {
        if (saved[i])
            ::setenv(names[i], saved[i]->c_str(), 1);
        else
            ::unsetenv(names[i]);
    }
}
