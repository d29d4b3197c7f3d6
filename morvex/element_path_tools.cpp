/*
 * Searches a large XML file as a stream, either copying out the first element that fits a path or
 * listing the elements that do. The path text is cut into steps once, then compared with a stack
 * of the open elements at a start tag, so the stack must follow the reader exactly until a match
 * ends the comparing. Each tool sets the reader's input, feeds it once and then pulls events in a
 * loop. Copied events are written back as XML into one string, which is delivered at the end, so
 * the result is held in memory though the input is not.
 */
#include "morvex/element_path_tools.h"
#include "common/files/file_layer.h"

#include <fstream>
#include <iostream>

// Neither tool sets this to zero. extractElements adds at most one per run, listNodes one per
// listed element.
uint32_t matchCount = 0;

namespace {

// An element that lacks the named attribute fails, even when the wanted value is empty;
// elementContainsInnerMatch differs in this.
bool stepSatisfied(const PathStep& step, const OpenElement& entry) {
    if (step.tag != entry.name) return false;
    return step.attributeName.empty() || hasAttributeValue(entry, step.attributeName, step.attributeValue);
}

bool isWildcard(const PathStep& step) { return step.tag == "*"; }

// xmlEscape, and character references where a parser would not give the byte back: a CR anywhere (read as a
// line feed; FileMaker's line separator), TAB and LF in an attribute value (read as spaces).
std::string escapeForCopy(const std::string& text, bool attributeValue) {
    // Escaping comes first: run over the finished references, it would turn the & of "&#13;" into
    // text.
    const std::string escaped = xmlEscape(text);
    std::string out;
    out.reserve(escaped.size());
    for (char c : escaped) {
        if (c == '\r') out += "&#13;";
        else if (attributeValue && c == '\n') out += "&#10;";
        else if (attributeValue && c == '\t') out += "&#9;";
        else out += c;
    }
    return out;
}

// Writes an open tag, never a self-closing one, so the copy needs the matching END event to be
// well formed.
void appendStartTag(std::string& out, const XmlEvent& event) {
    out += "<";
    out += event.text;
    for (const auto& [name, value] : event.attributes) {
        out += " ";
        out += name;
        out += "=\"";
        out += escapeForCopy(value, true);
        out += "\"";
    }
    out += ">";
}

void appendEvent(std::string& out, const XmlEvent& event) {
    switch (event.type) {
    case START: appendStartTag(out, event); break;
    case END: out += "</" + event.text + ">"; break;
    case TEXT:
        // A CR cannot stand inside a CDATA section; escaped, the text means the same.
        if (event.cdata && event.text.find('\r') == std::string::npos) out += cdataSection(event.text);
        else out += escapeForCopy(event.text, false);
        break;
    // Other kinds of event leave no trace in the copy.
    default: break;
    }
}

// Returns a pointer into the event's own attributes, so it must be used before the reader moves
// on.
const std::string* firstAttribute(const XmlEvent& event, const std::string& name) {
    for (const auto& attribute : event.attributes)
        if (attribute.first == name) return &attribute.second;
    return nullptr;
}

// The collected text to the -o file (as it is) or to the console (with a line end).
bool deliver(const std::string& text, const std::string& outputFile) {
    if (outputFile.empty()) {
        std::cout << text << std::endl;
        return true;
    }
    // Replaced whole: a failed write leaves the old file as it was.
    if (files::replaceFile(outputFile, text)) {
        // A result of replaceFile that tests true is taken as a failure, the reverse of this
        // function's own result.
        std::cerr << "Failed to write output file: " << outputFile << "\n";
        return false;
    }
    return true;
}

}  // namespace

