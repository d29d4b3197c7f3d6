// The text forms against real counterparts: JSON texts against Python's json module, XML texts against
// xmllint (libxml2-utils).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/file_helpers.h"
#include "library/document_text.h"
#include "library/json_paths.h"
#include "library/xml_paths.h"

namespace {

// The process id keeps parallel runs apart. The caller removes the folder once its files have been
// read.
std::filesystem::path scratchFolder(const std::string& name) {
    const auto folder = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

// Runs the command through the shell, so redirections and loops work in it. Only standard output
// is collected, unless the command redirects its errors there. The status is what pclose reports,
// 0 for a clean exit, or -1 when no pipe could be opened.
std::string commandOutput(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    char buffer[4096];
    // The output is read to its end before pclose waits for the command, which could otherwise
    // block on a full pipe. Appending by length keeps zero bytes.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    status = ::pclose(pipe);
    return output;
}

TEST(Counterparts, JsonTextMatchesPythonsJsonDumps) {
    // Each text has to stay on one line, because the script parses its input line by line. The raw
    // strings leave escapes such as \n as two characters, so they break no line.
    const std::vector<std::string> corpus = {
        R"({"b": 1, "a": [1, 2, {"c": null}], "d": {}, "e": [], "f": true, "g": false})",
        R"([])",
        R"({})",
        R"([[[]], [{}], {"x": [{}]}])",
        R"({"text": "Gr\u00fc\u00dfe \u20ac \ud83d\ude00", "quote": "a\"b\\c\/d", "control": "\t\n\r\u0001"})",
        R"({"int": -9223372036854775808, "big": 18446744073709551615, "zero": 0, "neg": -42})",
        R"({"d": 1.5, "e": -0.25, "f": 1e+100, "g": 3.141592653589793, "h": 1e-07})",
        R"({"Z": 1, "a": 2, "_": 3, "10": 4, "9": 5, "\u00e4": 6})",
        R"("just a string")",
        R"(12345)",
    };
    const auto folder = scratchFolder("zev_json_counterpart");
    std::string lines;
    for (const std::string& text : corpus) lines += text + "\n";
    zevtest::writeFile(folder / "corpus.txt", lines);
    // The options name the form jsonToText has to match: four blanks of indent, sorted keys,
    // characters beyond ASCII written as they are. The byte 0x1e between the results cannot occur
    // inside one, as JSON text escapes control characters.
    zevtest::writeFile(folder / "dump.py",
                       "import json, sys\n"
                       "for line in open(sys.argv[1], encoding='utf-8'):\n"
                       "    sys.stdout.write(json.dumps(json.loads(line), indent=4, sort_keys=True, ensure_ascii=False))\n"
                       "    sys.stdout.write('\\n\\x1e\\n')\n");
    int status = 0;
    const std::string output =
        commandOutput("/usr/bin/python3 " + (folder / "dump.py").string() + " " + (folder / "corpus.txt").string(), status);
    ASSERT_EQ(status, 0) << output;
    std::vector<std::string> expected;
    // The separator is three bytes long, newline, 0x1e, newline, so the next result starts at end
    // + 3.
    for (size_t at = 0, end; (end = output.find("\n\x1e\n", at)) != std::string::npos; at = end + 3)
        expected.push_back(output.substr(at, end - at));
    // Guards the indexing of expected below.
    ASSERT_EQ(expected.size(), corpus.size());
    for (size_t i = 0; i < corpus.size(); ++i) {
        const nlohmann::json parsed = nlohmann::json::parse(corpus[i]);
        EXPECT_EQ(jsonToText(parsed), expected[i]) << corpus[i];
        // The limited writer gives the same text up to its limit and stops one byte past it.
        EXPECT_EQ(jsonToText(parsed, expected[i].size()), expected[i]) << corpus[i];
        // With a limit of 3 the text is cut to four bytes: 12345 gives 1234, while [] and {} are
        // shorter and come out whole.
        EXPECT_EQ(jsonToText(parsed, 3), expected[i].substr(0, 4)) << corpus[i];
    }
    std::filesystem::remove_all(folder);
}

