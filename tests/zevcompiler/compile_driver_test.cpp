/*
 * Tokenizes short sources and checks which package name and used names the scan takes from them.
 */
#include "compiler/compile_driver.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

TEST(ScanSourceDeclarations, TakesPackageAndUsedNamesFromWordsOnly) {
    struct Case {
        std::string source;
        std::string packageName;
        std::vector<std::string> usedNames;
    };
    // Names come back in lower case, so Util and util count as one use, kept at its first place.
    // Keywords inside quoted texts are passed over, and a second package line replaces the first.
    const std::vector<Case> cases = {
        {"package Demo \"Tools\";\nuse Util;\nuse bootstrap;\nuse util;", "demo", {"util", "bootstrap"}},
        {"function f()\n  print \"package\";\n  print \"use\";\nend", "", {}},
        {"package a;\npackage b;", "b", {}},
        {"use", "", {}},  // the last token is never taken as a keyword
        {"package", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const SourceDeclarations declarations = scanSourceDeclarations(tokenize(c.source));
        EXPECT_EQ(declarations.packageName, c.packageName);
        EXPECT_EQ(declarations.usedNames, c.usedNames);
    }
}
