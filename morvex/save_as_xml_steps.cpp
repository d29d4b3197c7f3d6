// Script steps as developers read them in the script files, and the renderers of the structured pieces their
// parameters hold: field references, calculations, find requests, path lists, import options and Go to
// Related Record options. Every renderer starts at its element's start tag, ends at the first end tag of that
// name (nested elements of the same name are not counted) and answers its marker when the stream ends first.
#include "morvex/save_as_xml_splitter.h"
#include "morvex/text_utils.h"

#include <string_view>

using namespace std::string_view_literals;

namespace {

// Turns the stream of start, text and end events into step lines and parameter texts. The
// renderers share one cursor, currentEvent, which nextEvent moves on, so a tag's attributes have
// to be read before the next event, and a nested renderer leaves its caller at the end of the
// element it consumed. renderStep frames a step: it clears stepExtraText, gets the parameter text
// from renderStepParameters and joins both at the step's end tag. renderFindRequests adds its
// extra line through stepExtraText, and renderRelatedRecords hands its window element to
// renderWindowOptions. Several failures come back as marker text in the result.
const char* const stepParseError = "!! StepParseError";
const char* const fieldRefError = "!!FieldRefError";
const char* const calcParseError = "!!CalcParseError";
const char* const findRequestParseError = "!!FindRequestParseError";
const char* const pathListParseError = "!!ParseError";

}  // namespace

// The line is chosen at the end tag: the comment form first, then the name with its parameters,
// then the last Text element, then the bare name. With the parameter text "A", a step "Go to
// Object" reads "Go to Object [ A ]"; with neither parameters nor Text it reads "Go to Object".
std::string SaveAsXmlSplitter::renderStep() {
    // Both attributes are taken before the loop, because currentEvent leaves the Step tag with the
    // first nextEvent.
    const std::string name = attribute("name");
    const bool disabled = attribute("enable") == "False"sv;
    // The member outlives a step; without this reset the extra line of an earlier step would show
    // up below this one.
    stepExtraText.clear();
    std::string params, line, buffer;
    bool isComment = false;
    bool inText = false;  // the most recent start tag is "Text"
    while (nextEvent()) {
        switch (currentEvent->type) {
        case START: {
            const std::string_view tag = currentEvent->text;
            inText = tag == "Text"sv;
            // Drops text gathered since the last start tag, so indentation and the text of other
            // elements stay out of the next Text element's line.
            buffer.clear();
            if (tag == "ParameterValues"sv) {
                params = renderStepParameters();
                isComment = name == "# (comment)"sv;
            } else if (tag == "Options"sv) {
                stepOptions = leadingDecimalInt32(readElementText());
            }
            break;
        }
        case TEXT: appendTrimmed(buffer, currentEvent->text); break;
        case END:
            if (inText && std::string_view(currentEvent->text) == "Text"sv) {
                line = trimWhitespace(buffer);
            } else if (std::string_view(currentEvent->text) == "Step"sv) {
                // A comment with the text "note" becomes "# note"; an empty one becomes an empty
                // line, not a lone "# ".
                if (isComment) line = params.empty() ? std::string() : "# " + params;
                else if (!params.empty()) line = name + " [ " + params + " ]";
                else if (line.empty()) line = name;
                if (disabled) return "// " + line;  // a disabled step shows no extra lines
                if (!stepExtraText.empty()) return line + "\n" + stepExtraText;
                return line;
            }
            break;
        default: return stepParseError;
        }
    }
    // The stream ended inside the step: the last Text comes back without name, parameters or the
    // mark of a disabled step.
    return line;
}