TEST(Counterparts, XmlTextsAreWellFormedForXmllint) {
    std::vector<std::string> texts;
    // Checks one document's printed forms and collects its text for the single xmllint run at the
    // end. A failing ASSERT leaves only this lambda, not the test.
    auto keep = [&](const tinyxml2::XMLDocument& document) {
        const std::string text = xmlDocumentText(document);
        const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        ASSERT_EQ(text.rfind(declaration, 0), 0u) << text;
        // The limited printer gives the same element up to its limit and stops one byte past it.
        EXPECT_EQ(xmlElementToText(*document.RootElement(), text.size() - declaration.size()), text);
        // The limit counts the bytes behind the declaration, so 5 gives the declaration and 6
        // more.
        EXPECT_EQ(xmlElementToText(*document.RootElement(), 5), text.substr(0, declaration.size() + 6));
        texts.push_back(text);
    };
    {
        tinyxml2::XMLDocument document;
        jsonToXml(nlohmann::json::parse(R"({"p": {"attributes": {"id": "7 & \"8\" <9>"}, "q": "x < y & z"},
                                            "l": ["Gr\u00fc\u00dfe", null, {"k": "v"}], "e": []})"),
                  document);
        keep(document);
    }
    {
        tinyxml2::XMLDocument document;
        jsonToXml(nlohmann::json::parse(R"({"\u00e9t\u00e9": "x", "_a-b": {"x\u00b7y": "z", "attributes": {"\u65e5": "1"}}})"),
                  document);
        keep(document);
    }
    {
        tinyxml2::XMLDocument document;
        // The first store makes both elements, the second appends another b beside the first, and
        // the third stores text that must be escaped when printed.
        setXmlTextAtPath(document, "a.b", "v", false);
        setXmlTextAtPath(document, "a.b", "w", true);
        setXmlTextAtPath(document, "a.c.d", "<&>", false);
        keep(document);
    }
    {
        tinyxml2::XMLDocument document;
        document.Parse("<r><s><a/><b>t</b></s></r>");
        // The trailing + adds to the children of s instead of replacing them. The source is an
        // element of the target document itself, so the insertion reads and changes the same tree.
        const NormalisedPath path = normalizeJsonPath("r.s+");
        insertXmlAtPath(document, path.text, *document.RootElement()->FirstChildElement("s")->FirstChildElement(),
                        path.append);
        // Each index is one past the elements there so far, which makes findXmlNode create exactly
        // one more u per call.
        for (const char* path : {"r.t.u[1]", "r.t.u[2]", "r.t.u[3]"}) findXmlNode(document, path, true);
        keep(document);
    }
    {
        tinyxml2::XMLDocument source;
        // The parser turns the attribute's value into a plain &x, which has to be escaped anew
        // when it is printed as an element's text.
        source.Parse("<e id=\"1\" name=\"&amp;x\"/>");
        tinyxml2::XMLDocument attributes;
        ASSERT_TRUE(xmlAttributesDocument(*source.RootElement(), attributes));
        keep(attributes);
    }
    const auto folder = scratchFolder("zev_xml_counterpart");
    std::string files;
    for (size_t i = 0; i < texts.size(); ++i) {
        const auto file = folder / ("doc" + std::to_string(i) + ".xml");
        zevtest::writeFile(file, texts[i]);
        files += " " + file.string();
    }
    int status = 0;
    // Errors are folded into the output, and --noout suppresses the document, so a run without
    // complaints has status 0 and prints nothing.
    const std::string output = commandOutput("xmllint --noout" + files + " 2>&1", status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "");
    std::filesystem::remove_all(folder);
}

// The name check against libxml2's reading of the XML 1.0 Name production: each name as an element of a
// document of its own, read by xmllint.
TEST(Counterparts, XmlNamesAgreeWithXmllint) {
    // The literal before the lone a is split in two, since a hex escape would otherwise take the a
    // as one more digit.
    const std::vector<std::string> names = {
        "a", "_x", "A-b.c9", "\xC3\xA9t\xC3\xA9", "x\xC2\xB7y", "\xE6\x97\xA5\xE6\x9C\xAC", "a\xCC\x80",
        "\xF0\x90\x80\x80", "1x", "-a", ".a", "x<", "a b", "a>b", "a\"", "", "a\xFF", "a\xC3",
        "\xED\xA0\x80", "\xC0\xAF", "a\xC3\x97", "\xCD\xBE", "\xC2\xB7" "a", "\xEF\xBF\xBE",
    };
    const auto folder = scratchFolder("zev_xml_names");
    std::string files;
    for (size_t i = 0; i < names.size(); ++i) {
        const auto file = folder / ("n" + std::to_string(100 + i) + ".xml");
        zevtest::writeFile(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + names[i] + "/>\n");
        files += " " + file.string();
    }
    int status = 0;
    // One xmllint per file, in the order of the names, each leaving a single 1 or 0. The status is
    // that of the last echo, so a refused name does not make it fail.
    const std::string output =
        commandOutput("for f in" + files + "; do xmllint --noout \"$f\" >/dev/null 2>&1 && echo 1 || echo 0; done",
                      status);
    ASSERT_EQ(status, 0);
    // A digit and a newline per name, 48 bytes for the 24 names. Only then does output[2 * i]
    // belong to name i.
    ASSERT_EQ(output.size(), 2 * names.size()) << output;
    size_t accepted = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const bool byXmllint = output[2 * i] == '1';
        EXPECT_EQ(isXmlName(names[i]), byXmllint) << "[" << names[i] << "]";
        accepted += byXmllint ? 1 : 0;
    }
    // Without a working xmllint each line would read 0; the count shows that the reference really
    // accepted names.
    EXPECT_EQ(accepted, 8u);  // the first eight
    std::filesystem::remove_all(folder);
}

}  // namespace
