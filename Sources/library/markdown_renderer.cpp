/*
 * Turns Markdown into HTML, as a bare fragment or as a whole page with its styles and scripts.
 * Markdown::render hands the text to md4c, whose callbacks go through guarded into an HtmlWriter,
 * and that appends tags and text to a single string. The writer's block and span stacks hold
 * offsets into that string, so closing code can trim or rewrite what was already written.
 * Parser::renderPage builds the head from theme files below the resource root, chosen by keyed
 * options, and puts the engine's fragment after it. The heading counter belongs to the engine, not
 * the writer, so ids carry on from one render to the next.
 */
#include "library/markdown_renderer.h"
#include "common/files/file_layer.h"

#include <md4c.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>
#include <string_view>
#include <system_error>

#include "core/global_tables.h"

namespace Markdown {

ConfigurationKeyException::ConfigurationKeyException(const std::string& name)
    : std::invalid_argument("No such key '" + name + "'!") {}

ConfigurationValueException::ConfigurationValueException(const std::string& name, const std::string& value)
    : std::invalid_argument("Invalid value '" + value + "' for key '" + name + "'!") {}

// The reason follows the closing quote directly, so it has to bring its own separator, such as ":
// ".
FileException::FileException(const std::string& path, const std::string& reason)
    : std::runtime_error(reason.empty() ? "Could not open file '" + path + "'!"
                                        : "Could not open file '" + path + "'" + reason) {}

// For 1000 bytes of input the limit is 64 * 1000 + 1048576 = 1112576 bytes. The words "plus 1 MiB"
// are fixed text and have to be kept in step with outputGrowthAllowance.
OutputGrowthException::OutputGrowthException(size_t inputSize)
    : std::length_error("Markdown rendering stopped: the HTML would pass " +
                        std::to_string(outputGrowthLimit(inputSize)) + " bytes, " +
                        std::to_string(outputGrowthFactor) + " times the " + std::to_string(inputSize) +
                        " bytes of Markdown plus 1 MiB") {}

// ---- options ----

void Configurable::set(const std::string& name, const char* value) { set(name, std::string(value)); }

// Assigns only to a key that is already there; inserting instead would let a misspelt name pass
// unnoticed.
void Configurable::set(const std::string& name, const std::string& value) {
    const auto found = options.find(name);
    if (found == options.end()) throw ConfigurationKeyException(name);
    found->second = value;
}

const std::string& Configurable::get(const std::string& name) const {
    const auto found = options.find(name);
    if (found == options.end()) throw ConfigurationKeyException(name);
    return found->second;
}

// Writing through the returned reference changes the option without any check of the value. The
// reference should not be kept across setOptionMap, which replaces the map's contents.
std::string& Configurable::get(const std::string& name) {
    const auto found = options.find(name);
    if (found == options.end()) throw ConfigurationKeyException(name);
    return found->second;
}

bool Configurable::getBool(const std::string& name) const {
    // A new stream takes the program's global locale; the classic one keeps the reading of numbers
    // the same whatever that locale is.
    std::istringstream in(get(name));
    in.imbue(std::locale::classic());
    int value = 0;
    // The extraction is tested before the value, so text without a leading number is false. " 1"
    // gives true, "10" and "" give false.
    return static_cast<bool>(in >> value) && value == 1;
}

// Surrounding white space and later words are dropped: " embed \n" gives "embed". Names that
// become part of a path or are compared with a mode are read this way.
std::string Parser::getWord(const std::string& name) const {
    std::istringstream in(get(name));
    in.imbue(std::locale::classic());
    std::string word;
    in >> word;
    return word;
}

// ---- the engine ----

namespace {

struct EngineOption {
    const char* name;
    Extension flag;
};

// The one link between option names and flag bits, walked by both setExtensions and
// extensionFlags. A new engine option needs a row here and an entry in the engine's defaults, or
// reading it raises ConfigurationKeyException.
const EngineOption engineOptions[] = {
    {"tables", ExtensionTables},         {"fenced-code", ExtensionFencedCode},
    {"footnotes", ExtensionFootnotes},   {"autolink", ExtensionAutolink},
    {"strike", ExtensionStrikethrough},  {"underline", ExtensionUnderline},
    {"quote", ExtensionQuote},           {"superscript", ExtensionSuperscript},
};

// Headings without a space after the "#" are accepted whatever the options say. With the underline
// flag md4c reports "_" as underline instead of emphasis, which is why rewriteSoleChild has a case
// for nested underlines.
unsigned md4cFlags(unsigned extensions) {
    unsigned flags = MD_FLAG_PERMISSIVEATXHEADERS;
    if (extensions & ExtensionTables) flags |= MD_FLAG_TABLES;
    if (extensions & ExtensionStrikethrough) flags |= MD_FLAG_STRIKETHROUGH;
    if (extensions & ExtensionAutolink) flags |= MD_FLAG_PERMISSIVEAUTOLINKS;
    if (extensions & ExtensionUnderline) flags |= MD_FLAG_UNDERLINE;
    return flags;
}

// Both quote characters are replaced too, so the result fits in a double-quoted attribute as well
// as between tags; the writer uses it for both.
void appendEscaped(std::string& out, const char* text, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        switch (text[i]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += text[i];
        }
    }
}

// Link targets: kept bytes, & and ' as entities, everything else percent-encoded.
void appendUrlEscaped(std::string& out, const char* text, size_t size) {
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < size; ++i) {
        // The unsigned value matters for bytes above 127: a negative char would give a wrong index
        // into hex below. Byte 0xE9 gives hex[14] and hex[9], so "%E9".
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // "%" is among the kept bytes, so a target that is already encoded, such as "a%20b", is
        // not encoded twice. A double quote is not kept and becomes "%22", so it cannot end the
        // href or src attribute.
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
            std::string_view("~-_.+!*(),%#@?=;:/$[]").find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '\'') {
            out += "&#x27;";
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

const char replacementCharacter[] = "\xEF\xBF\xBD";
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// An attribute's pieces: entities as written, a zero byte as U+FFFD, the rest through `escape`.
void appendAttribute(std::string& out, const MD_ATTRIBUTE& attribute, void (*escape)(std::string&, const char*, size_t)) {
    // Without an offset table the whole attribute is one plain piece.
    if (attribute.substr_offsets == nullptr) {
        escape(out, attribute.text, attribute.size);
        return;
    }
    // The table ends with an offset equal to the attribute's size, which stops the loop and makes
    // reading entry i + 1 valid. "a&amp;b" has offsets 0, 1, 6, 7: the pieces are "a", "&amp;" and
    // "b", and the entity is copied instead of becoming "&amp;amp;".
    for (size_t i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        const MD_OFFSET start = attribute.substr_offsets[i];
        const MD_OFFSET size = attribute.substr_offsets[i + 1] - start;
        switch (attribute.substr_types[i]) {
        case MD_TEXT_ENTITY: out.append(attribute.text + start, size); break;
        case MD_TEXT_NULLCHAR: out += replacementCharacter; break;
        default: escape(out, attribute.text + start, size);
        }
    }
}

// Kept as an offset, not a pointer, because the output string may reallocate while the block is
// open.
struct OpenBlock {
    MD_BLOCKTYPE type;
    size_t contentStart;  // where the block's content begins in the output
    size_t spanCount;     // spans open when the block began
};

// A span that is still open and its last closed direct child, for the forms where a span holding exactly one
// child span becomes another pair of tags.
struct OpenSpan {
    // The position fields are offsets into the output. For an emphasis around a strong "x",
    // counted from the start of the outer tag: openPosition 0, contentStart 4, childOpen 4,
    // childContentStart 12, childContentEnd 13, childEnd 22.
    MD_SPANTYPE type;
    size_t openPosition;
    size_t contentStart;
    bool insideImage = false;  // written as nothing: the alt text takes only the text
    bool childClosed = false;
    MD_SPANTYPE childType = MD_SPAN_EM;
    size_t childOpen = 0, childContentStart = 0, childContentEnd = 0, childEnd = 0;
};

// One writer serves one render. An open entry's offsets stay valid because the output is cut back
// only to the start of the span being closed or, for trailing line ends, to the content start of
// the block being closed.
struct HtmlWriter {
    std::string out;
    // Points at the engine's own counter, which must outlive the writer.
    int* headingCount;
    std::vector<OpenBlock> blocks;
    std::vector<OpenSpan> spans;
    int imageDepth = 0;  // inside an image's alt text only text is written
    bool failed = false;
    size_t limit = SIZE_MAX;
    bool pastLimit = false;

    // Blocks stand a blank line apart: a block that is not the first in its container starts on a line of its own
    // after an empty one.
    void separate() {
        // Called before the new block is pushed, so blocks.back() is the container. Nothing
        // written since the container's opening tag means this is its first child, which needs no
        // gap. A list nested after item text gives "<li>text", an empty line, then "<ul>".
        if (blocks.empty() || out.size() <= blocks.back().contentStart) return;
        if (out.back() != '\n') out += '\n';
        out += '\n';
    }

    // The type decides which md4c struct detail points to, so each cast below is valid only within
    // its own case. List items, table rows and cells skip separate() and follow the preceding
    // output directly.
    void enterBlock(MD_BLOCKTYPE type, void* detail) {
        switch (type) {
        case MD_BLOCK_DOC: break;
        case MD_BLOCK_QUOTE: separate(); out += "<blockquote>\n"; break;
        case MD_BLOCK_UL: separate(); out += "<ul>\n"; break;
        case MD_BLOCK_OL: {
            separate();
            const unsigned start = static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start;
            // The start attribute is written only when it differs from the HTML default of 1; a
            // list beginning at 3 gives <ol start="3">.
            out += start == 1 ? std::string("<ol>\n") : "<ol start=\"" + std::to_string(start) + "\">\n";
            break;
        }
        case MD_BLOCK_LI: out += "<li>"; break;
        case MD_BLOCK_HR: separate(); out += "<hr>\n"; break;
        case MD_BLOCK_H: {
            separate();
            const unsigned level = static_cast<MD_BLOCK_H_DETAIL*>(detail)->level;
            // The counter is read and then advanced, so the third heading of a new engine, at
            // level 2, opens as <h2 id="toc_2">.
            out += "<h" + std::to_string(level) + " id=\"toc_" + std::to_string((*headingCount)++) + "\">";
            break;
        }
        case MD_BLOCK_CODE: {
            separate();
            const auto* code = static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
            // An empty language, as with an indented block, gets no class attribute.
            if (code->lang.size > 0) {
                out += "<pre><code class=\"language-";
                appendAttribute(out, code->lang, appendEscaped);
                out += "\">";
            } else {
                out += "<pre><code>";
            }
            break;
        }
        // Raw HTML has no wrapper tag; its content arrives through text().
        case MD_BLOCK_HTML: separate(); break;
        case MD_BLOCK_P: separate(); out += "<p>"; break;
        case MD_BLOCK_TABLE: separate(); out += "<table>\n"; break;
        case MD_BLOCK_THEAD: separate(); out += "<thead>\n"; break;
        case MD_BLOCK_TBODY: separate(); out += "<tbody>\n"; break;
        case MD_BLOCK_TR: out += "<tr>\n"; break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD: {
            // The tag is left without its ">" here; the alignment switch finishes it in each
            // branch.
            out += type == MD_BLOCK_TH ? "<th" : "<td";
            switch (static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align) {
            case MD_ALIGN_LEFT: out += " style=\"text-align: left\">"; break;
            case MD_ALIGN_CENTER: out += " style=\"text-align: center\">"; break;
            case MD_ALIGN_RIGHT: out += " style=\"text-align: right\">"; break;
            default: out += '>';
            }
            break;
        }
        }
        // Pushed after the opening tag is written, so contentStart lies behind that tag. The span
        // count marks which spans belong to this block and have to be closed with it.
        blocks.push_back({type, out.size(), spans.size()});
    }

    // md4c can report the end of a block or span that it never opened, or end a block while one of its spans
    // is open. A close that is not the innermost open one is left out; spans still open when their block
    // ends are closed there, so the tags stay balanced.
    void leaveBlock(MD_BLOCKTYPE type, void* detail) {
        // Once the type matches, the loop below closes leftover spans from the inside out. It
        // passes each span's own type, so leaveSpan accepts it and removes one entry per turn, and
        // the loop ends.
        if (blocks.empty() || blocks.back().type != type) return;
        while (spans.size() > blocks.back().spanCount) leaveSpan(spans.back().type, nullptr);
        // Copied because pop_back destroys the entry, while contentStart is still needed for
        // trimming.
        const OpenBlock block = blocks.back();
        blocks.pop_back();
        switch (type) {
        case MD_BLOCK_DOC: break;
        case MD_BLOCK_QUOTE: out += "</blockquote>\n"; break;
        case MD_BLOCK_UL: out += "</ul>\n"; break;
        case MD_BLOCK_OL: out += "</ol>\n"; break;
        // Line ends left by inner blocks are removed so that "</li>" follows directly:
        // "<li><p>a</p>\n" ends as "<li><p>a</p></li>". Stopping at contentStart protects output
        // from before the item.
        case MD_BLOCK_LI:
            while (out.size() > block.contentStart && out.back() == '\n') out.pop_back();
            out += "</li>\n";
            break;
        case MD_BLOCK_HR: break;
        case MD_BLOCK_H:
            out += "</h" + std::to_string(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level) + ">\n";
            break;
        case MD_BLOCK_CODE: out += "</code></pre>\n"; break;
        // However many line ends the raw HTML had at its end, exactly one remains, so separate()
        // can add the usual empty line before the next block.
        case MD_BLOCK_HTML:
            while (out.size() > block.contentStart && out.back() == '\n') out.pop_back();
            out += '\n';
            break;
        case MD_BLOCK_P: out += "</p>\n"; break;
        case MD_BLOCK_TABLE: out += "</table>\n"; break;
        case MD_BLOCK_THEAD: out += "</thead>\n"; break;
        case MD_BLOCK_TBODY: out += "</tbody>\n"; break;
        case MD_BLOCK_TR: out += "</tr>\n"; break;
        case MD_BLOCK_TH: out += "</th>\n"; break;
        case MD_BLOCK_TD: out += "</td>\n"; break;
        }
    }

    static const char* openTag(MD_SPANTYPE type) {
        switch (type) {
        case MD_SPAN_EM: return "<em>";
        case MD_SPAN_STRONG: return "<strong>";
        case MD_SPAN_U: return "<u>";
        case MD_SPAN_DEL: return "<del>";
        case MD_SPAN_CODE: return "<code>";
        // A span type without a tag here adds nothing, and its text still appears; closeTag does
        // the same.
        default: return "";
        }
    }

    static const char* closeTag(MD_SPANTYPE type) {
        switch (type) {
        case MD_SPAN_EM: return "</em>";
        case MD_SPAN_STRONG: return "</strong>";
        case MD_SPAN_U: return "</u>";
        case MD_SPAN_DEL: return "</del>";
        case MD_SPAN_CODE: return "</code>";
        // The link has a closing tag here but none in openTag, because enterSpan writes its
        // opening tag with the attributes.
        case MD_SPAN_A: return "</a>";
        default: return "";
        }
    }

    void enterSpan(MD_SPANTYPE type, void* detail) {
        const size_t openPosition = out.size();
        // Spans inside an image write no tags but are still pushed, so that their ends find a
        // matching entry. Nested images raise the depth, so the end of an inner image does not end
        // the alt text of the outer one.
        if (imageDepth > 0) {
            if (type == MD_SPAN_IMG) ++imageDepth;
            OpenSpan quiet{type, openPosition, openPosition};
            quiet.insideImage = true;
            spans.push_back(quiet);
            return;
        }
        switch (type) {
        case MD_SPAN_A: {
            const auto* link = static_cast<MD_SPAN_A_DETAIL*>(detail);
            out += "<a href=\"";
            appendAttribute(out, link->href, appendUrlEscaped);
            out += '"';
            if (link->title.size > 0) {
                out += " title=\"";
                appendAttribute(out, link->title, appendEscaped);
                out += '"';
            }
            out += '>';
            break;
        }
        case MD_SPAN_IMG: {
            const auto* image = static_cast<MD_SPAN_IMG_DETAIL*>(detail);
            out += "<img src=\"";
            appendAttribute(out, image->src, appendUrlEscaped);
            // The alt attribute stays open: the text callbacks that follow fill it until leaveSpan
            // writes the closing quote. The depth is raised only after src is written.
            out += "\" alt=\"";
            ++imageDepth;
            break;
        }
        default: out += openTag(type);
        }
        spans.push_back({type, openPosition, out.size()});
    }

    // `***x***` reads as <strong><em>x</em></strong> and `__x__` as <strong>x</strong>: md4c gives an emphasis
    // holding exactly one strong span and an underline holding exactly one underline.
    bool rewriteSoleChild(const OpenSpan& span) {
        // The child must begin where the parent's content begins and end where the output now
        // ends. Any text before or after it, or a second child, fails one of these tests and both
        // spans keep their own tags.
        if (!span.childClosed || span.childOpen != span.contentStart || span.childEnd != out.size()) return false;
        const char* open = nullptr;
        const char* close = nullptr;
        if (span.type == MD_SPAN_EM && span.childType == MD_SPAN_STRONG) {
            open = "<strong><em>";
            close = "</em></strong>";
        } else if (span.type == MD_SPAN_U && span.childType == MD_SPAN_U) {
            open = "<strong>";
            close = "</strong>";
        } else {
            return false;
        }
        // The inner content is copied out before the output is cut back to the outer opening tag,
        // since the cut discards it. The result replaces both pairs of tags.
        std::string inner = out.substr(span.childContentStart, span.childContentEnd - span.childContentStart);
        out.resize(span.openPosition);
        out += open;
        out += inner;
        out += close;
        return true;
    }

    // detail is null for a span closed by the end of its block.
    void leaveSpan(MD_SPANTYPE type, void* detail) {
        // The last condition keeps a block from closing a span that was opened outside it.
        if (spans.empty() || spans.back().type != type ||
            (!blocks.empty() && spans.size() <= blocks.back().spanCount))
            return;
        const OpenSpan span = spans.back();
        spans.pop_back();
        // Returns before the parent's child record is touched, since nothing was written for this
        // span.
        if (span.insideImage) {
            if (type == MD_SPAN_IMG) --imageDepth;
            return;
        }
        // Taken before the closing tag is added, so a parent can lift out the content without its
        // tags.
        const size_t contentEnd = out.size();
        bool rewritten = false;
        if (type == MD_SPAN_IMG) {
            --imageDepth;
            // Ends the alt text begun in enterSpan. An image with text "a *b*", target c.png and
            // title "t" becomes <img src="c.png" alt="a b" title="t">.
            out += '"';
            const auto* image = static_cast<MD_SPAN_IMG_DETAIL*>(detail);
            // An image closed by the end of its block has no detail, so it gets no title but its
            // tag is still completed.
            if (image != nullptr && image->title.size > 0) {
                out += " title=\"";
                appendAttribute(out, image->title, appendEscaped);
                out += '"';
            }
            out += '>';
        } else if (rewriteSoleChild(span)) {
            rewritten = true;
        } else {
            out += closeTag(type);
        }
        if (!spans.empty()) {
            OpenSpan& parent = spans.back();
            // A rewritten child's content has moved: its parent keeps its own tags.
            parent.childClosed = !rewritten;
            // These offsets describe the child as it was first written. After a rewrite they no
            // longer fit, hence the flag above: four nested underlines become two nested strong
            // pairs, the two middle layers not being merged.
            parent.childType = type;
            parent.childOpen = span.openPosition;
            parent.childContentStart = span.contentStart;
            parent.childContentEnd = contentEnd;
            parent.childEnd = out.size();
        }
    }

    void text(MD_TEXTTYPE type, const char* text, size_t size) {
        switch (type) {
        case MD_TEXT_NULLCHAR: out += replacementCharacter; break;
        // Inside alt text a tag would be shown literally, so a hard break becomes a space.
        case MD_TEXT_BR: out += imageDepth > 0 ? " " : "<br>\n"; break;
        case MD_TEXT_SOFTBR: out += imageDepth > 0 ? ' ' : '\n'; break;
        // Entities are copied unchanged, because escaping would turn "&copy;" into "&amp;copy;".
        case MD_TEXT_ENTITY: out.append(text, size); break;
        case MD_TEXT_HTML:
            if (imageDepth > 0) appendEscaped(out, text, size);  // inside alt="..." raw HTML is only text
            else out.append(text, size);
            break;
        default: appendEscaped(out, text, size);
        }
    }
};

// md4c is C: nothing may unwind through it, so a failure inside a callback ends the parse instead.
template <typename Action>
int guarded(void* userdata, Action action) {
    auto* writer = static_cast<HtmlWriter*>(userdata);
    try {
        action(*writer);
        // Checked after each callback, so the output can pass the limit by what one callback
        // writes. A non-zero return makes md4c stop, and the two flags let render tell a passed
        // limit from an exception.
        if (writer->out.size() <= writer->limit) return 0;
        writer->pastLimit = true;
        return 1;
    } catch (...) {
        writer->failed = true;
        return 1;
    }
}

}  // namespace

// Tables and autolink together are 1 | 8 = 9: those two options become "1" and the others in the
// table "0". Any earlier values are overwritten.
void AbstractMarkdown::setExtensions(unsigned flags) {
    for (const EngineOption& option : engineOptions) set(option.name, (flags & option.flag) ? "1" : "0");
}

// The defaults need an entry for each name in engineOptions, since extensionFlags reads them all
// on each render.
Markdown::Markdown() : AbstractMarkdown(markdownExtensionDefaults) {}

// The reverse of setExtensions. It is worked out from the option texts at each render, so a
// changed option takes effect at the next one.
unsigned Markdown::extensionFlags() const {
    unsigned flags = 0;
    for (const EngineOption& option : engineOptions)
        if (getBool(option.name)) flags |= option.flag;
    return flags;
}

std::string Markdown::render(const std::string& markdown) {
    // Value initialization zeroes the fields not set below, including the ABI version, which md4c
    // requires to be 0, and the optional debug callback.
    MD_PARSER parser{};
    parser.flags = md4cFlags(extensionFlags());
    // md4c takes plain C function pointers, so these lambdas capture nothing and reach the writer
    // through userdata.
    parser.enter_block = [](MD_BLOCKTYPE type, void* detail, void* userdata) {
        return guarded(userdata, [&](HtmlWriter& w) { w.enterBlock(type, detail); });
    };
    parser.leave_block = [](MD_BLOCKTYPE type, void* detail, void* userdata) {
        return guarded(userdata, [&](HtmlWriter& w) { w.leaveBlock(type, detail); });
    };
    parser.enter_span = [](MD_SPANTYPE type, void* detail, void* userdata) {
        return guarded(userdata, [&](HtmlWriter& w) { w.enterSpan(type, detail); });
    };
    parser.leave_span = [](MD_SPANTYPE type, void* detail, void* userdata) {
        return guarded(userdata, [&](HtmlWriter& w) { w.leaveSpan(type, detail); });
    };
    parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* userdata) {
        return guarded(userdata, [&](HtmlWriter& w) { w.text(type, text, size); });
    };
    std::string_view input = markdown;
    if (input.starts_with(byteOrderMark)) input.remove_prefix(byteOrderMark.size());  // a file saved with one
    // MD_SIZE is 32 bits wide; without this test the cast below would cut off a longer length and
    // only part of the text would be parsed.
    if (input.size() > 0xFFFFFFFFu) throw std::runtime_error("Markdown rendering failed");
    const size_t growthLimit = outputGrowthLimit(input.size());
    HtmlWriter writer;
    writer.headingCount = &headingCount;
    writer.limit = std::min(outputLimit, growthLimit);
    // A quarter more than the input is a first guess that saves reallocations; the limit caps it,
    // so a small limit is not exceeded by the reservation.
    writer.out.reserve(std::min(writer.limit, input.size() + input.size() / 4));
    const int result = md_parse(input.data(), static_cast<MD_SIZE>(input.size()), &parser, &writer);
    // The limit flags are tested before result, because a stop at the limit also makes md_parse
    // return non-zero and would otherwise be reported as a general failure. The lower of the two
    // limits picks the exception; when they are equal it is OutputLimitException.
    if (writer.pastLimit && growthLimit < outputLimit) throw OutputGrowthException(input.size());
    if (writer.pastLimit) throw OutputLimitException();
    if (result != 0 || writer.failed) throw std::runtime_error("Markdown rendering failed");
    return std::move(writer.out);
}