std::string SaveAsXmlSplitter::renderFieldReference() {
    // A copy, since currentEvent moves on while the end tag still has to be compared with this
    // name. The other renderers do the same.
    const std::string startName = currentEvent->text;
    // The start tag's own name serves when it is the FieldReference itself; in a wrapper such as
    // PrimaryField the nested FieldReference replaces it.
    std::string repetition = "1", field = attribute("name"), table;
    bool inRepetition = startName == "repetition"sv;  // inside a repetition element, before any other tag
    while (nextEvent()) {
        switch (currentEvent->type) {
        case START: {
            const std::string_view tag = currentEvent->text;
            inRepetition = tag == "repetition"sv;
            if (tag == "TableOccurrenceReference"sv) table = attribute("name");
            else if (tag == "FieldReference"sv) field = attribute("name");
            break;
        }
        case TEXT:
            if (inRepetition) repetition = trimWhitespace(currentEvent->text);
            break;
        case END:
            // The white space of an indented export after </repetition> is no repetition number.
            inRepetition = false;
            if (currentEvent->text == startName) {
                // Without a table the field name is dropped as well, giving "<Table Missing>::"; a
                // table without a field gives "Orders::<Field Missing>". The result is therefore
                // not empty in either case.
                if (table.empty()) {
                    table = "<Table Missing>";
                    field.clear();
                } else if (field.empty()) {
                    field = "<Field Missing>";
                }
                std::string text = table + "::" + field;
                // Table Orders, field Total and repetition 3 give "Orders::Total[3]"; repetition
                // 1, the default, and an empty repetition add no brackets.
                if (!repetition.empty() && repetition != "1"sv) text += "[" + repetition + "]";
                return text;
            }
            break;
        default: return fieldRefError;
        }
    }
    return fieldRefError;
}

std::string SaveAsXmlSplitter::renderCalculation() {
    const std::string startName = currentEvent->text;
    std::string text;
    bool inText = startName == "Text"sv;  // the most recent start tag is "Text"
    while (nextEvent()) {
        switch (currentEvent->type) {
        case START:
            inText = std::string_view(currentEvent->text) == "Text"sv;
            // Passed over whole, so that Text elements inside it add nothing to the formula.
            // inText is already false here, which also keeps out what follows until the next Text
            // tag.
            if (std::string_view(currentEvent->text) == "ChunkList"sv) skipElement();
            break;
        case TEXT:
            // Untrimmed, also the text after a Text element's end tag until the next start tag.
            if (inText) text += currentEvent->text;
            break;
        case END:
            // Trimming waits until the end: blanks and line breaks between the collected pieces
            // belong to the formula, and only the outer ones go.
            if (currentEvent->text == startName) return trimWhitespace(text);
            break;
        default: return calcParseError;
        }
    }
    return calcParseError;
}

std::string SaveAsXmlSplitter::renderFindRequests() {
    const std::string startName = currentEvent->text;
    std::vector<std::string> requests, criteria;
    // criterion holds the value of the latest find tag until a FieldReference pairs with it, so
    // the find tag has to come before its field.
    std::string action = "find", criterion;
    while (nextEvent()) {
        switch (currentEvent->type) {
        case START: {
            const std::string_view tag = currentEvent->text;
            if (tag == "FindRequest"sv) {
                action = attribute("action");
                // Starts each request with no criteria; otherwise those of the request before
                // would be repeated in it.
                criteria.clear();
            } else if (tag == "find"sv) {
                criterion = attribute("criteria");
            } else if (tag == "FieldReference"sv) {
                // Consumes the whole field element with its table occurrence, so the branch below
                // meets only table references that stand outside a field.
                std::string field = renderFieldReference();
                if (!field.empty()) criteria.push_back(field + ": " + curlyQuote(criterion));
            } else if (tag == "TableOccurrenceReference"sv) {
                skipElement();
            }
            break;
        }
        case TEXT: break;
        case END:
            if (currentEvent->text == "FindRequest"sv) {
                // Leaves the switch, not the loop: reading goes on with the next request.
                if (criteria.empty()) break;  // a request without criteria adds nothing
                // Every action but "omit" reads as a find. An omit request with criteria on T::A
                // and T::B gives "Omit Records; Criteria: " and the two, joined by " AND ".
                requests.push_back(std::string(action == "omit"sv ? "Omit Records" : "Find Records") +
                                   "; Criteria: " + joinStrings(criteria, " AND "));
                // Set only while the extra text is empty, so text already there stays. renderStep
                // puts it on a line of its own below the step.
                if (stepExtraText.empty()) stepExtraText = "[ Restore ]";
            } else if (currentEvent->text == startName) {
                return "Specified Find Requests: " + joinStrings(requests, "\n");
            }
            break;
        default: return findRequestParseError;
        }
    }
    return findRequestParseError;
}