// Splits at '/' and drops empty pieces, so "/a/b/" and "a/b" give the same two steps, and "" or
// "/" gives none. A piece such as b:id="5" becomes tag b, attribute id, value 5.
std::vector<PathStep> parsePathExpression(const std::string& text) {
    std::vector<PathStep> steps;
    size_t start = 0;
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        if (slash == std::string::npos) slash = text.size();
        std::string piece = text.substr(start, slash - start);
        // At the last piece slash equals the text's size, so start passes it and the loop ends.
        start = slash + 1;
        if (piece.empty()) continue;
        PathStep step;
        size_t colon = piece.find(':');
        step.tag = piece.substr(0, colon);
        if (colon != std::string::npos) {
            std::string condition = piece.substr(colon + 1);
            size_t equals = condition.find('=');
            // Without an equals sign the attribute name stays empty, and the step then tests the
            // tag alone.
            if (equals != std::string::npos) {
                step.attributeName = condition.substr(0, equals);
                std::string value = condition.substr(equals + 1);
                if (!value.empty() && value[0] == '"') {
                    // For "5" with its quotes, close is 2 and one character is taken. What follows
                    // the closing quote is ignored; with no closing quote the value is empty.
                    size_t close = value.find('"', 1);
                    step.attributeValue = close == std::string::npos ? std::string() : value.substr(1, close - 1);
                } else {
                    step.attributeValue = value;
                }
            }
        }
        steps.push_back(step);
    }
    return steps;
}

bool hasAttributeValue(const OpenElement& entry, const std::string& name, const std::string& value) {
    for (const auto& attribute : entry.attributes)
        if (attribute.first == name && attribute.second == value) return true;
    return false;
}

bool pathMatches(const std::vector<PathStep>& steps, const std::vector<OpenElement>& stack) {
    // The tools push the element before asking, so a path without steps fits no element.
    if (steps.empty()) return stack.empty();
    size_t entry = 0;
    for (size_t s = 0; s < steps.size(); ++s) {
        const PathStep& step = steps[s];
        if (isWildcard(step)) {
            if (s + 1 == steps.size()) return entry < stack.size();  // a last wildcard takes what remains
            const PathStep& following = steps[s + 1];
            while (entry < stack.size() && !stepSatisfied(following, stack[entry])) ++entry;
            // Nothing open satisfies the following step yet; a deeper start tag may still do so.
            if (entry == stack.size()) return false;
            continue;  // the following step is matched against that entry next
        }
        if (entry >= stack.size() || !stepSatisfied(step, stack[entry])) return false;
        ++entry;
    }
    return entry == stack.size();
}

// Joins the names of the parents and leaves out the element itself: a, b, c gives "/a/b/", and a
// root gives "/". Writing i + 1 < size keeps an empty stack from wrapping below zero.
std::string elementPathText(const std::vector<OpenElement>& stack) {
    std::string out = "/";
    for (size_t i = 0; i + 1 < stack.size(); ++i) out += stack[i].name + "/";
    return out;
}

bool elementContainsInnerMatch(XmlEventReader& reader, const XmlEvent& startEvent, const std::string& inner,
                               std::string* recorded, int32_t* levelAtMatch) {
    std::vector<PathStep> steps = parsePathExpression(inner);
    if (steps.empty()) return false;
    const PathStep& step = steps.front();
    (void)startEvent;  // the nesting count finds the element's end; its name needs no comparison
    // Counts the starting element as 1. In <a><b><c> a match on c gives 3, the number of END
    // events the caller must still copy to close a.
    int32_t level = 1;
    while (XmlEvent* event = reader.next()) {
        // Recorded before the tests, so the matching start tag, or the final end tag, is already
        // in the text on return.
        if (recorded) appendEvent(*recorded, *event);
        if (event->type == START) {
            ++level;
            if (event->text != step.tag) continue;
            // Every nested element of that name is examined, not only the first.
            const std::string* value = step.attributeName.empty() ? nullptr : firstAttribute(*event, step.attributeName);
            // A missing attribute counts as an empty value here, so a condition with an empty
            // value accepts both.
            if (step.attributeName.empty() || (value ? *value : std::string()) == step.attributeValue) {
                if (levelAtMatch) *levelAtMatch = level;
                return true;
            }
        } else if (event->type == END && --level == 0) {
            // The && lowers the level for END events alone; at zero the tag just read closed the
            // starting element.
            return false;
        }
    }
    return false;
}