// ---- the page builder ----

namespace {

const char pageHead[] = "<!DOCTYPE html>\n<html>\n<head>\n<!-- Rendered with quillpage -->\n<meta charset='utf-8'/>\n";
const char headToBody[] = "</head>\n<body>\n";
const char pageEnd[] = "</body>\n</html>";

}  // namespace

// The defaults decide which options exist. They need at least the names that building a page
// reads, such as "markdown-style", "enable-code" and "include-mode", or renderPage raises
// ConfigurationKeyException.
Parser::Parser(const std::string& resourceRoot, const std::string& stylesheetPath, const OptionMap& defaults)
    : Configurable(defaults), root(resourceRoot), markdownEngine(std::make_unique<Markdown>()),
      stylesheet(stylesheetPath) {}

void Parser::swap(Parser& other) {
    std::swap(markdownEngine, other.markdownEngine);
    std::swap(formulaRenderer, other.formulaRenderer);
}

std::string Parser::renderPage(const std::string& markdown) {
    std::string page = pageHead;
    // The order matters for CSS: the theme comes first, then the code style, then the caller's own
    // stylesheet and extra style, so that later rules win over earlier ones of equal weight.
    const std::string style = getWord("markdown-style");
    if (style != "none") page += stylesheetInclude("themes/markdown/" + style);
    if (getBool("enable-code")) page += codeStyleHead();
    if (!stylesheet.empty() || !extra.empty()) page += styleHead();
    page += headToBody;
    page += renderFragment(markdown);
    page += pageEnd;
    return page;
}

