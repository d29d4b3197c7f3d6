#pragma once
// Markdown to HTML: a keyed option store, an engine that renders a fragment (md4c parses, our own writer
// gives the HTML forms our pages have always had), and the page builder that wraps a fragment in a page with
// its stylesheets and the code-highlighting script taken from theme folders below a resource root.
#include <cstdint>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace Markdown {

using OptionMap = std::unordered_map<std::string, std::string>;

class ConfigurationKeyException : public std::invalid_argument {
public:
    explicit ConfigurationKeyException(const std::string& name);
};

class ConfigurationValueException : public std::invalid_argument {
public:
    ConfigurationValueException(const std::string& name, const std::string& value);
};

class FileException : public std::runtime_error {
public:
    // "Could not open file '<path>'!", or with the reason (": ...") of a file that is there "Could not open file
    // '<path>': ...".
    explicit FileException(const std::string& path, const std::string& reason = "");
};

// A render whose HTML passed the engine's output limit; it stopped there.
class OutputLimitException : public std::length_error {
public:
    OutputLimitException() : std::length_error("Markdown output limit passed") {}
};

// A render's HTML may be at most this many times its Markdown plus a fixed allowance: md4c writes a reference
// link's whole target at every use, so a small text could otherwise ask for gigabytes.
constexpr size_t outputGrowthFactor = 64;
constexpr size_t outputGrowthAllowance = size_t{1} << 20;
constexpr size_t outputGrowthLimit(size_t inputSize) { return outputGrowthFactor * inputSize + outputGrowthAllowance; }

// A render whose HTML passed outputGrowthLimit of its input; it stopped there.
class OutputGrowthException : public std::length_error {
public:
    explicit OutputGrowthException(size_t inputSize);
};

// Options: only the names of the defaults exist; setting or reading any other name raises
// ConfigurationKeyException.
class Configurable {
public:
    explicit Configurable(const OptionMap& defaults) : options(defaults) {}
    virtual ~Configurable() = default;

    virtual void set(const std::string& name, const char* value);
    virtual void set(const std::string& name, const std::string& value);
    virtual const std::string& get(const std::string& name) const;
    virtual std::string& get(const std::string& name);
    virtual const OptionMap& optionMap() const { return options; }
    virtual void setOptionMap(const OptionMap& map) { options = map; }

    // The value read as an integer after optional white space: 1 is true; 0, anything else and no number
    // false ("1x" true, "true" false).
    bool getBool(const std::string& name) const;

protected:
    OptionMap options;
};

// The engine's extension flags, one per engine option.
enum Extension : unsigned {
    ExtensionTables = 1u << 0,
    ExtensionFencedCode = 1u << 1,
    ExtensionFootnotes = 1u << 2,
    ExtensionAutolink = 1u << 3,
    ExtensionStrikethrough = 1u << 4,
    ExtensionUnderline = 1u << 5,
    ExtensionQuote = 1u << 7,
    ExtensionSuperscript = 1u << 8,
};

class AbstractMarkdown : public Configurable {
public:
    using Configurable::Configurable;
    // Each engine option becomes "1" when its flag is set, else "0".
    virtual void setExtensions(unsigned flags);
    virtual std::string render(const std::string& markdown) = 0;
    // A render, and a page written to a file, stop with OutputLimitException once they pass this many bytes
    // (a render stops earlier, with OutputGrowthException, past outputGrowthLimit of its input). A leading
    // UTF-8 byte-order mark is not part of the Markdown.
    size_t outputLimit = SIZE_MAX;
};

// The engine over md4c. "tables", "strike", "autolink" and "underline" switch md4c's extensions;
// "fenced-code", "footnotes", "quote" and "superscript" are kept and reported but change nothing (md4c always
// reads fences and has none of the other three). Raw HTML and every link target pass through unchanged.
class Markdown : public AbstractMarkdown {
public:
    Markdown();
    std::string render(const std::string& markdown) override;
    unsigned extensionFlags() const;

private:
    int headingCount = 0;  // heading ids toc_0, toc_1, ... go on counting over the engine's renders
};

class MathRenderer {
public:
    virtual ~MathRenderer() = default;
    virtual std::string convert(const std::string& formula, bool display) = 0;
};

struct FormulaLists {
    std::vector<std::string> inlineFormulas;
    std::vector<std::string> displayFormulas;
};

// The page builder: one conversion, then destroyed.
class Parser : public Configurable {
public:
    Parser(const std::string& resourceRoot, const std::string& stylesheetPath, const OptionMap& defaults);

    virtual void swap(Parser& other);
    virtual std::string renderPage(const std::string& markdown);
    // An output that is the input file is written after the page is rendered; otherwise the output is
    // opened (emptied) first, so a missing input leaves it empty.
    virtual void renderFileToFile(const std::string& inputPath, const std::string& outputPath);
    virtual std::string renderFileToPage(const std::string& inputPath);
    virtual std::string renderFragment(const std::string& markdown);
    virtual std::string stylesheetPath() const { return stylesheet; }
    virtual void setStylesheetPath(const std::string& path) { stylesheet = path; }
    virtual void clearStylesheetPath() { stylesheet.clear(); }
    virtual void appendExtraStyle(const std::string& style) { extra += style; }
    virtual std::string extraStyle() const { return extra; }
    virtual void clearExtraStyle() { extra.clear(); }
    virtual std::string resourceRoot() const { return root; }
    virtual void setResourceRoot(const std::string& path) { root = path; }
    virtual const AbstractMarkdown& engine() const { return *markdownEngine; }
    virtual AbstractMarkdown& engine() { return *markdownEngine; }
    virtual void setEngine(std::unique_ptr<AbstractMarkdown> newEngine) { markdownEngine = std::move(newEngine); }
    virtual const MathRenderer* mathRenderer() const { return formulaRenderer.get(); }
    virtual MathRenderer* mathRenderer() { return formulaRenderer.get(); }
    virtual void setMathRenderer(std::unique_ptr<MathRenderer> renderer) { formulaRenderer = std::move(renderer); }
    // Head texts for a stylesheet or script folder below the resource root, by "include-mode".
    virtual std::string stylesheetInclude(const std::string& folder);
    virtual std::string scriptInclude(const std::string& folder);
    // Formulas: kept for a math renderer; nothing in the system calls them.
    virtual FormulaLists extractMath(std::string& text);
    virtual std::vector<std::string> extractMatches(std::string& text, const std::regex& pattern);
    virtual void renderMath(FormulaLists& lists);
    virtual std::string restoreMath(const std::string& text, const FormulaLists& lists);
    virtual std::string loadFile(const std::string& path);
    virtual std::string codeStyleHead();
    virtual std::string styleHead();
    virtual std::string wrap(const std::pair<std::string, std::string>& snippet, const std::string& text) const;
    // The resource root followed by each part, "/" between them; an empty list raises "Nothing to join!".
    virtual std::string joinPath(const std::vector<std::string>& parts) const;
    // Every "</script...>" (up to the first ">" on its line) becomes "<\/script...>".
    virtual std::string escapeScriptEnd(const std::string& text) const;

    // The first white-space-delimited word of the value, "" when there is none.
    std::string getWord(const std::string& name) const;

private:
    std::string root;
    std::unique_ptr<AbstractMarkdown> markdownEngine;
    std::unique_ptr<MathRenderer> formulaRenderer;
    std::string stylesheet;
    std::string extra;
};

}  // namespace Markdown
