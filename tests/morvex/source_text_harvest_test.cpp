#include "pocatalog/po_catalog.h"

#include <gtest/gtest.h>

#include <set>

namespace {

std::set<std::string> harvested(const std::string& text) {
    PoCatalog catalogue;
    EXPECT_TRUE(catalogue.parseText(text));
    std::set<std::string> ids;
    for (const auto& [key, entry] : catalogue.allEntries()) ids.insert(key);
    return ids;
}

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

}  // namespace