void Parser::renderFileToFile(const std::string& inputPath, const std::string& outputPath) {
    // The page is made before the output is touched, so the input may be the output itself.
    std::string page = renderFileToPage(inputPath);
    // The engine checked only the fragment. With a limit of 1000, a fragment of 900 bytes passes
    // there, but with 300 bytes of head the page is 1200 and stops here, before the output is
    // touched.
    if (page.size() > markdownEngine->outputLimit) throw OutputLimitException();
    // Replaced whole: a failed write leaves the old page as it was.
    if (files::replaceFile(outputPath, page)) throw FileException(outputPath);
}

std::string Parser::renderFileToPage(const std::string& inputPath) { return renderPage(loadFile(inputPath)); }

std::string Parser::renderFragment(const std::string& markdown) { return markdownEngine->render(markdown); }

std::string Parser::stylesheetInclude(const std::string& folder) {
    // "embed" puts the file's content into the page, "local" writes a link without reading the
    // stylesheet, and "network" takes the address from a file in the folder. Any other word, or an
    // empty value, raises ConfigurationValueException.
    const std::string mode = getWord("include-mode");
    if (mode == "embed") return wrap(styleTagPair, loadFile(joinPath({folder, "style.css"})));
    if (mode == "local") {
        const std::string url = (getBool("file-protocol") ? "file://" : "") + joinPath({folder, "style.css"});
        return wrap(stylesheetLinkTagPair, url);
    }
    if (mode == "network") return wrap(stylesheetLinkTagPair, loadFile(joinPath({folder, "network.url"})));
    throw ConfigurationValueException("include-mode", mode);
}