std::string SaveAsXmlSplitter::renderPathList() {
    const std::string startName = currentEvent->text;
    std::vector<std::string> paths;
    std::string buffer;
    bool inLocation = startName == "Location"sv;  // the most recent start tag is "Location"
    while (nextEvent()) {
        switch (currentEvent->type) {
        case START:
            inLocation = std::string_view(currentEvent->text) == "Location"sv;
            // Each path starts empty; this also discards the white space that followed the
            // previous Location's end tag, which inLocation still let in.
            buffer.clear();
            break;
        case TEXT:
            if (inLocation) buffer += currentEvent->text;
            break;
        case END:
            if (currentEvent->text == "Location"sv) paths.push_back(curlyQuote(trimWhitespace(buffer)));
            else if (currentEvent->text == startName) return joinStrings(paths, " OR ");
            break;
        default: return pathListParseError;
        }
    }
    return pathListParseError;
}

// Stops at the end tag of the enclosing Parameter, not at that of the element it was called on,
// and answers an empty text instead of a marker when the stream ends first.
std::string SaveAsXmlSplitter::renderImportOptions() {
    std::string target, method, charset, mapping;
    while (nextEvent()) {
        switch (currentEvent->type) {
        case START: {
            const std::string_view tag = currentEvent->text;
            // The last table reference wins. Those inside a Field element do not count, because
            // renderFieldMapping consumes them.
            if (tag == "TableOccurrenceReference"sv) target = attribute("name");
            else if (tag == "CharacterSet"sv) charset = attribute("name");
            else if (tag == "action"sv) method = attribute("name");
            else if (tag == "Field"sv) mapping = renderFieldMapping();  // a later mapping replaces an earlier one
            break;
        }
        case TEXT: break;
        case END:
            if (currentEvent->text == "Parameter"sv) {
                // The target is shown even when its name is empty; the other items appear only
                // when they have a value.
                std::string text = "Target: \"" + target + "\"";
                if (!method.empty()) text += "; Method: " + method;
                if (!charset.empty()) text += "; Character Set: \"" + charset + "\"";
                if (!mapping.empty()) text += ";\nField Mapping: \n" + mapping;
                return text;
            }
            break;
        default: return {};
        }
    }
    return {};
}

std::string SaveAsXmlSplitter::renderFieldMapping() {
    const std::string startName = currentEvent->text;
    std::string out, mapName, table, field;
    while (nextEvent()) {
        switch (currentEvent->type) {
        case START: {
            const std::string_view tag = currentEvent->text;
            if (tag == "Map"sv) {
                mapName = attribute("name");
                // Cleared for each Map, so that one without a field does not show the field of the
                // Map before it.
                table.clear();
                field.clear();
                if (mapName.find("not import") != std::string::npos) skipElement();  // no line for it
            } else if (tag == "FieldReference"sv) {
                field = attribute("name");
            } else if (tag == "TableOccurrenceReference"sv) {
                table = attribute("name");
            }
            break;
        }
        case TEXT: break;
        case END:
            if (currentEvent->text == "Map"sv) {
                out += mapName;
                // A field without a table stands alone, and a table without a field is left out,
                // so that only the Map's name remains.
                if (!table.empty() && !field.empty()) out += table + "::" + field;
                else if (table.empty()) out += field;
                out += '\n';
            } else if (currentEvent->text == startName) {
                return out;
            }
            break;
        default: return out;
        }
    }
    return out;
}

// Expects currentEvent at the LayoutReference tag and reads no further events. A layout Invoices
// based on Orders gives "Invoices" (Orders); if the UUID is missing, unknown or belongs to another
// kind of object, the quoted name stands alone.
std::string SaveAsXmlSplitter::layoutReferenceText() {
    std::string text = "\"";
    text += attribute("name");
    text += '"';
    const std::string uuid = attribute("UUID");
    if (!uuid.empty())
        if (const ObjectInfo* layout = findObjectByUuid(uuid); layout && layout->kind == objectKindLayout)
            text += " (" + layout->table + ")";
    return text;
}