bool extractElements(const std::string& inputFile, const std::string& path, const std::string& inner,
                     const std::string& outputFile) {
    // The export the user names is streamed, as the splitter streams it (see split_frame.cpp).
    std::ifstream in(inputFile, std::ios::binary);
    if (!in) {
        std::cerr << "Failed to open input file: " << inputFile << "\n";
        return false;
    }
    XmlEventReader reader;
    reader.input = &in;
    reader.feed();
    std::vector<PathStep> steps = parsePathExpression(path);
    std::vector<OpenElement> stack;
    std::string collected;
    bool inside = false;
    int32_t level = 0;
    while (XmlEvent* event = reader.next()) {
        if (event->type == START) {
            // Pushed before the path test, because the element itself is the path's last entry.
            // The attributes are copied since the entry outlives the event.
            stack.push_back({event->text, event->attributes.copy()});
            if (inside) {
                ++level;
                appendStartTag(collected, *event);
                continue;
            }
            if (!pathMatches(steps, stack)) continue;
            std::string startTag;
            // Built before the inner search, which moves the reader on past this event.
            appendStartTag(startTag, *event);
            if (inner.empty()) {
                collected = startTag;
                level = 1;
            } else {
                // The search records what it reads, so the element is never re-read from the reader's ring.
                std::string recorded;
                int32_t levelAtMatch = 1;
                if (!elementContainsInnerMatch(reader, *event, inner, &recorded, &levelAtMatch)) {
                    // A search that ran to the element's end has taken its END event as well, so
                    // the loop below will not see it and the entry is removed here.
                    stack.pop_back();
                    continue;
                }
                // The recorded text already holds the nested start tag that matched; copying goes
                // on with the event after it, at that tag's level.
                collected = startTag + recorded;
                level = levelAtMatch;
            }
            ++matchCount;
            inside = true;
        } else if (event->type == TEXT) {
            if (inside) appendEvent(collected, *event);
        } else if (event->type == END) {
            if (inside) {
                appendEvent(collected, *event);
                // The copied element is closed, so the rest of the input is not read. While
                // inside, END events leave the stack alone, as the path is not tested again.
                if (--level == 0) break;
            } else if (!stack.empty()) {
                stack.pop_back();
            }
        }
    }
    // Without a match the text is empty but is still delivered; matchCount tells the two cases
    // apart.
    return deliver(collected, outputFile);
}

// Unlike extractElements it keeps the stack in step to the end of the input, so matches nested in
// other matches are listed too.
bool listNodes(const std::string& inputFile, const std::string& path, const std::string& outputFile) {
    // The export the user names is streamed, as the splitter streams it (see split_frame.cpp).
    std::ifstream in(inputFile, std::ios::binary);
    if (!in) {
        std::cerr << "Failed to open input file: " << inputFile << "\n";
        return false;
    }
    bool wildcard = path.find('*') != std::string::npos;
    XmlEventReader reader;
    reader.input = &in;
    reader.feed();
    std::vector<PathStep> steps = parsePathExpression(path);
    std::vector<OpenElement> stack;
    std::string lastGroup, collected;
    while (XmlEvent* event = reader.next()) {
        if (event->type == START) {
            stack.push_back({event->text, event->attributes.copy()});
            if (!pathMatches(steps, stack)) continue;
            ++matchCount;
            std::string group = elementPathText(stack);
            // lastGroup starts empty and a group begins with "/", so the first match prints a
            // heading. Just neighbouring matches share one: a parent path that comes back later
            // gets its heading again.
            if (wildcard && group != lastGroup) {
                lastGroup = group;
                collected += "\nIn: " + lastGroup + "\n";
            }
            collected += "Match: <" + event->text;
            for (const auto& [name, value] : event->attributes) collected += " " + name + "=\"" + value + "\"";
            collected += ">\n";
        } else if (event->type == END && !stack.empty()) {
            stack.pop_back();
        }
    }
    return deliver(collected, outputFile);
}