std::string Parser::scriptInclude(const std::string& folder) {
    const std::string mode = getWord("include-mode");
    // Inside a script element the first "</script" ends it, even within a string literal, so the
    // embedded code is escaped first.
    if (mode == "embed") return wrap(scriptTagPair, escapeScriptEnd(loadFile(joinPath({folder, "script.js"}))));
    if (mode == "local") {
        const std::string url = (getBool("file-protocol") ? "file://" : "") + joinPath({folder, "script.js"});
        return wrap(scriptSourceTagPair, url);
    }
    if (mode == "network") return wrap(scriptSourceTagPair, loadFile(joinPath({folder, "network.url"})));
    throw ConfigurationValueException("include-mode", mode);
}

// Moves group 1 of each match into the returned list and leaves its index in the text, so entry k
// belongs to the placeholder holding k. The text around the group, such as the dollar signs,
// stays.
std::vector<std::string> Parser::extractMatches(std::string& text, const std::regex& pattern) {
    std::vector<std::string> found;
    size_t position = 0;
    std::smatch match;
    while (position <= text.size()) {
        // Tells the search that a character precedes the start, so "^" does not match there merely
        // because the search resumed at that point.
        const auto flags = position > 0 ? std::regex_constants::match_prev_avail : std::regex_constants::match_default;
        if (!std::regex_search(text.cbegin() + static_cast<std::ptrdiff_t>(position), text.cend(), match, pattern, flags))
            break;
        if (!match[1].matched) {
            // A match without group 1 is stepped over by at least one character, so an empty match
            // cannot loop forever.
            position += static_cast<size_t>(match.position(0)) + std::max<size_t>(1, match.length(0));
            continue;
        }
        // Match positions count from where the search began, so the offset is added back.
        const size_t groupStart = position + static_cast<size_t>(match.position(1));
        const std::string number = std::to_string(found.size());
        found.push_back(match.str(1));
        text.replace(groupStart, static_cast<size_t>(match.length(1)), number);
        // Resumes just behind the number, not behind the old formula, because the replacement
        // changed the text's length.
        position = groupStart + number.size();
    }
    return found;
}