// Collects values in whatever order they come and lists them in a fixed one. If the stream ends
// early, it renders what it has instead of a marker.
std::string SaveAsXmlSplitter::renderRelatedRecords() {
    const std::string startName = currentEvent->text;
    std::string table, layout, windowText;
    // inContainer and inCalculation fall back only at an end tag that directly follows their own
    // start tag, with no other start tag between. A container holding a Calculation thus stays
    // marked while the Text inside is read.
    bool showRelated = false, matchFoundSet = false, newWindow = false, inContainer = false, inCalculation = false;
    // The most recent start tag, as far as the end tags look at it.
    enum { otherTag, containerTag, calculationTag } lastTag = otherTag;
    while (nextEvent()) {
        if (currentEvent->type == START) {
            const std::string_view tag = currentEvent->text;
            lastTag = otherTag;
            if (tag == "TableOccurrenceReference"sv) {
                table = attribute("name");
            } else if (tag == "WindowReference"sv) {
                windowText = renderWindowOptions();
                newWindow = true;
            } else if (tag == "ChunkList"sv) {
                skipElement();
            } else if (tag == "Calculation"sv) {
                inCalculation = true;
                lastTag = calculationTag;
            } else if (tag == "LayoutReferenceContainer"sv) {
                inContainer = true;
                lastTag = containerTag;
            } else if (tag == "Text"sv) {
                if (inContainer && inCalculation) layout = readElementText();  // a layout chosen by calculation
            } else if (tag == "LayoutReference"sv) {
                layout = layoutReferenceText();
            } else if (tag == "Options"sv) {
                showRelated = attribute("ShowRelated") == "True"sv;
                matchFoundSet = attribute("matchFoundSet") == "True"sv;
            }
        } else if (currentEvent->type == END) {
            // With if instead of switch, this break leaves the loop and goes on to the items.
            if (currentEvent->text == startName) break;
            // The most recent start tag decides, not the end tag's own name.
            if (lastTag == containerTag) inContainer = false;
            else if (lastTag == calculationTag) inCalculation = false;
        }
    }
    std::vector<std::string> items;
    if (showRelated) items.push_back("Show only related records");
    if (matchFoundSet) items.push_back("Match found set");
    if (!table.empty()) items.push_back("From table: \"" + table + "\"");
    if (!layout.empty()) items.push_back("Using layout: " + layout);
    // Needs its own flag, since windowText is empty for a window with nothing special to mention.
    if (newWindow) items.push_back("New window" + windowText);
    return joinStrings(items, " ; ");
}

namespace {

struct WindowSwitch {
    const char* tag;
    const char* whenOff;  // the item when the element's text is exactly "False"
};

// Consulted only for tags renderWindowOptions has not handled before, so a name from its earlier
// branches would have no effect here.
const WindowSwitch windowSwitches[] = {
    {"Toolbar", "No toolbar"}, {"MenuBar", "No menubar"},   {"Resize", "No resize"},
    {"Close", "No close"},     {"Minimize", "No minimize"}, {"Maximize", "No maximize"},
};

}  // namespace

// Items follow the order of the elements, as in "[ Name: Detail ; No toolbar ]". Without items, or
// when the stream ends first, the text is empty.
std::string SaveAsXmlSplitter::renderWindowOptions() {
    const std::string startName = currentEvent->text;
    std::vector<std::string> items;
    while (nextEvent()) {
        if (currentEvent->type == START) {
            const std::string_view tag = currentEvent->text;
            if (tag == "Style"sv) {
                std::string style = attribute("name");
                if (!style.empty() && style != "Document"sv) items.push_back(style);
            } else if (tag == "ChunkList"sv || tag == "LayoutReferenceContainer"sv || tag == "Bounds"sv) {
                // Text elements inside these would otherwise be taken for the window's name.
                skipElement();
            } else if (tag == "Text"sv) {
                std::string windowName = readElementText();
                if (!windowName.empty()) items.push_back("Name: " + windowName);
            } else if (tag == "DimParentWindow"sv) {
                if (readElementText() == "True"sv) items.push_back("Dim parent window");
            } else {
                for (const WindowSwitch& option : windowSwitches)
                    if (tag == option.tag) {
                        if (readElementText() == "False"sv) items.push_back(option.whenOff);
                        // Also required because readElementText has moved the stream on, and tag
                        // still views the text of the event before.
                        break;
                    }
            }
        } else if (currentEvent->type == END && currentEvent->text == startName) {
            return items.empty() ? std::string() : "[ " + joinStrings(items, " ; ") + " ]";
        }
    }
    return {};
}
