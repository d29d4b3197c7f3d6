// A `use` line repeated: each line is still checked and reported as before, and the name is kept once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compile_snippet.h"
#include "core/loaded_package.h"

namespace {

using zevtest::compileSnippet;
using Texts = std::vector<std::string>;

TEST(RepeatedUse, NameIsKeptOnceAndEveryLineChecked)
{
    clearInstalledPackages();
    auto b = compileSnippet("package b;\nfunction one()\nreturn 1;\nend");
    ASSERT_TRUE(installPackage(b.packageText));
    auto a = compileSnippet("package a;\nuse b;\nuse B;\nuse b;\nfunction two()\nreturn one() + one();\nend");
    EXPECT_EQ(a.errorCount, 0);
    EXPECT_EQ(compilerState.usedPackages, (Texts{"b"}));
    EXPECT_EQ(a.links.size(), 1u);
    // The checks that depend on the package's own name run again when that name has changed.
    auto self = compileSnippet("package x;\nuse b;\npackage b;\nuse b;\nuse b;\nfunction f()\nend");
    EXPECT_EQ(self.errors(), (Texts{"Cannot use itself, not neccessary !", "Cannot use itself, not neccessary !"}));
    EXPECT_EQ(compilerState.usedPackages, (Texts{"b"}));
    auto missing = compileSnippet("package a;\nuse nope;\nuse nope;\nfunction f()\nend");
    const std::string notLoaded = "The referenced package is not loaded, load the package nope first, then compile again";
    EXPECT_EQ(missing.errors(), (Texts{notLoaded, notLoaded}));
    clearInstalledPackages();
}

}  // namespace