// Changes the text in place: "a $x+y$ b $$z$$" becomes "a $0$ b $$0$$", with "x+y" in the inline
// list and "z" in the display list. Each list counts from 0; the number of dollar signs tells them
// apart.
FormulaLists Parser::extractMath(std::string& text) {
    static const std::regex inlinePattern("(?:^|[^$])\\$([^$]+?)\\$(?!\\$)", std::regex::ECMAScript);
    static const std::regex displayPattern("\\${2}([^$]+?)\\${2}", std::regex::ECMAScript);
    FormulaLists lists;
    lists.inlineFormulas = extractMatches(text, inlinePattern);
    lists.displayFormulas = extractMatches(text, displayPattern);
    return lists;
}

// Converts the formulas in place and keeps their order, which restoreMath relies on. Without a
// renderer the lists stay as extracted.
void Parser::renderMath(FormulaLists& lists) {
    if (!formulaRenderer) return;
    for (std::string& formula : lists.inlineFormulas) formula = formulaRenderer->convert(formula, false);
    for (std::string& formula : lists.displayFormulas) formula = formulaRenderer->convert(formula, true);
}

std::string Parser::restoreMath(const std::string& text, const FormulaLists& lists) {
    // A formula goes in as written: "$" doubled so the replacement reads no group references.
    const auto literal = [](const std::string& formula) {
        std::string format;
        for (char c : formula) format += c == '$' ? std::string("$$") : std::string(1, c);
        return format;
    };
    // Display formulas go back first: the inline pattern for "$0$" would also match inside "$$0$$"
    // and leave stray dollar signs. The delimiters are part of the match, so they disappear with
    // the placeholder.
    std::string result = text;
    for (size_t k = 0; k < lists.displayFormulas.size(); ++k)
        result = std::regex_replace(result, std::regex("\\${2}" + std::to_string(k) + "\\${2}"),
                                    literal(lists.displayFormulas[k]));
    for (size_t k = 0; k < lists.inlineFormulas.size(); ++k)
        result = std::regex_replace(result, std::regex("\\$" + std::to_string(k) + "\\$"),
                                    literal(lists.inlineFormulas[k]));
    return result;
}

