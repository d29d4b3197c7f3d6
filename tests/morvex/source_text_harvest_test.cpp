/*
 * Checks which message ids PoCatalog::parseText collects from program text and how it decodes the
 * literals that become those ids. The tests walk tables of snippets through harvested(), which
 * hands back the entry keys as a set, so order and repeats do not count. The first table runs
 * under the zev rules, the second under both rule sets with an expected set for either.
 */
#include "pocatalog/po_catalog.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// A new catalogue per call keeps the ids of one snippet out of the next. parseText has to report
// success even where nothing is found, as for "_".
std::set<std::string> harvested(const std::string& text,
                                PoCatalog::LiteralRules rules = PoCatalog::LiteralRules::zev) {
    PoCatalog catalogue;
    EXPECT_TRUE(catalogue.parseText(text, rules));
    std::set<std::string> ids;
    for (const auto& [key, entry] : catalogue.allEntries()) ids.insert(key);
    return ids;
}

// _n needs two literals: "file", "files" gives two ids, a lone "file" none. The name before the
// underscore and comment signs do not matter, so my_("x") and a commented _("comment") are both
// harvested.
TEST(SourceTextHarvest, FindsTheLiteralsOfTranslationCalls) {
    struct Case {
        std::string text;
        std::set<std::string> expected;
    } cases[] = {
        {"_(\"Save\")", {"Save"}},
        {"_( \t\n \"Save\" )", {"Save"}},
        {"_(\v\"Save\")", {}},
        {"_n(\"file\", \"files\", n)", {"file", "files"}},
        {"_n(\"file\"; \"files\")", {"file", "files"}},
        {"_n(\"file\")", {}},
        {"_n(\"file\", x)", {}},
        {"_(\"a\" \"b\")", {"a"}},
        {"_('a')", {}},
        {"_(\"\")", {}},
        {"_(\"x\") _(\"x\")", {"x"}},
        {"_(\"outer\", _(\"inner\"))", {"outer"}},
        {"_(\"x\") + _(\"y\")", {"x", "y"}},
        {"_(\"line\\nbreak\")", {"line\nbreak"}},
        {"_(\"tab\\tq\\\"\")", {"tab\tq\""}},
        {"_(\"a\\qb\")", {"aqb"}},
        {"_(\"a\r\nb\")\r\n_(\"c\")", {"a\nb", "c"}},
        {"my_(\"x\") // _(\"comment\")", {"x", "comment"}},
        {"_(\"unterminated", {}},
        {"_(\"ends in backslash\\", {}},
        {"_", {}},
        {"_n", {}},
        {"__(\"x\")", {"x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(harvested(c.text), c.expected) << c.text;
}

// FileMaker's calculations: a pilcrow or a return in a literal is a return, a backslash escapes only a quote, a
// backslash and a pilcrow, and returns between the tokens are white space. ZEV text keeps its own rules.
TEST(SourceTextHarvest, FileMakerLiteralsReadAsFileMakerReadsThem) {
    // The pilcrow is the two bytes C2 B6. The C++ literals break off after \xB6, since a following
    // b would be read as one more hex digit.
    struct Case {
        std::string text;
        std::set<std::string> fileMaker, zev;
    } cases[] = {
        {"_(\"a\xC2\xB6" "b\")", {"a\rb"}, {"a\xC2\xB6" "b"}},
        {"_(\"a\rb\")", {"a\rb"}, {"ab"}},
        {"_(\"a\r\nb\")", {"a\r\nb"}, {"a\nb"}},
        {"_(\"a\\\xC2\xB6" "b\")", {"a\xC2\xB6" "b"}, {"a\xC2\xB6" "b"}},
        {"_(\"q\\\"x\\\\y\")", {"q\"x\\y"}, {"q\"x\\y"}},
        {"_(\"a\\nb\\t\")", {"a\\nb\\t"}, {"a\nb\t"}},
        {"_(\r\"x\"\r)", {"x"}, {"x"}},
        {"_n(\"file\xC2\xB6\" ;\r \"files\xC2\xB6\")", {"file\r", "files\r"}, {"file\xC2\xB6", "files\xC2\xB6"}},
        {"_(\"ends in backslash\\", {}, {}},
        {"_(\"plain text\")", {"plain text"}, {"plain text"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(harvested(c.text, PoCatalog::LiteralRules::fileMaker), c.fileMaker) << c.text;
        EXPECT_EQ(harvested(c.text), c.zev) << c.text;
    }
}

}  // namespace