std::string Parser::loadFile(const std::string& path) {
    // A regular file only (a folder, a FIFO or a device is the file error at once), up to the text limit.
    std::string content;
    if (const files::Failure failed = files::readFile(path, content)) throw FileException(path, failed.reasonUnlessMissing());
    return content;
}

std::string Parser::codeStyleHead() {
    // Theme folders use underscores, so a style given as "a-b" is looked up as "a_b". The word
    // "none" leaves out the highlighting script as well as the style.
    std::string code = getWord("code-style");
    if (code == "none") return "";
    for (char& c : code)
        if (c == '-') c = '_';
    // The script include has to come before the inline call, which needs the hljs object it
    // defines.
    return stylesheetInclude("themes/code/style/" + code) + scriptInclude("themes/code/highlight") +
           "<script>hljs.initHighlightingOnLoad();</script>\n";
}

std::string Parser::styleHead() {
    std::string head;
    if (!stylesheet.empty()) {
        // When embedding, the stylesheet path is taken below the resource root and read; in the
        // other modes it goes into the link exactly as given.
        if (getWord("include-mode") == "embed")
            head += wrap(styleTagPair, loadFile(joinPath({stylesheet})));
        else
            head += wrap(stylesheetLinkTagPair, stylesheet);
    }
    if (!extra.empty()) head += wrap(styleTagPair, extra);
    return head;
}

std::string Parser::wrap(const std::pair<std::string, std::string>& snippet, const std::string& text) const {
    return snippet.first + text + snippet.second;
}

// Root "/srv/res" with "themes/code/highlight" and "script.js" gives
// "/srv/res/themes/code/highlight/script.js". The root is not checked, so an empty one gives a
// path that begins with "/".
std::string Parser::joinPath(const std::vector<std::string>& parts) const {
    if (parts.empty()) throw std::runtime_error("Nothing to join!");
    std::string path = root;
    for (const std::string& part : parts) path += "/" + part;
    return path;
}

std::string Parser::escapeScriptEnd(const std::string& text) const {
    // The match of "<\/(script.*?)>": "</script" and the shortest run up to a ">" that crosses no line end.
    // Scanned by hand: a regular expression recurses once per byte of a long line and can exhaust the stack.
    static const std::string_view opening = "</script";
    std::string result;
    result.reserve(text.size());
    // Everything before this offset is already in result; the unchanged stretches are copied in
    // one piece.
    size_t copied = 0;
    size_t at = text.find(opening);
    while (at != std::string::npos) {
        const size_t end = text.find_first_of(">\n\r", at + opening.size());
        if (end != std::string::npos && text[end] == '>') {
            // Copies up to and including the "<", then adds the backslash and leaves "/script" for
            // the next copy. In "a</script>b" the match is at 1, so "a<" and the backslash are
            // written and copying resumes at 2, giving "a<\/script>b". In a JavaScript string "\/"
            // still means "/".
            result.append(text, copied, at + 1 - copied);
            result += '\\';
            copied = at + 1;
            at = text.find(opening, end + 1);
        } else {
            // Every later "</script" before that line end fails the same way.
            at = end == std::string::npos ? end : text.find(opening, end);
        }
    }
    // Adds the rest after the last match, or the whole text when there was none.
    result.append(text, copied, std::string::npos);
    return result;
}

}  // namespace Markdown
